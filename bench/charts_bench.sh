#!/usr/bin/env bash
# A chart per record of a repeated block, through the whole `kestrane render` process, at two
# sizes ten times apart (100 and 1,000 records by default), each chart of 12 points (the months
# of the record's detail), against the same report without the chart: the block's text and the
# same datasets, master and detail. Prints, for each size and template, the fastest wall time (to
# the microsecond) and CPU time (GNU time's hundredths) of ROUNDS runs (5 by default) pinned to
# one CPU (CPU, 2 by default), the peak memory and the load; then, per size, the wall time with
# charts over the time without (the bar: under 2).
# Checks each report with charts: one chart per record, each with parts of its own, showing its
# own record's twelve values in its cache and in its workbook.
# Usage: bench/charts_bench.sh [BUILD_DIR]   (SIZES="100 1000" by default; KESTRANE_CLI=path runs
# that command instead of building one)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
sizes=${SIZES:-100 1000}
rounds=${ROUNDS:-5}
cpu_pin=${CPU:-2}

/usr/bin/python3 - "$work" $sizes <<'PY'
import io, sqlite3, sys, zipfile
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
for n in sizes:
    db = sqlite3.connect(f"{work}/regions-{n}.db")
    db.execute("CREATE TABLE regions (id INTEGER, name TEXT)")
    db.execute("CREATE TABLE months (region INTEGER, month TEXT, amount REAL)")
    db.executemany("INSERT INTO regions VALUES (?, ?)", [(i, f"Region {i}") for i in range(n)])
    db.executemany("INSERT INTO months VALUES (?, ?, ?)",
                   [(i, m, i + k / 4) for i in range(n) for k, m in enumerate(MONTHS)])
    db.execute("CREATE INDEX months_region ON months (region)")
    db.commit()

PROLOG = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
     f'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="{REL}"')
SS = "application/vnd.openxmlformats-officedocument.spreadsheetml."
def p(text):
    return f'<w:p><w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'
def types(overrides, defaults=""):
    return (f'{PROLOG}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            f'<Default Extension="xml" ContentType="application/xml"/>{defaults}' +
            "".join(f'<Override PartName="/{name}" ContentType="{kind}"/>' for name, kind in overrides) + "</Types>")
def rels(entries):
    return (f'{PROLOG}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            "".join(f'<Relationship Id="{i}" Type="{REL}/{t}" Target="{target}"/>' for i, t, target in entries) +
            "</Relationships>")

def workbook():
    out = io.BytesIO()
    ns = f'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="{REL}"'
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("[Content_Types].xml", types([("xl/workbook.xml", SS + "sheet.main+xml"),
                                                 ("xl/worksheets/sheet1.xml", SS + "worksheet+xml"),
                                                 ("xl/sharedStrings.xml", SS + "sharedStrings+xml")]))
        z.writestr("_rels/.rels", rels([("rId1", "officeDocument", "xl/workbook.xml")]))
        z.writestr("xl/workbook.xml", f'{PROLOG}<workbook {ns}><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", rels([("rId1", "worksheet", "worksheets/sheet1.xml"),
                                                       ("rId2", "sharedStrings", "sharedStrings.xml")]))
        z.writestr("xl/sharedStrings.xml", f'{PROLOG}<sst {ns} count="2" uniqueCount="2"><si><t>&lt;#M.MONTH&gt;</t></si>'
                                           '<si><t>&lt;#M.AMOUNT&gt;</t></si></sst>')
        z.writestr("xl/worksheets/sheet1.xml", f'{PROLOG}<worksheet {ns}><dimension ref="A1:B2"/><sheetData>'
                   '<row r="1"><c r="B1" t="s"><v>1</v></c></row><row r="2"><c r="A2" t="s"><v>0</v></c>'
                   '<c r="B2"><v>1</v></c></row></sheetData></worksheet>')
    return out.getvalue()

CHART = (f'{PROLOG}<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
         f'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="{REL}"><c:chart>'
         '<c:autoTitleDeleted val="1"/><c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
         '<c:varyColors val="0"/><c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache>'
         '<c:ptCount val="1"/><c:pt idx="0"><c:v>&lt;#M.AMOUNT&gt;</c:v></c:pt></c:strCache></c:strRef></c:tx>'
         '<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$2</c:f><c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>&lt;#M.MONTH&gt;</c:v>'
         '</c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef><c:f>Sheet1!$B$2:$B$2</c:f><c:numCache><c:formatCode>General'
         '</c:formatCode><c:ptCount val="1"/><c:pt idx="0"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>'
         '<c:axId val="1"/><c:axId val="2"/></c:barChart><c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/>'
         '</c:scaling><c:delete val="0"/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx><c:valAx><c:axId val="2"/><c:scaling>'
         '<c:orientation val="minMax"/></c:scaling><c:delete val="0"/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx>'
         '</c:plotArea><c:plotVisOnly val="1"/></c:chart><c:externalData r:id="rId1"><c:autoUpdate val="0"/></c:externalData>'
         '</c:chartSpace>')
