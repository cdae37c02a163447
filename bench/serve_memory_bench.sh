#!/usr/bin/env bash
# What the server keeps after large requests: `kestrane serve` with two workers, the server
# process's memory (VmRSS) at start, then after five renders of a table from N JSON records in the
# request (1,000,000 by default; run it at two sizes to see the shape) and 100 small renders after
# them. The workers' memory is shown beside it. Loopback only; every answer is checked.
# Usage: bench/serve_memory_bench.sh [BUILD_DIR] [RECORDS]   (default: build, 1000000)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build}
records=${2:-1000000}
[ -d "$build" ] || "$root/scripts/build.sh" "$build"
cmake --build "$build" -j2 --target kestrane_cli kestrane_server_cli >/dev/null
bench_work
server=""
bench_at_exit '[ -z "$server" ] || kill "$server" 2>/dev/null; wait 2>/dev/null'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work" "$records" <<'PY'
import json, sys
import docx
work, n = sys.argv[1], int(sys.argv[2])
d = docx.Document()
d.add_paragraph("Orders for <#CUSTOMER>")
t = d.add_table(rows=3, cols=3)
for row, texts in zip(t.rows, [["Item", "Qty", "Amount"], ["<#TABLE:L>", "", ""], ["ITEM", "QTY", "AMOUNT"]]):
    for cell, text in zip(row.cells, texts):
        cell.text = text
d.save(f"{work}/big.docx")
with open(f"{work}/big.json", "w") as f:
    json.dump({"L": [{"ITEM": f"item {i}", "QTY": i % 17, "AMOUNT": i * 0.25} for i in range(n)]}, f)
with open(f"{work}/small.json", "w") as f:
    json.dump({"L": [{"ITEM": "tea", "QTY": 1, "AMOUNT": 2.5}]}, f)
PY

"$build/kestrane" serve --listen 127.0.0.1:0 --workers 2 --max-request 1024 --timeout 600 \
  >"$work/serve.out" 2>&1 &
launcher=$!
for _ in $(seq 100); do grep -q "serving on" "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.out")
# `kestrane serve` runs the server program in its own process (exec), so the pid is the launcher's.
server=$launcher
mib() { awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$1/status"; }
workers() {
  local total=0 p
  for p in $(ps --ppid "$server" -o pid=,comm= | awk '$2 ~ /kestrane/ && $2 !~ /conv/ {print $1}'); do
    total=$((total + $(mib "$p")))
  done
  echo "$total"
}
render() {  # DATA-FILE: one render, the answer checked
  local code
  code=$(curl -s -o "$work/out.docx" -w '%{http_code}' -F template=@"$work/big.docx" \
    -F 'params={"CUSTOMER":"Ada"}' -F data=@"$1" "http://127.0.0.1:$port/render")
  [ "$code" = 200 ] || { echo "render answered $code: $(head -c 300 "$work/out.docx")" >&2; exit 1; }
}

render "$work/small.json"
start=$(mib "$server")
startWorkers=$(workers)
printf "%d records, %d MiB of JSON per request\n" "$records" $(($(stat -c %s "$work/big.json") / 1048576))
t0=$(date +%s.%N)
for _ in 1 2 3 4 5; do render "$work/big.json"; done
t1=$(date +%s.%N)
afterBig=$(mib "$server")
for _ in $(seq 100); do render "$work/small.json"; done
end=$(mib "$server")
echo "five large renders: $(echo "$t1 - $t0" | bc -l | cut -c1-5) s"
echo "server process RSS: ${start} MiB at start, ${afterBig} MiB after the large renders, ${end} MiB after 100 small ones (grew $((end - start)) MiB)"
echo "workers RSS together: ${startWorkers} MiB at start, $(workers) MiB at the end"
