#!/usr/bin/env python3
"""Writes the inputs of the table report comparison into DIR: the same report (a bold title with
two tags, a six-column table of N records: id, name, city, date, amount with a format, note) as a
Kestrane template (table.docx) and as a docxtemplater template (table-dt.docx), and its records as
an SQLite database (rows.sqlite) and as JSON (rows-N.json).

Usage: table_inputs.py DIR N"""
import json
import os
import random
import sqlite3
import sys
import zipfile

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def para(text, bold=False):
    props = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:p><w:r>{props}<w:t xml:space="preserve">{esc(text)}</w:t></w:r></w:p>'


def row(cells, shade=None):
    out = "<w:tr>"
    for c in cells:
        tcpr = '<w:tcW w:w="1500" w:type="dxa"/>'
        if shade:
            tcpr += f'<w:shd w:val="clear" w:color="auto" w:fill="{shade}"/>'
        out += f"<w:tc><w:tcPr>{tcpr}</w:tcPr>{para(c)}</w:tc>"
    return out + "</w:tr>"


def table(rows):
    grid = "".join('<w:gridCol w:w="1500"/>' for _ in range(6))
    return ('<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="0" w:type="auto"/>'
            '<w:tblBorders><w:top w:val="single" w:sz="4"/><w:bottom w:val="single" w:sz="4"/>'
            '<w:insideH w:val="single" w:sz="4"/><w:insideV w:val="single" w:sz="4"/></w:tblBorders>'
            f"</w:tblPr><w:tblGrid>{grid}</w:tblGrid>" + "".join(rows) + "</w:tbl>")


def docx(path, body):
    doc = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {W}><w:body>'
           f'{body}<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                   "</Types>")
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
                   "</Relationships>")
        z.writestr("word/document.xml", doc)


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    caption = row(["Id", "Name", "City", "Date", "Amount", "Note"], shade="D9D9D9")
    docx(os.path.join(out, "table.docx"),
         para("Statement <#TITLE> for <#CLIENT>", bold=True) +
         table([caption, row(["<#table:ROWS>", "", "", "", "", ""]),
                row(["ID", "NAME", "CITY", "DAY", "AMOUNT:#,##0.00", "NOTE"])]) + para("End"))
    docx(os.path.join(out, "table-dt.docx"),
         para("Statement {title} for {client}", bold=True) +
         table([caption, row(["{#rows}{id}", "{name}", "{city}", "{day}", "{amount|money}",
                              "{note}{/rows}"])]) + para("End"))

    rng = random.Random(7)
    cities = ["Lisbon", "Oslo", "Turin", "Ghent", "Lyon", "Porto", "Bergen", "Graz"]
    records = []
    for i in range(1, n + 1):
        records.append((i, f"Customer {rng.randrange(100000):05d}", rng.choice(cities),
                        f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}",
                        round(rng.uniform(1, 99999), 2), "note " + "x" * rng.randrange(0, 20)))
    db = os.path.join(out, "rows.sqlite")
    if os.path.exists(db):
        os.remove(db)
    con = sqlite3.connect(db)
    con.execute("CREATE TABLE rows (id INTEGER, name TEXT, city TEXT, day TEXT, amount REAL, note TEXT)")
    con.executemany("INSERT INTO rows VALUES (?, ?, ?, ?, ?, ?)", records)
    con.commit()
    con.close()
    keys = ["id", "name", "city", "day", "amount", "note"]
    with open(os.path.join(out, f"rows-{n}.json"), "w") as f:
        json.dump({"title": "2024", "client": "ACME", "rows": [dict(zip(keys, r)) for r in records]}, f)


main()
