#!/usr/bin/env python3
"""Writes the demo's template test.docx and its picture logo.png.

The template shows every construct of the template language on the demo's table test.DBF
(dataset DS1) and on the queries of its data pool, which run on the demo folder's tables.
Usage: make_test_docx.py OUT.docx OUT.png
"""
import struct
import sys
import zlib

from docx import Document
from docx.shared import Pt, RGBColor


def write_logo(path, width=160, height=48):
    """A small PNG: a blue band fading to teal, drawn without any imaging library."""
    rows = []
    for y in range(height):
        row = bytearray([0])  # filter: none
        for x in range(width):
            edge = x < 3 or y < 3 or x >= width - 3 or y >= height - 3
            r, g, b = (20, 40, 90) if edge else (30, 80 + x * 100 // width, 160 + y * 60 // height)
            row += bytes((r, g, b))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def table(doc, rows):
    t = doc.add_table(rows=len(rows), cols=len(rows[0]))
    t.style = "Table Grid"
    for r, cells in enumerate(rows):
        for c, text in enumerate(cells):
            t.cell(r, c).text = text
    return t


def main(docx_path, png_path):
    write_logo(png_path)
    doc = Document()
    doc.styles["Normal"].font.name = "Liberation Sans"
    doc.styles["Normal"].font.size = Pt(10)

    doc.add_heading("Kestrane demo report", level=1)
    doc.add_paragraph("<#LOGO.PICTURE>")
    p = doc.add_paragraph("Greeting from the custom parameters: ")
    run = p.add_run("<#s>")
    run.bold = True
    run.font.color.rgb = RGBColor(0x1F, 0x38, 0x64)
    doc.add_paragraph("Made on <#NOWDATE> at <#nowtime>. A tag nobody answers disappears: [<#NO_SUCH_TAG>].")
    doc.add_paragraph("%IF <#condition1>%THENThe condition is true (condition1 is not 0).%ELSE"
                      "The condition is false (condition1 is 0).%ENDIF")
    doc.add_paragraph("The first order (field tags of DS1): <#DS1.NAME> of <#DS1.CITY>, due <#DS1.DUE>.")

    doc.add_heading("%N1. The orders: a dataset table with totals", level=2)
    table(doc, [
        ["No", "Customer", "City", "Qty", "Price"],
        ["<#table:DS1>", "", "", "", ""],
        ["ID1", "NAME", "CITY", "QTY", "PRICE:#,##0.00"],
        ["", "Total", "COUNT(<#DS1.*>) orders", "SUM(<#DS1.QTY>)", "SUM(<#DS1.PRICE:#,##0.00>)"],
    ])

    doc.add_heading("%N1+. The orders again: a text table", level=2)
    table(doc, [
        ["<#txttable:DS1>"],
        ["<#NAME> from <#CITY> ordered <#QTY> at <#PRICE>, due <#DUE>."],
    ])

    doc.add_heading("%N1+. Orders by city: an automatic table from a pool query", level=2)
    doc.add_paragraph("<#table:CITIES>")

    doc.add_heading("%N1+. A repeated block, once per order", level=2)
    doc.add_paragraph("<#REPEAT:DS1>Order <#DS1.ID1>: <#DS1.NAME> owes <#DS1.PRICE> (paid: <#DS1.PAID>)."
                      "<#/REPEAT:DS1>")

    doc.add_heading("%N1+. A pool query built with REPFOR", level=2)
    doc.add_paragraph("Orders listed in DS1 and paid: <#PAID.N>, the first of them by name: <#PAID.FIRST>.")

    # The data pool: removed from the report, its queries run on the demo folder's tables.
    # BROKEN fails (no such table), which skips it and nothing else.
    doc.add_paragraph("<DataPool>")
    doc.add_paragraph("<DS:CITIES>SELECT city AS City, COUNT(*) AS Orders, SUM(qty) AS Items "
                      "FROM test GROUP BY city ORDER BY city</DS>")
    doc.add_paragraph("<DS:PAID>SELECT COUNT(*) AS N, MIN(name) AS FIRST FROM test WHERE paid = 1 "
                      "AND id1 IN (<#REPFOR:DS1><#DS1.ID1>, <#/REPFOR:DS1>0)</DS>")
    doc.add_paragraph("<DS:LOGO>SELECT picture FROM pictures WHERE name = 'logo.png'</DS>")
    doc.add_paragraph("<DS:BROKEN>SELECT * FROM no_such_table</DS>")
    doc.add_paragraph("</DataPool>")
    doc.save(docx_path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
