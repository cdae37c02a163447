#!/usr/bin/env bash
# A repeated block of N records through the whole `kestrane render` process, three times: a plain
# block (three paragraphs of field tags); the same block with a picture, a bookmark and its third
# paragraph in a text box, whose every copy takes fresh drawing ids, a bookmark name of its own and
# a text box story of its own; and the plain block with a paragraph of differently formatted runs,
# whose report holds about as much XML as the rich one's with nothing in it to renumber. Prints
# seconds and milliseconds per record (wall and CPU) of each, the ratios of the rich block's time
# to the other two, and checks the report of the rich block: every drawing id, bookmark id and
# bookmark name once, one text box per record.
# Usage: bench/repeated_block_ids_bench.sh [BUILD_DIR]   (N=10000 and ROUNDS=3 by default;
# KESTRANE_CLI=path runs that command instead of building one)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
n=${N:-10000}

/usr/bin/python3 - "$work" "$n" <<'PY'
import base64, sqlite3, sys, zipfile
work, n = sys.argv[1], int(sys.argv[2])
db = sqlite3.connect(f"{work}/people.db")
db.execute("CREATE TABLE people (id INTEGER, name TEXT, city TEXT)")
db.executemany("INSERT INTO people VALUES (?, ?, ?)", [(i, f"Person {i}", f"City {i % 97}") for i in range(n)])
db.commit()
NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
      'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
      'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="wps"')
def p(text):
    return f'<w:p><w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'
picture = ('<w:r><w:drawing><wp:inline><wp:extent cx="95250" cy="95250"/><wp:docPr id="1" name="Logo"/>'
           '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>'
           '<pic:nvPicPr><pic:cNvPr id="0" name="logo.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>'
           '<a:blip r:embed="rIdLogo"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>'
           '<a:off x="0" y="0"/><a:ext cx="95250" cy="95250"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr>'
           '</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>')
box = ('<w:p><w:r><w:drawing><wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="1" '
       'behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
       '<wp:positionH relativeFrom="column"><wp:posOffset>0</wp:posOffset></wp:positionH>'
       '<wp:positionV relativeFrom="paragraph"><wp:posOffset>0</wp:posOffset></wp:positionV>'
       '<wp:extent cx="1270000" cy="635000"/><wp:wrapNone/><wp:docPr id="2" name="Box"/><a:graphic>'
       '<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:wsp>'
       '<wps:cNvSpPr txBox="1"/><wps:spPr/><wps:txbx><w:txbxContent>' + p("Badge &lt;#P.NAME&gt;") +
       '</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor>'
       '</w:drawing></w:r></w:p>')
