#!/usr/bin/env bash
# Whole-process figures of the kestrane command (GNU time: wall and CPU seconds, peak memory), each
# at two sizes ten times apart:
#  - render of a 1-page and a 10-page template to .docx: wall time should be about the CPU time
#    (the exit waits for no background deletion);
#  - `kestrane data` over CSV and JSON files of 10,000 and 100,000 columns: time should grow about
#    tenfold, not a hundredfold.
# Usage: bench/cli_bench.sh [BUILD_DIR]   (default: build; the kestrane binary must be built there)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cli=${1:-$root/build}/kestrane
bench_program "$cli"
bench_work

# Runs the command `runs` times; prints mean wall, mean user+system, and the largest peak RSS.
measure() {
  local label=$1 runs=$2; shift 2
  local wall=0 cpu=0 peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1
    read -r e u s m <"$work/time"
    wall=$(echo "$wall + $e" | bc -l); cpu=$(echo "$cpu + $u + $s" | bc -l)
    [ "$m" -gt "$peak" ] && peak=$m
  done
  printf '%-34s wall %6.3f s  cpu %6.3f s  peak %6d KiB\n' "$label" \
    "$(echo "$wall / $runs" | bc -l)" "$(echo "$cpu / $runs" | bc -l)" "$peak"
}

for pages in 1 10; do
  : >"$work/t$pages.txt"
  for _ in $(seq $((pages * 40))); do echo "Dear <#NAME>, line of a letter of about sixty characters." >>"$work/t$pages.txt"; done
  "$cli" convert "$work/t$pages.txt" "$work/t$pages.docx" --force
  measure "render, $pages page(s)" 10 "$cli" render "$work/t$pages.docx" -p NAME=Ann -o "$work/r.docx" --force
done

for columns in 10000 100000; do
  python3 - "$work" "$columns" <<'PY'
import json, sys
folder, n = sys.argv[1], int(sys.argv[2])
names = [f"c{i}" for i in range(n)]
with open(f"{folder}/w.csv", "w") as f:
    f.write(",".join(names) + "\n" + ",".join(str(i) for i in range(n)) + "\n")
with open(f"{folder}/w.json", "w") as f:
    json.dump([{k: i for i, k in enumerate(names)}], f)
PY
  measure "data csv, $columns columns" 1 "$cli" data --limit 1 "csv:$work/w.csv"
  measure "data json, $columns columns" 1 "$cli" data --limit 1 "json:$work/w.json"
done
