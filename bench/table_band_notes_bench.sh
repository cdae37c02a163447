#!/usr/bin/env bash
# A dataset table of N records through the whole `kestrane render` process, twice: a plain band
# (a template row of column specifications) and the same band with a footnote reference beside
# the NAME specification and a comment (with a reply, and the extended-comment, comment-id and
# extensible-comment parts Word writes) around the CITY one. Every record's row of the second has
# a note and two comments of its own, each filled from its record, with entries of their own in
# the parts beside the comments part.
# Prints seconds and milliseconds per record (wall and CPU) and peak memory of each, the ratio of
# the two, and checks the report of the noted band: each note referenced once and holding its own
# record's name, three comments and three entries per side part for each record.
# Usage: bench/table_band_notes_bench.sh [BUILD_DIR]   (N=10000 and ROUNDS=3 by default;
# KESTRANE_CLI=path runs that command instead of building one)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
n=${N:-10000}

/usr/bin/python3 - "$work" "$n" <<'PY'
import sqlite3, sys, zipfile
work, n = sys.argv[1], int(sys.argv[2])
db = sqlite3.connect(f"{work}/people.db")
db.execute("CREATE TABLE people (id INTEGER, name TEXT, city TEXT)")
db.executemany("INSERT INTO people VALUES (?, ?, ?)", [(i, f"Person {i}", f"City {i % 97}") for i in range(n)])
db.commit()
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
W14 = 'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"'
PROLOG = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
def run(text):
    return f'<w:r><w:t xml:space="preserve">{text}</w:t></w:r>'
def cell(content):
    return f'<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr><w:p>{content}</w:p></w:tc>'
noted = (cell(run("NAME") + '<w:r><w:footnoteReference w:id="1"/></w:r>') +
         cell('<w:commentRangeStart w:id="0"/><w:commentRangeStart w:id="1"/>' + run("CITY") +
              '<w:commentRangeEnd w:id="0"/><w:r><w:commentReference w:id="0"/></w:r>'
              '<w:commentRangeEnd w:id="1"/><w:r><w:commentReference w:id="1"/></w:r>'))
bands = {"plain": cell(run("NAME")) + cell(run("CITY")), "noted": noted}
footnotes = (f'{PROLOG}<w:footnotes {W}><w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p>'
             '</w:footnote><w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/>'
             '</w:r></w:p></w:footnote><w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r>' +
             run(" Note on &lt;#NAME&gt;") + '</w:p></w:footnote></w:footnotes>')
comments = (f'{PROLOG}<w:comments {W} {W14}><w:comment w:id="0" w:author="A" w:initials="A">'
            '<w:p w14:paraId="1000000A">' + run("Lives in &lt;#CITY&gt;") + '</w:p></w:comment>'
            '<w:comment w:id="1" w:author="B" w:initials="B"><w:p w14:paraId="1000000B">' + run("Checked") +
            '</w:p></w:comment></w:comments>')
side = {
    "commentsExtended": ("http://schemas.microsoft.com/office/2011/relationships/commentsExtended",
        '<w15:commentsEx xmlns:w15="http://schemas.microsoft.com/office/word/2012/wordml">'
        '<w15:commentEx w15:paraId="1000000A" w15:done="0"/>'
        '<w15:commentEx w15:paraId="1000000B" w15:paraIdParent="1000000A" w15:done="0"/></w15:commentsEx>'),
    "commentsIds": ("http://schemas.microsoft.com/office/2016/09/relationships/commentsIds",
        '<w16cid:commentsIds xmlns:w16cid="http://schemas.microsoft.com/office/word/2016/wordml/cid">'
        '<w16cid:commentId w16cid:paraId="1000000A" w16cid:durableId="2A000001"/>'
        '<w16cid:commentId w16cid:paraId="1000000B" w16cid:durableId="2A000002"/></w16cid:commentsIds>'),
    "commentsExtensible": ("http://schemas.microsoft.com/office/2018/08/relationships/commentsExtensible",
        '<w16cex:commentsExtensible xmlns:w16cex="http://schemas.microsoft.com/office/word/2018/wordml/cex">'
        '<w16cex:commentExtensible w16cex:durableId="2A000001" w16cex:dateUtc="2024-01-02T03:04:00Z"/>'
        '<w16cex:commentExtensible w16cex:durableId="2A000002" w16cex:dateUtc="2024-01-02T03:05:00Z"/>'
        '</w16cex:commentsExtensible>'),
}
ct = "application/vnd.openxmlformats-officedocument.wordprocessingml."
parts = {"footnotes": ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes", footnotes),
         "comments": ("http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments", comments)}
parts.update({k: (rel, PROLOG + xml) for k, (rel, xml) in side.items()})
for name, band in bands.items():
    # The plain band's template has no notes or comments at all.
    used = parts if name == "noted" else {}
    table = ('<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="3000"/>'
             '<w:gridCol w:w="3000"/></w:tblGrid><w:tr>' + cell(run("&lt;#TABLE:P&gt;")) + cell("") + '</w:tr>'
             '<w:tr>' + band + '</w:tr></w:tbl>')
    body = f'<w:p>{run("People")}</w:p>{table}<w:p>{run("That is all.")}</w:p>'
    with zipfile.ZipFile(f"{work}/{name}.docx", "w") as z:
        overrides = "".join(f'<Override PartName="/word/{k}.xml" ContentType="{ct}{k}+xml"/>' for k in used)
        z.writestr("[Content_Types].xml",
                   f'{PROLOG}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   f'<Override PartName="/word/document.xml" ContentType="{ct}document.main+xml"/>{overrides}</Types>')
        z.writestr("_rels/.rels",
                   f'{PROLOG}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        rels = "".join(f'<Relationship Id="rId{i + 1}" Type="{rel}" Target="{k}.xml"/>'
                       for i, (k, (rel, _)) in enumerate(used.items()))
        z.writestr("word/_rels/document.xml.rels",
                   f'{PROLOG}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>')
        z.writestr("word/document.xml", f'{PROLOG}<w:document {W}><w:body>{body}<w:sectPr/></w:body></w:document>')
        for k, (_, xml) in used.items():
            z.writestr(f"word/{k}.xml", xml)
PY

. "$root/bench/band_timing.sh"
compare_bands plain noted -d "P=sqlite:$work/people.db#SELECT id, name, city FROM people ORDER BY id"
echo "dataset tables; load: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work/out-noted.docx" "$n" <<'PY'
import collections, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
n = int(sys.argv[2])
body = z.read("word/document.xml").decode()
notes = z.read("word/footnotes.xml").decode()
references = re.findall(r'<w:footnoteReference w:id="(\d+)"', body)
twice = [v for v, k in collections.Counter(references).items() if k > 1]
texts = dict(re.findall(r'<w:footnote w:id="(\d+)">.*?Note on (Person \d+)<', notes))
own = sum(1 for i, r in enumerate(references) if texts.get(r) == f"Person {i}")
comments = len(set(re.findall(r'<w:commentReference w:id="(\d+)"', body)))
entries = {k: z.read(f"word/{k}.xml").decode().count("paraId=") for k in ("commentsExtended", "commentsIds")}
print(f"report: {len(references)} note references, repeated {len(twice)}, {own} notes holding their own record, "
      f"{comments} comments referenced, side-part entries {entries}")
sys.exit(0 if not twice and own == n and comments == 2 * n and all(v == 2 * n for v in entries.values()) else 1)
PY
