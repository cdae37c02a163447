#!/usr/bin/env bash
# Nested JSON records against the same data as two flat datasets joined with --master, through the
# whole `kestrane render` process: N customers, each with 10 orders, a block per customer holding
# a block per order. The nested document is the one users of other template tools keep ({"C":
# [{"NAME": …, "ORDERS": [{"NO": …, "ITEM": …}, …]}, …]}); the flat one gives customers ID, NAME
# and orders ID, NO, ITEM. Prints for each the fastest of ROUNDS runs (3 by default): seconds wall
# and CPU, milliseconds per customer, peak memory, and the ratio nested / flat.
# Usage: bench/nested_json_bench.sh [BUILD_DIR]   (N=10000 by default; KESTRANE_CLI=path runs
# that command instead of building one)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
n=${N:-10000}
rounds=${ROUNDS:-3}

/usr/bin/python3 - "$work" "$n" <<'PY'
import json, sys, zipfile
work, n = sys.argv[1], int(sys.argv[2])
customers = [{"ID": c, "NAME": f"Customer {c}", "ADDRESS": {"CITY": f"City {c % 97}"},
              "ORDERS": [{"NO": c * 10 + o, "ITEM": f"Item {o}"} for o in range(10)]} for c in range(n)]
json.dump(customers, open(f"{work}/nested.json", "w"))
json.dump([{"ID": c["ID"], "NAME": c["NAME"], "ADDRESS.CITY": c["ADDRESS"]["CITY"]} for c in customers],
          open(f"{work}/customers.json", "w"))
json.dump([{"ID": c["ID"], **o} for c in customers for o in c["ORDERS"]], open(f"{work}/orders.json", "w"))
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
def p(text):
    return f'<w:p><w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'
def doc(name, c, o):
    body = (p(f"&lt;#REPEAT:{c}&gt;&lt;#{c}.NAME&gt; of &lt;#{c}.ADDRESS.CITY&gt;") +
            p(f"&lt;#REPEAT:{o}&gt;order &lt;#{o}.NO&gt;: &lt;#{o}.ITEM&gt;") +
            p(f"&lt;#/REPEAT:{o}&gt;&lt;#/REPEAT:{c}&gt;end"))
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
                   f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document {W}><w:body>{body}<w:sectPr/></w:body></w:document>')
doc("nested", "C", "C.ORDERS")
doc("flat", "C", "O")
PY

num() { awk '/Elapsed \(wall clock\)/ { n = split($NF, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; printf "%.2f", s }' "$1"; }
cpu() { awk '/User time|System time/ { s += $NF } END { printf "%.2f", s }' "$1"; }
peak() { awk '/Maximum resident set size/ { printf "%d", $NF / 1024 }' "$1"; }
declare -A t c m
for ((round = 0; round < rounds; round++)); do
  for kind in nested flat; do
    if [ "$kind" = nested ]; then
      args=(-d "C=json:$work/nested.json")
    else
      args=(-d "C=json:$work/customers.json" -d "O=json:$work/orders.json" --master O=C)
    fi
    /usr/bin/time -v -o "$work/time-$kind" "$cli" render "$work/$kind.docx" -o "$work/out-$kind.txt" --force \
      "${args[@]}" >/dev/null
    wall=$(num "$work/time-$kind")
    used=$(cpu "$work/time-$kind")
    if [ -z "${t[$kind]:-}" ] || [ "$(echo "$wall < ${t[$kind]}" | bc -l)" = 1 ]; then t[$kind]=$wall; fi
    if [ -z "${c[$kind]:-}" ] || [ "$(echo "$used < ${c[$kind]}" | bc -l)" = 1 ]; then c[$kind]=$used; fi
    m[$kind]=$(peak "$work/time-$kind")
  done
done
cmp -s "$work/out-nested.txt" "$work/out-flat.txt" || echo "warning: the two reports differ" >&2
for kind in nested flat; do
  printf '%-6s %6d customers x 10 orders: %7.2f s wall (%.3f ms/customer), %7.2f s CPU (%.3f ms/customer), peak %d MiB\n' \
    "$kind" "$n" "${t[$kind]}" "$(echo "${t[$kind]} * 1000 / $n" | bc -l)" "${c[$kind]}" \
    "$(echo "${c[$kind]} * 1000 / $n" | bc -l)" "${m[$kind]}"
done
printf 'nested / flat: %.2f wall, %.2f CPU\n' "$(echo "${t[nested]} / ${t[flat]}" | bc -l)" "$(echo "${c[nested]} / ${c[flat]}" | bc -l)"
