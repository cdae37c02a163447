#!/usr/bin/env bash
# A repeated block of N records through the whole `kestrane render` process, at two sizes 10x
# apart: every record is a complete sub-report (the block opened, parsed, saved and inserted).
# Prints seconds, milliseconds per record (wall and CPU), the ratio of the larger run to the
# smaller (linear: about 10) and the peak memory of each run (/usr/bin/time -v).
# Usage: bench/repeated_blocks_bench.sh [BUILD_DIR]   (SMALL=1000 LARGE=10000 by default;
# KESTRANE_CLI=path runs that command instead of building one)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
small=${SMALL:-1000}
large=${LARGE:-10000}

# The template: a heading, the block (two paragraphs of field tags, one of them bold), a closing
# line; the data: N people.
/usr/bin/python3 - "$work" "$small" "$large" <<'PY'
import sqlite3, sys, zipfile
work = sys.argv[1]
for n in map(int, sys.argv[2:]):
    db = sqlite3.connect(f"{work}/people-{n}.db")
    db.execute("CREATE TABLE people (id INTEGER, name TEXT, city TEXT, born TEXT)")
    db.executemany("INSERT INTO people VALUES (?, ?, ?, ?)",
                   [(i, f"Person {i}", f"City {i % 97}", f"19{i % 100:02d}-01-01") for i in range(n)])
    db.commit()
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
def p(text, bold=False):
    rpr = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:p><w:r>{rpr}<w:t xml:space="preserve">{text}</w:t></w:r></w:p>'
body = (p("People", True) + p("&lt;#REPEAT:P&gt;&lt;#P.ID&gt;. &lt;#P.NAME&gt;", True) +
        p("lives in &lt;#P.CITY&gt;, born &lt;#P.BORN&gt;") + p("&lt;#/REPEAT:P&gt;That is all."))
with zipfile.ZipFile(f"{work}/block.docx", "w") as z:
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels",
               '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/document.xml",
               f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {W}><w:body>{body}<w:sectPr/></w:body></w:document>')
PY

num() { awk '/Elapsed \(wall clock\)/ { n = split($NF, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; printf "%.2f", s }' "$1"; }
mem() { awk '/Maximum resident/ { printf "%.0f", $NF / 1024 }' "$1"; }
# CPU time (user + system): the steadier figure when the machine is busy.
cpu() { awk '/User time|System time/ { s += $NF } END { printf "%.2f", s }' "$1"; }
declare -A t m c
for n in "$small" "$large"; do
  /usr/bin/time -v -o "$work/time-$n" "$cli" render "$work/block.docx" -o "$work/out-$n.docx" --force \
    -d "P=sqlite:$work/people-$n.db#SELECT id, name, city, born FROM people ORDER BY id" >/dev/null
  t[$n]=$(num "$work/time-$n")
  m[$n]=$(mem "$work/time-$n")
  c[$n]=$(cpu "$work/time-$n")
done
per() { echo "scale=3; $1 * 1000 / $2" | bc -l; }
printf '%-36s %10s %10s %7s\n' "repeated block, whole render" "$small" "$large" "ratio"
printf '%-36s %10s %10s %7s\n' "seconds" "${t[$small]}" "${t[$large]}" "$(echo "scale=1; ${t[$large]} / ${t[$small]}" | bc -l)"
printf '%-36s %10s %10s\n' "ms per record" "$(per "${t[$small]}" "$small")" "$(per "${t[$large]}" "$large")"
printf '%-36s %10s %10s\n' "CPU ms per record" "$(per "${c[$small]}" "$small")" "$(per "${c[$large]}" "$large")"
printf '%-36s %10s %10s\n' "peak memory, MiB" "${m[$small]}" "${m[$large]}"
