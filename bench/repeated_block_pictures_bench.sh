#!/usr/bin/env bash
# A repeated block holding a picture field, through the whole `kestrane render` process, at two
# sizes ten times apart (1,000 and 10,000 records by default): once with a picture of its own for
# every record ("own") and once with the same picture for all ("same"). Every record's picture
# is carried from its sub-report into the report, so the cost of storing one must not grow with
# the pictures already there. Prints, for each size and kind, the fastest wall and CPU time of
# ROUNDS runs (3 by default; on a machine shared with other work the slower runs measure the
# others), the time per record and the peak memory, and the load; then the ratio of the time per
# record of the larger size to the smaller (1.0 for a cost per picture that does not grow).
# Checks each report: one media part per distinct picture (N for "own", 1 for "same"), every
# drawing id once, every picture showing its own record's image.
# Usage: bench/repeated_block_pictures_bench.sh [BUILD_DIR]   (SIZES="1000 10000" by default;
# KESTRANE_CLI=path runs that command instead of building one)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
sizes=${SIZES:-1000 10000}
rounds=${ROUNDS:-3}

# The pictures: 1x1 PNGs of one colour each, all of the same size, so that no two differ in length.
/usr/bin/python3 - "$work" $sizes <<'PY'
import sqlite3, struct, sys, zipfile, zlib
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
def png(i):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    pixel = bytes([0, (i >> 16) & 255, (i >> 8) & 255, i & 255])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(pixel, 9)) + chunk(b"IEND", b""))
for n in sizes:
    for kind in ("own", "same"):
        db = sqlite3.connect(f"{work}/{kind}-{n}.db")
        db.execute("CREATE TABLE people (id INTEGER, name TEXT, photo PICTURE)")
        db.executemany("INSERT INTO people VALUES (?, ?, ?)",
                       [(i, f"Person {i}", png(i if kind == "own" else 1)) for i in range(n)])
        db.commit()
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
PROLOG = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
def p(text):
    return f'<w:p><w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'
body = (p("People") + p("&lt;#REPEAT:P&gt;&lt;#P.ID&gt;. &lt;#P.NAME&gt;") + p("&lt;#P.PHOTO&gt;") +
        p("&lt;#/REPEAT:P&gt;That is all."))
with zipfile.ZipFile(f"{work}/block.docx", "w") as z:
    z.writestr("[Content_Types].xml",
               f'{PROLOG}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels",
               f'{PROLOG}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/document.xml", f'{PROLOG}<w:document {W}><w:body>{body}<w:sectPr/></w:body></w:document>')
PY

num() { awk '/Elapsed \(wall clock\)/ { n = split($NF, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; printf "%.2f", s }' "$1"; }
cpu() { awk '/User time|System time/ { s += $NF } END { printf "%.2f", s }' "$1"; }
peak() { awk '/Maximum resident set size/ { printf "%d", $NF / 1024 }' "$1"; }

declare -A t c m
status=0
for n in $sizes; do
  for kind in own same; do
    for ((round = 0; round < rounds; round++)); do
      /usr/bin/time -v -o "$work/time" "$cli" render "$work/block.docx" -o "$work/out-$kind-$n.docx" --force \
        -d "P=sqlite:$work/$kind-$n.db#SELECT id, name, photo FROM people ORDER BY id" >/dev/null
      wall=$(num "$work/time")
      used=$(cpu "$work/time")
      key=$kind-$n
      if [ -z "${t[$key]:-}" ] || [ "$(echo "$wall < ${t[$key]}" | bc -l)" = 1 ]; then t[$key]=$wall; fi
      if [ -z "${c[$key]:-}" ] || [ "$(echo "$used < ${c[$key]}" | bc -l)" = 1 ]; then c[$key]=$used; fi
      m[$key]=$(peak "$work/time")
    done
    printf '%-4s %6d records: %7.2f s wall (%.3f ms/record), %7.2f s CPU (%.3f ms/record), peak %d MiB; load %s\n' \
      "$kind" "$n" "${t[$key]}" "$(echo "${t[$key]} * 1000 / $n" | bc -l)" "${c[$key]}" \
      "$(echo "${c[$key]} * 1000 / $n" | bc -l)" "${m[$key]}" "$(cut -d' ' -f1-3 /proc/loadavg)"
    /usr/bin/python3 - "$work/out-$kind-$n.docx" "$n" "$kind" <<'PY' || status=1
import collections, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
n, kind = int(sys.argv[2]), sys.argv[3]
body = z.read("word/document.xml").decode()
rels = dict(re.findall(r'Id="([^"]+)"[^>]*?Target="([^"]+)"', z.read("word/_rels/document.xml.rels").decode()))
media = [name for name in z.namelist() if name.startswith("word/media/")]
drawings = re.findall(r'<wp:docPr [^>]*?id="(\d+)"', body)
twice = [v for v, k in collections.Counter(drawings).items() if k > 1]
shown = [z.read("word/" + rels[r]) for r in re.findall(r'r:embed="([^"]+)"', body)]
import struct, zlib
# The pixel of record i's picture holds i ("own") or 1 ("same").
def pixel(png):
    at = png.index(b"IDAT")
    size = struct.unpack(">I", png[at - 4:at])[0]
    raw = zlib.decompress(png[at + 4:at + 4 + size])
    return (raw[1] << 16) | (raw[2] << 8) | raw[3]
right = sum(1 for i, b in enumerate(shown) if pixel(b) == (i if kind == "own" else 1))
want = n if kind == "own" else 1
print(f"     report: {len(shown)} pictures, {len(media)} media parts (want {want}), {right} showing their own record's, "
      f"repeated drawing ids {len(twice)}")
sys.exit(0 if len(shown) == n and len(media) == want and right == n and not twice else 1)
PY
  done
done
set -- $sizes
if [ $# -eq 2 ]; then
  for kind in own same; do
    printf '%s: time per record at %d / at %d records: %.2f wall, %.2f CPU\n' "$kind" "$2" "$1" \
      "$(echo "${t[$kind-$2]} * $1 / (${t[$kind-$1]} * $2)" | bc -l)" "$(echo "${c[$kind-$2]} * $1 / (${c[$kind-$1]} * $2)" | bc -l)"
  done
fi
exit $status