DRAWING = ('<w:p><w:r><w:drawing><wp:inline><wp:extent cx="3657600" cy="1828800"/><wp:docPr id="1" name="Chart 1"/>'
           '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart"><c:chart '
           'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="rId2"/></a:graphicData></a:graphic>'
           '</wp:inline></w:drawing></w:r></w:p>')
for kind in ("charts", "plain"):
    body = (p("Regions") + p("&lt;#REPEAT:R&gt;&lt;#R.NAME&gt;, months of sales:") + (DRAWING if kind == "charts" else "") +
            p("&lt;#/REPEAT:R&gt;That is all."))
    with zipfile.ZipFile(f"{work}/{kind}.docx", "w") as z:
        overrides = [("word/document.xml", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")]
        if kind == "charts":
            overrides.append(("word/charts/chart1.xml", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"))
        z.writestr("[Content_Types].xml", types(overrides, f'<Default Extension="xlsx" ContentType="{SS}sheet"/>'))
        z.writestr("_rels/.rels", rels([("rId1", "officeDocument", "word/document.xml")]))
        z.writestr("word/document.xml", f'{PROLOG}<w:document {W}><w:body>{body}<w:sectPr/></w:body></w:document>')
        if kind == "charts":
            z.writestr("word/_rels/document.xml.rels", rels([("rId2", "chart", "charts/chart1.xml")]))
            z.writestr("word/charts/chart1.xml", CHART)
            z.writestr("word/charts/_rels/chart1.xml.rels", rels([("rId1", "package", "../embeddings/Workbook1.xlsx")]))
            z.writestr("word/embeddings/Workbook1.xlsx", workbook())
PY

cpu() { awk '/User time|System time/ { s += $NF } END { printf "%.2f", s }' "$1"; }
peak() { awk '/Maximum resident set size/ { printf "%d", $NF / 1024 }' "$1"; }

declare -A t c m
status=0
for n in $sizes; do
  for kind in plain charts; do
    key=$kind-$n
    for ((round = 0; round < rounds; round++)); do
      start=$EPOCHREALTIME
      taskset -c "$cpu_pin" /usr/bin/time -v -o "$work/time" "$cli" render "$work/$kind.docx" -o "$work/out-$key.docx" \
        --force -d "R=sqlite:$work/regions-$n.db#SELECT id, name FROM regions ORDER BY id" \
        -d "M=sqlite:$work/regions-$n.db#SELECT month, amount FROM months WHERE region = :ID ORDER BY rowid" \
        --master M=R >/dev/null
      # GNU time gives the peak memory, and wall and CPU times to a hundredth of a second only:
      # the wall time is taken to the microsecond around it.
      wall=$(echo "$EPOCHREALTIME - $start" | bc -l)
      used=$(cpu "$work/time")
      if [ -z "${t[$key]:-}" ] || [ "$(echo "$wall < ${t[$key]}" | bc -l)" = 1 ]; then t[$key]=$wall; fi
      if [ -z "${c[$key]:-}" ] || [ "$(echo "$used < ${c[$key]}" | bc -l)" = 1 ]; then c[$key]=$used; fi
      m[$key]=$(peak "$work/time")
    done
    printf '%-6s %5d records: %7.3f s wall, %5.2f s CPU, peak %d MiB; load %s\n' "$kind" "$n" "${t[$key]}" \
      "${c[$key]}" "${m[$key]}" "$(cut -d' ' -f1-3 /proc/loadavg)"
  done
  /usr/bin/python3 - "$work/out-charts-$n.docx" "$n" <<'PY' || status=1
import io, re, sys, zipfile, posixpath
z = zipfile.ZipFile(sys.argv[1])
n = int(sys.argv[2])
body = z.read("word/document.xml").decode()
def targets(part):
    name = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
    return {i: posixpath.normpath(posixpath.join(posixpath.dirname(part), t))
            for i, t in re.findall(r'Id="([^"]+)"[^>]*?Target="([^"]+)"', z.read(name).decode())}
doc = targets("word/document.xml")
charts = [doc[r] for r in re.findall(r'<c:chart [^>]*?r:id="([^"]+)"', body)]
right = 0
for i, part in enumerate(charts):
    xml = z.read(part).decode()
    values = re.findall(r"<c:v>([^<]*)</c:v>", xml.split("<c:val>")[1])
    book = zipfile.ZipFile(io.BytesIO(z.read(list(targets(part).values())[0])))
    sheet = book.read("xl/worksheets/sheet1.xml").decode()
    want = [float(i + k / 4) for k in range(12)]
    if [float(v) for v in values] == want and len(re.findall(r"<row ", sheet)) == 13:
        right += 1
print(f"       report: {len(charts)} charts in {len(set(charts))} parts, {right} showing their own record's 12 values")
sys.exit(0 if len(charts) == n and len(set(charts)) == n and right == n else 1)
PY
  printf '%5d records: with charts / without: %.2f wall\n' "$n" "$(echo "${t[charts-$n]} / ${t[plain-$n]}" | bc -l)"
done
exit $status
