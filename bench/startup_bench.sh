#!/usr/bin/env bash
# How fast short commands start: the median wall time of 20 whole processes (and the largest peak
# RSS among them) of `kestrane --version`, a one-page render to .docx and a ten-page one. Start-up
# is what a one-page render is made of: the shared libraries loaded and the process started once
# or twice. Quote figures taken when `uptime` shows a load under 2; the script prints the load.
# Usage: bench/startup_bench.sh [KESTRANE]   (default: build/kestrane)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cli=${1:-$root/build/kestrane}
bench_program "$cli"
bench_work
runs=20

# Runs the command `runs` times; prints the median and the fastest wall time in milliseconds and
# the largest peak RSS (GNU time, in a run of its own so that its start does not count).
measure() {
  local label=$1; shift
  local times=()
  "$@" >/dev/null 2>&1  # once to warm the page cache
  for _ in $(seq "$runs"); do
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local end=$EPOCHREALTIME
    times+=("$(echo "($end - $start) * 1000" | bc -l)")
  done
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1
  printf '%s\n' "${times[@]}" | sort -g >"$work/sorted"
  local median fastest
  median=$(awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}' "$work/sorted")
  fastest=$(head -1 "$work/sorted")
  printf '%-28s median %7.2f ms  fastest %7.2f ms  peak %6d KiB\n' "$label" "$median" "$fastest" \
    "$(cat "$work/peak")"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $(ldd "$cli" | wc -l) shared objects"
measure "--version" "$cli" --version
for pages in 1 10; do
  : >"$work/t$pages.txt"
  for _ in $(seq $((pages * 40))); do
    echo "Dear <#NAME>, line of a letter of about sixty characters." >>"$work/t$pages.txt"
  done
  "$cli" convert "$work/t$pages.txt" "$work/t$pages.docx" --force >/dev/null
  measure "render, $pages page(s)" "$cli" render "$work/t$pages.docx" -p NAME=Ann \
    -o "$work/r.docx" --force
done
