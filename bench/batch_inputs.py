# Writes the inputs of bench/batch_bench.sh: N one-page account statements in an SQLite database
# (customers, and eight transactions each), the statement template with Kestrane's tags
# (statement.docx: field tags and a dataset table of the transactions) and the same template with
# docxtemplater's tags (statement-peer.docx: {FIELD} and a {#lines} row loop), and the same
# statements as JSON for node (statements.json, amounts already formatted: the peer's best case).
# The templates are written as bare WordprocessingML packages, with no other tool.
# Usage: python3 batch_inputs.py DIR N
import json
import os
import random
import sqlite3
import sys
import zipfile
from xml.sax.saxutils import escape

LINES = 8
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def para(text, bold=False, size=None):
    props = ("<w:b/>" if bold else "") + ('<w:sz w:val="%d"/>' % size if size else "")
    rpr = "<w:rPr>%s</w:rPr>" % props if props else ""
    return '<w:p><w:r>%s<w:t xml:space="preserve">%s</w:t></w:r></w:p>' % (rpr, escape(text))


def row(cells, bold=False):
    return "<w:tr>%s</w:tr>" % "".join(
        '<w:tc><w:tcPr><w:tcW w:w="%d" w:type="dxa"/></w:tcPr>%s</w:tc>' % (w, para(c, bold))
        for c, w in zip(cells, (1800, 5200, 2000)))


def table(rows):
    borders = "".join('<w:%s w:val="single" w:sz="4" w:space="0" w:color="auto"/>' % b
                      for b in ("top", "left", "bottom", "right", "insideH", "insideV"))
    return ('<w:tbl><w:tblPr><w:tblW w:w="9000" w:type="dxa"/><w:tblBorders>%s</w:tblBorders></w:tblPr>'
            '<w:tblGrid><w:gridCol w:w="1800"/><w:gridCol w:w="5200"/><w:gridCol w:w="2000"/></w:tblGrid>%s</w:tbl>'
            % (borders, "".join(rows)))


def write_docx(path, body):
    files = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/word/document.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
            '</Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            'officeDocument" Target="word/document.xml"/></Relationships>',
        "word/document.xml":
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body>%s'
            '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" '
            'w:left="1134" w:header="709" w:footer="709" w:gutter="0"/></w:sectPr></w:body></w:document>'
            % (W, body),
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)


def statement(tag, loop):
    head = [
        para("Kestrel Savings Bank", bold=True, size=32),
        para("Account statement " + tag("PERIOD")),
        para(tag("NAME"), bold=True),
        para(tag("STREET")),
        para(tag("POSTCODE") + " " + tag("CITY")),
        para("Account " + tag("ACCOUNT") + ", customer " + tag("ID")),
        para("Opening balance: " + tag("OPENING")),
    ]
    rows = [row(["Date", "Description", "Amount"], bold=True)] + loop + [row(["", "Closing balance", tag("CLOSING")])]
    tail = [para(""), para("Thank you for banking with us. Questions: call 0800 555 0100, quoting " + tag("ACCOUNT") + ".")]
    return "".join(head) + table(rows) + "".join(tail)


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    k = lambda f: "<#C.%s>" % f
    write_docx(os.path.join(out, "statement.docx"),
               statement(k, [row(["<#table:L>", "", ""]), row(["DAY", "TEXT", "AMOUNT:#,##0.00"])]))
    p = lambda f: "{%s}" % f
    write_docx(os.path.join(out, "statement-peer.docx"),
               statement(p, [row(["{#lines}{DAY}", "{TEXT}", "{AMOUNT}{/lines}"])]))

    rng = random.Random(18)
    db_path = os.path.join(out, "statements.db")
    if os.path.exists(db_path):
        os.remove(db_path)
    db = sqlite3.connect(db_path)
    db.executescript(
        "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, street TEXT, postcode TEXT, city TEXT,"
        " account TEXT, period TEXT, opening REAL, closing REAL);"
        "CREATE TABLE lines(customer_id INTEGER, day TEXT, text TEXT, amount REAL);"
        "CREATE INDEX lines_customer ON lines(customer_id);")
    first = ["Ada", "Bob", "Cleo", "Dev", "Eva", "Finn", "Gia", "Hal", "Ines", "Jon"]
    last = ["Lovelace", "Marley", "Okafor", "Patel", "Quinn", "Rossi", "Sato", "Tran", "Ueda", "Vidal"]
    cities = ["Leeds", "York", "Bath", "Ely", "Hull", "Derby"]
    texts = ["Card payment, grocer", "Salary", "Rent", "Transfer to savings", "Electricity", "Cash withdrawal",
             "Interest", "Phone bill"]
    statements = []
    for i in range(1, n + 1):
        opening = round(rng.uniform(-500, 5000), 2)
        lines = [("2026-11-%02d" % (d + 1), rng.choice(texts), round(rng.uniform(-900, 1500), 2))
                 for d in sorted(rng.sample(range(30), LINES))]
        closing = round(opening + sum(a for _, _, a in lines), 2)
        c = (i, "%s %s" % (rng.choice(first), rng.choice(last)), "%d High Street" % rng.randint(1, 300),
             "LS%d %dAB" % (rng.randint(1, 29), rng.randint(1, 9)), rng.choice(cities), "GB%08d" % (i * 7919 % 10 ** 8),
             "November 2026", opening, closing)
        db.execute("INSERT INTO customers VALUES (?,?,?,?,?,?,?,?,?)", c)
        db.executemany("INSERT INTO lines VALUES (?,?,?,?)", [(i,) + l for l in lines])
        keys = ["ID", "NAME", "STREET", "POSTCODE", "CITY", "ACCOUNT", "PERIOD", "OPENING", "CLOSING"]
        s = {key: str(v) for key, v in zip(keys, c)}
        s["lines"] = [{"DAY": d, "TEXT": t, "AMOUNT": "{:,.2f}".format(a)} for d, t, a in lines]
        statements.append(s)
    db.commit()
    db.close()
    with open(os.path.join(out, "statements.json"), "w") as f:
        json.dump(statements, f)


main()
