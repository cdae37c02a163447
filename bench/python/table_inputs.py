#!/usr/bin/env python3
"""Writes the inputs of the Python table report comparison into DIR: one report (a bold title with
two values, a six-column table of N records: id, name, city, date, amount with a format, note) as a
Kestrane template (table.docx) and as a docxtpl template (table-docxtpl.docx), both made from the
same python-docx document, and its records as JSON (rows-N.json), which both renderers load. Also a
one-page letter (page.docx) for the start-up figure.

Usage: table_inputs.py DIR N"""
import json
import os
import random
import sys

import docx

CAPTION = ["Id", "Name", "City", "Date", "Amount", "Note"]


def report(path, title, cells, loop_start=None, loop_end=None):
    d = docx.Document()
    d.add_paragraph().add_run(title).bold = True
    rows = [CAPTION] + ([loop_start] if loop_start else []) + [cells] + ([loop_end] if loop_end else [])
    table = d.add_table(rows=len(rows), cols=6)
    table.style = "Table Grid"
    for r, row in enumerate(rows):
        for c, text in enumerate(row):
            table.cell(r, c).text = text
    d.add_paragraph("End")
    d.save(path)


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    report(os.path.join(out, "table.docx"), "Statement <#TITLE> for <#CLIENT>",
           ["ID", "NAME", "CITY", "DAY", "AMOUNT:#,##0.00", "NOTE"],
           loop_start=["<#table:ROWS>", "", "", "", "", ""])
    report(os.path.join(out, "table-docxtpl.docx"), "Statement {{ title }} for {{ client }}",
           ["{{ r.id }}", "{{ r.name }}", "{{ r.city }}", "{{ r.day }}", "{{ '{:,.2f}'.format(r.amount) }}",
            "{{ r.note }}"],
           loop_start=["{%tr for r in rows %}", "", "", "", "", ""], loop_end=["{%tr endfor %}", "", "", "", "", ""])

    letter = docx.Document()
    letter.add_paragraph().add_run("Order confirmation <#ORDER>").bold = True
    letter.add_paragraph("Dear <#CUSTOMER>, we confirm the following lines:")
    table = letter.add_table(rows=3, cols=3)
    for c, text in enumerate(["Sku", "Qty", "Price"]):
        table.cell(0, c).text = text
    table.cell(1, 0).text = "<#table:LINES>"
    for c, text in enumerate(["SKU", "QTY", "PRICE:#,##0.00"]):
        table.cell(2, c).text = text
    letter.add_paragraph("Total SUM(<#LINES.PRICE:#,##0.00>). Kind regards, <#SHOP>")
    letter.save(os.path.join(out, "page.docx"))

    rng = random.Random(7)
    cities = ["Lisbon", "Oslo", "Turin", "Ghent", "Lyon", "Porto", "Bergen", "Graz"]
    rows = [{"id": i, "name": f"Customer {rng.randrange(100000):05d}", "city": rng.choice(cities),
             "day": f"2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}",
             "amount": round(rng.uniform(1, 99999), 2), "note": "note " + "x" * rng.randrange(0, 20)}
            for i in range(1, n + 1)]
    with open(os.path.join(out, f"rows-{n}.json"), "w") as f:
        json.dump({"title": "2024", "client": "ACME", "rows": rows}, f)


main()
