#!/usr/bin/env python3
"""Puts two pages (binary PPM images, as pdftoppm writes them) side by side on a grey ground, each
with a thin border, and writes the result as a PNG. Standard library only.
Usage: side_by_side.py LEFT.ppm RIGHT.ppm OUT.png"""
import struct
import sys
import zlib


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    return width, height, [pixels[r * width * 3:(r + 1) * width * 3] for r in range(height)]


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    pages = [read_ppm(p) for p in sys.argv[1:3]]
    gap, border = 24, 1
    ground, line = bytes((0xe6, 0xe6, 0xe6)), bytes((0x99, 0x99, 0x99))
    height = max(h for _, h, _ in pages) + 2 * (gap + border)
    width = sum(w for w, _, _ in pages) + 3 * gap + 4 * border
    rows = []
    for y in range(height):
        row = bytearray(ground * gap)
        for w, h, page in pages:
            py = y - gap - border
            if -border <= py <= h - 1 + border and (py < 0 or py >= h):
                row += line * (w + 2 * border)
            elif 0 <= py < h:
                row += line * border + page[py] + line * border
            else:
                row += ground * (w + 2 * border)
            row += ground * gap
        rows.append(bytes(row))
    write_png(sys.argv[3], width, height, rows)


if __name__ == "__main__":
    main()
