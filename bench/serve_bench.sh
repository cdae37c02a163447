#!/usr/bin/env bash
# `kestrane serve` under load, on loopback only and bounded in count and time: a one-page invoice
# stored on the server (three parameters and a five-record dataset table from the request's JSON)
# rendered as .docx 1,000 and then 4,000 more times at concurrency 4, every answer checked; requests
# per second, median and 99th-percentile latency, the memory of the server and its workers after
# 1,000 and after 5,000 and the server's peak (GNU time). Then PDF from the warm server (one request
# at a time, every PDF opened by pdfinfo) beside `soffice --convert-to pdf` of the same report.
# Usage: bench/serve_bench.sh [BUILD_DIR]   (default: build; the kestrane program is built there)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build}
[ -d "$build" ] || "$root/scripts/build.sh" "$build"
cmake --build "$build" -j2 --target kestrane_cli >/dev/null
bench_work
server=""
bench_at_exit '[ -z "$server" ] || kill "$server" 2>/dev/null; wait 2>/dev/null'

/usr/bin/python3 - "$work/invoice.docx" <<'PY'
import sys
import docx
d = docx.Document()
d.add_heading("Invoice <#NUMBER>", 0)
d.add_paragraph("Date: <#DATE>")
d.add_paragraph("Bill to: <#CUSTOMER>, <#ADDRESS>")
t = d.add_table(rows=1, cols=3)
for cell, text in zip(t.rows[0].cells, ["Item", "Quantity", "Amount"]):
    cell.text = text
for item, qty, amount in [("Tea, green", 3, "12.00"), ("Cups", 6, "30.00"), ("Pot", 1, "45.00")]:
    row = t.add_row().cells
    row[0].text, row[1].text, row[2].text = item, str(qty), amount
d.add_paragraph("Total due: <#TOTAL> EUR, payable within 30 days to <#CUSTOMER>'s account manager.")
lines = d.add_table(rows=4, cols=3)
for row, texts in zip(lines.rows, [["Item", "Qty", "Amount"], ["<#TABLE:L>", "", ""],
                                   ["ITEM", "QTY", "AMOUNT:#,##0.00"], ["Total", "", ""]]):
    for cell, text in zip(row.cells, texts):
        cell.text = text
d.save(sys.argv[1])
PY

/usr/bin/time -v "$build/kestrane" serve --listen 127.0.0.1:0 --templates "$work" --workers 2 \
  >"$work/serve.out" 2>"$work/time.txt" &
timer=$!
for _ in $(seq 100); do grep -q "serving on" "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.out")
server=$(ps --ppid "$timer" -o pid= | tr -d ' ')
rss() { awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$server/status"; }
# The server and its render workers together.
rss_all() {
  local total=0 p
  for p in $server $(ps --ppid "$server" -o pid=,comm= | awk '$2 == "kestrane" || $2 == "kestrane-server" {print $1}'); do
    total=$((total + $(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$p/status")))
  done
  echo "$total"
}
load() { timeout 900 /usr/bin/python3 "$root/bench/serve_load.py" "$port" "$work/invoice.docx" "$@"; }

export KESTRANE_LOAD_STORED=invoice.docx KESTRANE_LOAD_RECORDS=5
load 20 4 docx >/dev/null  # warm-up
before=$(rss_all)
echo "docx, 1000 requests at concurrency 4:  $(load 1000 4 docx)"
at1000=$(rss_all)
echo "docx, 4000 requests at concurrency 4:  $(load 4000 4 docx)"
at5000=$(rss_all)
echo "server and workers memory: ${before} MiB warm, ${at1000} MiB after 1,000, ${at5000} MiB after 5,000"
unset KESTRANE_LOAD_STORED KESTRANE_LOAD_RECORDS

if command -v soffice >/dev/null; then
  # The converter starts with the server; the first PDFs wait for it.
  for _ in $(seq 600); do curl -s "http://127.0.0.1:$port/health" | grep -q '"pdf":"ready"' && break; sleep 0.5; done
  load 2 1 pdf >/dev/null
  mkdir "$work/pdf"
  echo "pdf, 20 requests one at a time:       $(load 20 1 pdf "$work/pdf")"
  bad=0
  for f in "$work"/pdf/*.pdf; do pdfinfo "$f" >/dev/null 2>&1 || bad=$((bad + 1)); done
  echo "PDFs that poppler cannot open: $bad of $(ls "$work"/pdf/*.pdf | wc -l)"
  converter=$(ps --ppid "$server" -o pid=,comm= | awk '/kestrane-conv/ {print $1}')
  [ -n "$converter" ] && echo "converter memory: $(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$converter/status") MiB"

  curl -s -F template=@"$work/invoice.docx" -F 'params={"CUSTOMER":"Ada"}' \
    "http://127.0.0.1:$port/render" -o "$work/report.docx"
  profile="file://$work/lo-profile"
  convert() { soffice --headless --norestore -env:UserInstallation="$profile" --convert-to pdf --outdir "$work/lo" "$work/report.docx" >/dev/null 2>&1; }
  convert  # the first run makes the profile
  start=$(date +%s.%N); convert; end=$(date +%s.%N)
  echo "soffice --convert-to pdf, same report (profile made): $(echo "($end - $start) * 1000" | bc -l | cut -d. -f1) ms"
fi

kill -TERM "$server"
wait "$timer" || true
server=""
echo "server peak memory (GNU time): $(awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print int($2 / 1024)}' "$work/time.txt") MiB"
