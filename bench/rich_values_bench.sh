#!/usr/bin/env bash
# Formatted values: a dataset table of RECORDS rows whose DESC field holds about 1 KB of HTML
# (paragraphs, bold, italic, a link and a two-item list), rendered with `--html L.DESC`, beside
# the same table with the same values as plain text (no declaration). Whole `kestrane render`
# processes at two sizes 10x apart (SMALL/LARGE, default 1000/10000); prints wall time and peak
# memory (GNU time's max RSS) of each, and the HTML run's ratio to the plain one (the bar is 3x),
# in wall time and in CPU time (user + system), which a busy machine disturbs less. The load
# average is printed first: wall times mean little on a busy machine.
# Usage: bench/rich_values_bench.sh [BUILD_DIR]   (configures BUILD_DIR as a Release build)
#        KESTRANE=path/to/kestrane bench/rich_values_bench.sh   (times that command, builds nothing)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
BENCH_DIR=${BENCH_DIR:-/var/tmp} bench_setup "${1:-}"

python3 - "$work" "${SMALL:-1000}" "${LARGE:-10000}" <<'PY'
import json, sys, zipfile
work, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
def para(t): return '<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % t
cell = lambda t: '<w:tc><w:tcPr><w:tcW w:w="3000" w:type="dxa"/></w:tcPr>%s</w:tc>' % para(t)
body = (para('Products') + '<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid>'
        '<w:gridCol w:w="2000"/><w:gridCol w:w="7000"/></w:tblGrid>'
        '<w:tr>' + cell('&lt;#table:L&gt;') + cell('') + '</w:tr><w:tr>' + cell('NAME') + cell('DESC') + '</w:tr></w:tbl>' + para('end'))
doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/'
       'wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>'
       + body + '<w:sectPr/></w:body></w:document>')
with zipfile.ZipFile(work + '/table.docx', 'w') as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr('word/document.xml', doc)
def html(i):
    text = ('<p>Product <b>%d</b> is made of <i>recycled</i> materials and ships in <u>two</u> days. '
            'It carries the usual warranty; see <a href="https://example.org/p/%d">the product page</a>.</p>' % (i, i))
    text += '<ul><li>Weight: <b>%d g</b></li><li>Colour: <span style="color:#336699">blue</span></li></ul>' % (100 + i % 900)
    while len(text) < 1000:
        text += '<p>More about product %d: lorem ipsum dolor sit amet, <em>consectetur</em> adipiscing elit.</p>' % i
    return text
for n in sizes:
    with open('%s/records-%d.json' % (work, n), 'w') as f:
        json.dump([{'NAME': 'P%d' % i, 'DESC': html(i)} for i in range(n)], f)
PY

measure() {  # prints "SECONDS MIB CPU-SECONDS"
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  read -r s kb user system <"$work/time"
  echo "$s $((kb / 1024)) $(echo "$user + $system" | bc -l)"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %8s %10s %10s %10s %10s %8s %8s %8s\n' records "html KB" "plain s" "plain MiB" "html s" "html MiB" \
  "time x" "cpu x" "mem x"
for n in "${SMALL:-1000}" "${LARGE:-10000}"; do
  data="L=json:$work/records-$n.json"
  read -r ps pm pc < <(measure "$cli" render "$work/table.docx" -o "$work/plain.docx" --force -d "$data")
  read -r hs hm hc < <(measure "$cli" render "$work/table.docx" -o "$work/html.docx" --force -d "$data" --html L.DESC)
  kb=$(( $(stat -c %s "$work/records-$n.json") / 1024 ))
  printf '%-8d %8d %10.2f %10d %10.2f %10d %8.2f %8.2f %8.2f\n' "$n" "$kb" "$ps" "$pm" "$hs" "$hm" \
    "$(echo "$hs / $ps" | bc -l)" "$(echo "$hc / $pc" | bc -l)" "$(echo "$hm / $pm" | bc -l)"
done
