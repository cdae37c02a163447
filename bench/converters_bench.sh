#!/usr/bin/env bash
# PDF on several cores: `kestrane serve --workers 4` with --converters 1 and then 4, a one-page
# letter rendered as PDF at concurrency 4, COUNT and then 10 x COUNT requests (every answer a PDF),
# after a warm-up that has every converter started. PDFs per second and median latency for each,
# each converter's memory (resident now and at its peak) and the server's peak (GNU time). The
# server runs pinned to CPUS (taskset), the load beside it.
# Usage: bench/converters_bench.sh [BUILD_DIR]   (COUNT=100 CPUS=0-7 by default)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
count=${COUNT:-100}
cpus=${CPUS:-0-7}
server=""
stop_server() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  server=""
}
trap 'stop_server; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/letter.docx" <<'PY'
import sys
import docx
d = docx.Document()
d.add_paragraph("<#CUSTOMER>\n<#ADDRESS>")
d.add_paragraph("<#DATE>")
d.add_heading("Your order <#NUMBER>", 1)
d.add_paragraph("Dear <#CUSTOMER>,")
d.add_paragraph("Thank you for your order. We have sent it today; the invoice of <#TOTAL> EUR follows "
                "by post. Should anything be missing, write to us within thirty days and we will send it "
                "at our cost.")
d.add_paragraph("Kind regards,\nThe Kestrane tea shop")
d.save(sys.argv[1])
PY

for converters in 1 4; do
  taskset -c "$cpus" /usr/bin/time -v "$cli" serve --listen 127.0.0.1:0 --workers 4 --converters "$converters" \
    >"$work/serve.out" 2>"$work/time.txt" &
  timer=$!
  for _ in $(seq 100); do grep -q "serving on" "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.out")
  server=$(ps --ppid "$timer" -o pid= | tr -d ' ')
  load() { timeout 900 /usr/bin/python3 "$root/bench/serve_load.py" "$port" "$work/letter.docx" "$@"; }
  # Warm: every converter started and past its first document.
  load $((converters * 8)) "$converters" pdf >/dev/null
  for n in "$count" $((count * 10)); do
    echo "converters=$converters pdfs=$n concurrency=4 $(load "$n" 4 pdf)"
  done
  pids=$(curl -s "http://127.0.0.1:$port/health" | sed -n 's/.*"converterPids":\[\([0-9,]*\)\].*/\1/p' | tr ',' ' ')
  for p in $pids; do
    [ "$p" -gt 0 ] || continue
    echo "  converter $p: $(awk '/VmRSS/ {r=int($2/1024)} /VmHWM/ {h=int($2/1024)} END {print r " MB resident, peak " h " MB"}' "/proc/$p/status")"
  done
  stop_server
  echo "  server peak: $(awk -F': ' '/Maximum resident/ {print int($2/1024) " MB"}' "$work/time.txt")"
done
