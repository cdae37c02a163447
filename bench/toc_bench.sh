#!/usr/bin/env bash
# Field updating on a long report: `kestrane render` of a template of about 200 pages (600
# headings on three levels, 12 paragraphs of text under each, a page break every three headings)
# with a table of contents `TOC \o "1-3" \h` at its start, against the report that render made,
# rendered again with its field renamed to one the engine does not compute: the same document with
# its 600 entries in it, not updated. Both fill a tag at the top, as every report fills something,
# so that both write the document's text again (a report that changes nothing is copied as it
# stands, which would time the writer and deflate against nothing). Prints the best of RUNS wall times of
# each and the cost of the rebuilt table of contents in percent (the bar: at most 10%).
# Usage: bench/toc_bench.sh [BUILD_DIR]   (a Release build made in BUILD_DIR, default build-bench)
#        KESTRANE_CLI=path/to/kestrane bench/toc_bench.sh   (times that command, builds nothing)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
runs=${RUNS:-5}

make_template() {  # $1: the field's instruction, $2: the output
  python3 - "$1" "$2" <<'EOF'
import sys, zipfile
code, out = sys.argv[1], sys.argv[2]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
body = ['<w:p><w:r><w:t>The report of &lt;#TITLE&gt;</w:t></w:r></w:p>'
        '<w:p><w:pPr><w:pStyle w:val="TOC1"/><w:tabs><w:tab w:val="right" w:leader="dot" w:pos="9062"/></w:tabs></w:pPr>'
        '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> %s </w:instrText></w:r>'
        '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>Update me</w:t></w:r></w:p>'
        '<w:p><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>' % code]
for h in range(600):
    level = (0, 1, 2, 1, 2, 2)[h % 6] + 1
    brk = '<w:pageBreakBefore/>' if h % 3 == 0 and h else ''
    body.append('<w:p><w:pPr><w:pStyle w:val="Heading%d"/>%s</w:pPr><w:r><w:t>Section %d of the report</w:t></w:r></w:p>' % (level, brk, h))
    for i in range(12):
        body.append('<w:p><w:r><w:t>Paragraph %d of section %d: the text of the report, long enough to fill a line of the page.</w:t></w:r></w:p>' % (i, h))
doc = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body>%s<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>' % (W, ''.join(body))
styles = ['<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>']
for n in range(1, 4):
    styles.append('<w:style w:type="paragraph" w:styleId="Heading%d"><w:name w:val="heading %d"/><w:basedOn w:val="Normal"/><w:pPr><w:outlineLvl w:val="%d"/></w:pPr></w:style>' % (n, n, n - 1))
styles_xml = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:styles %s>%s</w:styles>' % (W, ''.join(styles))
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr('word/_rels/document.xml.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>')
    z.writestr('word/document.xml', doc)
    z.writestr('word/styles.xml', styles_xml)
EOF
}

make_template 'TOC \o "1-3" \h' "$work/toc.docx"

best() {  # $1: template; prints the best wall time of $runs renders
  local b=
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(date +%s%N)
    "$cli" render "$1" -o "$work/out.docx" -p TITLE=2027 --force >/dev/null
    t1=$(date +%s%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [ -z "$b" ] || awk -v a="$t" -v b="$b" 'BEGIN { exit !(a < b) }'; then b=$t; fi
  done
  echo "$b"
}

with=$(best "$work/toc.docx")
entries=$(python3 -c "
import zipfile, re, sys
x = zipfile.ZipFile('$work/out.docx').read('word/document.xml').decode()
print(len(re.findall(r'<w:pStyle w:val=\"TOC[123]\"/>', x)))")
python3 -c "
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as b:
    for item in a.infolist():
        data = a.read(item.filename)
        if item.filename == 'word/document.xml':
            data = data.replace(b'> TOC ', b'> TOCX ', 1).replace(b'The report of 2027', b'The report of &lt;#TITLE&gt;', 1)
        b.writestr(item, data)
" "$work/out.docx" "$work/plain.docx"
without=$(best "$work/plain.docx")
printf 'toc: %s entries rebuilt in a report of 600 headings: %.3f s; the same report without the rebuild: %.3f s; cost %+.1f%%\n' \
  "$entries" "$with" "$without" "$(awk -v a="$with" -v b="$without" 'BEGIN { print (a / b - 1) * 100 }')"
