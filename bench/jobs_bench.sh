#!/usr/bin/env bash
# Jobs against renders on `kestrane serve --workers 4` (pinned to four cores, the load on others):
# the one-page letter rendered as .docx through POST /render and as jobs (POST /jobs, then the
# report fetched with ?wait), at concurrency 4, at two sizes 10x apart (SMALL/LARGE, default
# 1000/10000), every answer checked, in ROUNDS (3) alternating rounds. Prints the rate, median and
# 99th-percentile latency of each run and the server's peak memory (GNU time), then the median
# rates and the jobs' over the renders'.
# Usage: bench/jobs_bench.sh [BUILD_DIR]   (a Release build, default build-bench)
#        KESTRANE_CLI=path/to/kestrane bench/jobs_bench.sh
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
small=${SMALL:-1000}
large=${LARGE:-10000}
server_cores=${SERVER_CORES:-0-3}
load_cores=${LOAD_CORES:-4-7}
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/letter.docx" <<'PY'
import sys
import docx
d = docx.Document()
d.add_heading("Invoice <#NUMBER>", 0)
d.add_paragraph("Date: <#DATE>")
d.add_paragraph("Bill to: <#CUSTOMER>, <#ADDRESS>")
d.add_paragraph("Total due: <#TOTAL> EUR, payable within 30 days to <#CUSTOMER>'s account manager.")
d.save(sys.argv[1])
PY

# One server per run, so that each peak is that run's: prints its JSON line and peak MiB.
run() {  # COUNT JOBS(0|1)
  taskset -c "$server_cores" /usr/bin/time -f "%M" -o "$work/time" "$cli" serve --listen 127.0.0.1:0 \
    --templates "$work" --workers 4 >"$work/serve.out" 2>"$work/serve.err" &
  server=$!
  for _ in $(seq 100); do grep -q "serving on" "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
  local port
  port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.out")
  # The load from processes, not threads: one interpreter could not send as fast as the server answers.
  local load=(env KESTRANE_LOAD_PROCESSES=1 taskset -c "$load_cores" /usr/bin/python3 "$root/bench/serve_load.py" "$port" "$work/letter.docx")
  KESTRANE_LOAD_STORED=letter.docx KESTRANE_LOAD_JOBS=$2 "${load[@]}" 400 4 docx >/dev/null  # warm-up: the workers, their engines and templates
  local line
  line=$(KESTRANE_LOAD_STORED=letter.docx KESTRANE_LOAD_JOBS=$2 "${load[@]}" "$1" 4 docx)
  # The server is GNU time's child: it ends, and time writes its peak.
  kill -TERM "$(ps --ppid "$server" -o pid= | head -n 1 | tr -d ' ')" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
  echo "$line $(cat "$work/time" | tail -n 1)"
}

rate() { /usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["rps"])' "$1"; }
median() { tr ' ' '\n' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
rounds=${ROUNDS:-3}
for n in "$small" "$large"; do
  echo "$n one-page .docx at concurrency 4, --workers 4 ($rounds rounds, each on a fresh server, alternating):"
  render_rates="" job_rates=""
  for _ in $(seq "$rounds"); do
    renders=$(run "$n" 0)
    jobs=$(run "$n" 1)
    echo "  /render: ${renders% *}  server peak $(echo "$renders" | awk '{print int($NF / 1024)}') MiB"
    echo "  /jobs:   ${jobs% *}  server peak $(echo "$jobs" | awk '{print int($NF / 1024)}') MiB"
    render_rates="$render_rates $(rate "${renders% *}")"
    job_rates="$job_rates $(rate "${jobs% *}")"
  done
  r=$(echo $render_rates | median)
  j=$(echo $job_rates | median)
  echo "  median rates: /render $r/s, /jobs $j/s; jobs / renders: $(echo "$j / $r" | bc -l | cut -c1-5)"
done
