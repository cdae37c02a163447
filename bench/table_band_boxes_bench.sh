#!/usr/bin/env bash
# A table of N records through the whole `kestrane render` process, twice: a plain band and the
# same band with a text box holding a tag of the record, whose every copy takes a fresh drawing id
# and a text box story of its own, filled from its record. KIND=text (the default) makes the table a
# text table (a row of field tags, `--text-tables`), KIND=dataset a dataset table (a template row of
# column specifications).
# Prints seconds and milliseconds per record (wall and CPU) of each, the ratio of the two, and
# checks the report of the band with the box: every drawing id once, one text box per record, each
# holding its own record's name.
# Usage: bench/table_band_boxes_bench.sh [BUILD_DIR]   (N=10000, ROUNDS=3 and KIND=text by default;
# KESTRANE_CLI=path runs that command instead of building one)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
n=${N:-10000}
kind=${KIND:-text}

/usr/bin/python3 - "$work" "$n" "$kind" <<'PY'
import sqlite3, sys, zipfile
work, n, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
db = sqlite3.connect(f"{work}/people.db")
db.execute("CREATE TABLE people (id INTEGER, name TEXT, city TEXT)")
db.executemany("INSERT INTO people VALUES (?, ?, ?)", [(i, f"Person {i}", f"City {i % 97}") for i in range(n)])
db.commit()
NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
      'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="wps"')
def p(text):
    return f'<w:p><w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'
box = ('<w:p><w:r><w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="1" '
       'behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
       '<wp:positionH relativeFrom="column"><wp:posOffset>0</wp:posOffset></wp:positionH>'
       '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>'
       '<wp:extent cx="1270000" cy="635000"/><wp:wrapNone/><wp:docPr id="2" name="Box"/><a:graphic>'
       '<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:wsp>'
       '<wps:cNvSpPr txBox="1"/><wps:spPr/><wps:txbx><w:txbxContent>' + p("Badge &lt;#NAME&gt;") +
       '</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor>'
       '</w:drawing></w:r></w:p>')
def cell(content):
    return f'<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>{content}</w:tc>'
marker = "txttable" if kind == "text" else "TABLE"
def table(band):
    return ('<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="3000"/>'
            '<w:gridCol w:w="3000"/></w:tblGrid><w:tr>' + cell(p(f"&lt;#{marker}:P&gt;")) + cell(p("")) + '</w:tr>'
            '<w:tr>' + band + '</w:tr></w:tbl>')
if kind == "text":
    bands = {
        # The same tags: the box's paragraph stands in the cell as plain text.
        "plain": cell(p("&lt;#ID&gt;. &lt;#NAME&gt;")) + cell(p("&lt;#CITY&gt;") + p("Badge &lt;#NAME&gt;")),
        "boxed": cell(p("&lt;#ID&gt;. &lt;#NAME&gt;")) + cell(p("&lt;#CITY&gt;") + box),
    }
else:
    bands = {
        "plain": cell(p("NAME")) + cell(p("CITY")),
        "boxed": cell(p("NAME")) + cell(p("CITY") + box),
    }
for name, band in bands.items():
    body = p("People") + table(band) + p("That is all.")
    with zipfile.ZipFile(f"{work}/{name}.docx", "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml",
                   f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {NS}><w:body>{body}<w:sectPr/></w:body></w:document>')
PY

. "$root/bench/band_timing.sh"
compare_bands plain boxed $([ "$kind" = text ] && echo --text-tables) -d "P=sqlite:$work/people.db#SELECT id, name, city FROM people ORDER BY id"
echo "$kind tables; load: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work/out-boxed.docx" "$n" <<'PY'
import collections, re, sys, zipfile
xml = zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode()
n = int(sys.argv[2])
drawings = re.findall(r'<wp:docPr [^>]*?id="(\d+)"', xml)
twice = [v for v, k in collections.Counter(drawings).items() if k > 1]
badges = re.findall(r'<w:txbxContent>.*?</w:txbxContent>', xml)
filled = sum(1 for i, b in enumerate(badges) if f"Badge Person {i}<" in b)
print(f"report: {len(drawings)} drawings, repeated drawing ids {len(twice)}, {len(badges)} text boxes, "
      f"{filled} holding their own record")
sys.exit(0 if not twice and len(badges) == n and filled == n else 1)
PY