blocks = {
    # The same text and tags: the text box's paragraph stands in the body.
    "plain": p("&lt;#REPEAT:P&gt;&lt;#P.ID&gt;. &lt;#P.NAME&gt;") + p("lives in &lt;#P.CITY&gt;") +
             p("Badge &lt;#P.NAME&gt;"),
    "rich": ('<w:p><w:bookmarkStart w:id="0" w:name="Person"/><w:r><w:t xml:space="preserve">&lt;#REPEAT:P&gt;'
             '&lt;#P.ID&gt;. &lt;#P.NAME&gt;</w:t></w:r><w:bookmarkEnd w:id="0"/>' + picture + '</w:p>' +
             p("lives in &lt;#P.CITY&gt;") + box),
    # The plain block and a paragraph of differently formatted runs that make its report about as
    # large as the rich block's, with nothing in it to renumber: what the volume alone costs.
    "volume": p("&lt;#REPEAT:P&gt;&lt;#P.ID&gt;. &lt;#P.NAME&gt;") + p("lives in &lt;#P.CITY&gt;") +
              p("Badge &lt;#P.NAME&gt;") + '<w:p>' + ''.join(
                  f'<w:r><w:rPr><w:b/><w:color w:val="{c}"/><w:sz w:val="22"/></w:rPr>'
                  f'<w:t xml:space="preserve">Run {i} of the block, </w:t></w:r>'
                  for i, c in enumerate(["1F3864", "C00000", "00B050", "7030A0", "FFC000", "0070C0", "002060",
                                         "FF0000", "92D050", "00B0F0"])) + '</w:p>',
}
png = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGMAAQAABQABDQottAAAAABJRU5ErkJggg==")
for name, block in blocks.items():
    body = p("People") + block + p("&lt;#/REPEAT:P&gt;That is all.")
    with zipfile.ZipFile(f"{work}/{name}.docx", "w") as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
        z.writestr("word/_rels/document.xml.rels",
                   '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rIdLogo" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/logo.png"/></Relationships>')
        z.writestr("word/media/logo.png", png)
        z.writestr("word/document.xml",
                   f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {NS}><w:body>{body}<w:sectPr/></w:body></w:document>')
PY

num() { awk '/Elapsed \(wall clock\)/ { n = split($NF, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; printf "%.2f", s }' "$1"; }
cpu() { awk '/User time|System time/ { s += $NF } END { printf "%.2f", s }' "$1"; }
# Each block is run ROUNDS times (3 by default), the two taking turns, and the fastest run of each
# counts: on a machine shared with other work the slower runs measure the others.
rounds=${ROUNDS:-3}
declare -A t c
for ((round = 0; round < rounds; round++)); do
  for block in plain rich volume; do
    /usr/bin/time -v -o "$work/time-$block" "$cli" render "$work/$block.docx" -o "$work/out-$block.docx" --force \
      -d "P=sqlite:$work/people.db#SELECT id, name, city FROM people ORDER BY id" >/dev/null
    wall=$(num "$work/time-$block")
    used=$(cpu "$work/time-$block")
    if [ -z "${t[$block]:-}" ] || [ "$(echo "$wall < ${t[$block]}" | bc -l)" = 1 ]; then t[$block]=$wall; fi
    if [ -z "${c[$block]:-}" ] || [ "$(echo "$used < ${c[$block]}" | bc -l)" = 1 ]; then c[$block]=$used; fi
  done
done
for block in plain rich volume; do
  printf '%-6s %6d records: %7.2f s wall (%.3f ms/record), %7.2f s CPU (%.3f ms/record)\n' "$block" "$n" \
    "${t[$block]}" "$(echo "${t[$block]} * 1000 / $n" | bc -l)" "${c[$block]}" "$(echo "${c[$block]} * 1000 / $n" | bc -l)"
done
printf 'rich / plain per record: %.2f wall, %.2f CPU (the bar: at most 1.20)\n' \
  "$(echo "${t[rich]} / ${t[plain]}" | bc -l)" "$(echo "${c[rich]} / ${c[plain]}" | bc -l)"
for block in plain rich volume; do
  printf '%-6s report: %d bytes of document XML\n' "$block" "$(unzip -p "$work/out-$block.docx" word/document.xml | wc -c)"
done
printf 'rich / volume per record: %.2f wall, %.2f CPU (a block of as much XML with nothing to renumber)\n' \
  "$(echo "${t[rich]} / ${t[volume]}" | bc -l)" "$(echo "${c[rich]} / ${c[volume]}" | bc -l)"

/usr/bin/python3 - "$work/out-rich.docx" "$n" <<'PY'
import collections, re, sys, zipfile
xml = zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode()
n = int(sys.argv[2])
def twice(values):
    return [v for v, k in collections.Counter(values).items() if k > 1]
drawings = re.findall(r'<wp:docPr [^>]*?id="(\d+)"', xml)
starts = re.findall(r'<w:bookmarkStart [^>]*>', xml)
ids = [re.search(r'w:id="([^"]*)"', s).group(1) for s in starts]
names = [re.search(r'w:name="([^"]*)"', s).group(1).upper() for s in starts]
boxes = xml.count("<w:txbxContent")
print(f"report: {len(drawings)} drawings, {len(starts)} bookmarks, {boxes} text boxes; "
      f"repeated drawing ids {len(twice(drawings))}, bookmark ids {len(twice(ids))}, names {len(twice(names))}")
ok = not twice(drawings) and not twice(ids) and not twice(names) and boxes == n and len(drawings) == 2 * n
sys.exit(0 if ok else 1)
PY
