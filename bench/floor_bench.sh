#!/usr/bin/env bash
# The kestrane command beside the floor of the same report (bench/floor_bench.cpp: reading and
# inflating the template, fetching the data, the report's XML bytes as they stand, checksums, level-1
# deflate and the zip, as a whole process): the tag report at 10,000 and 100,000 paragraphs and the
# table report at 100,000 and 1,000,000 rows, each run pinned to one core, the two alternating, RUNS
# times (default 5). Prints the median CPU time (user + system) and peak memory of each, and
# kestrane as a multiple of the floor.
# Usage: bench/floor_bench.sh [BUILD_DIR]   (RUNS=n, CORE=c, TAGS="10000 100000", TABLES="100000 1000000")
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"
floor=$(dirname "$cli")/bench/floor_bench
[ -x "$floor" ] || cmake --build "$(dirname "$cli")" --target floor_bench -- -s >/dev/null
runs=${RUNS:-5}
core=${CORE:-1}
peers="$root/bench/peers"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Appends "cpu-seconds peak-KiB" of one pinned run to FILE, to the microsecond (wait4's usage: the
# floor of a small report is a few milliseconds, under GNU time's resolution).
measure() {  # FILE COMMAND...
  local out=$1
  shift
  /usr/bin/python3 -c '
import os, subprocess, sys
child = subprocess.Popen(["taskset", "-c", sys.argv[1]] + sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
sys.exit(status) if status else print(usage.ru_utime + usage.ru_stime, usage.ru_maxrss)' "$core" "$@" >>"$out"
}

# A report's parts, stored uncompressed: the XML bytes the floor takes as they stand.
stored() { /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_STORED) as dst:
    for item in src.infolist():
        dst.writestr(item.filename, src.read(item.filename))
PY
}

compare() {  # LABEL TEMPLATE FLOOR_DATA... -- KESTRANE_ARGUMENTS...
  local label=$1 template=$2 data=()
  shift 2
  while [ "$1" != "--" ]; do data+=("$1"); shift; done
  shift
  "$cli" render "$template" -o "$work/report.docx" --force "$@" >/dev/null
  stored "$work/report.docx" "$work/stored.zip"
  rm -f "$work/k" "$work/f"
  for ((r = 0; r < runs; r++)); do
    measure "$work/f" "$floor" "$template" "$work/stored.zip" "$work/floor.docx" "${data[@]}"
    measure "$work/k" "$cli" render "$template" -o "$work/out.docx" --force "$@"
  done
  local k f km fm
  k=$(cut -d' ' -f1 "$work/k" | median); f=$(cut -d' ' -f1 "$work/f" | median)
  km=$(cut -d' ' -f2 "$work/k" | sort -n | tail -1); fm=$(cut -d' ' -f2 "$work/f" | sort -n | tail -1)
  awk -v l="$label" -v k="$k" -v f="$f" -v km="$km" -v fm="$fm" 'BEGIN {
    printf "%-28s floor %8.4f s %6.0f MiB   kestrane %8.4f s %6.0f MiB   kestrane/floor %.1f\n",
      l, f, fm / 1024, k, km / 1024, (f > 0 ? k / f : 0) }'
}

for n in ${TAGS:-10000 100000}; do
  /usr/bin/python3 "$peers/make_templates.py" "$work" "$n" >/dev/null
  compare "tags, $n paragraphs" "$work/tags-$n.docx" --params "$work/values.params" -- --params "$work/values.params"
done
for n in ${TABLES:-100000 1000000}; do
  dir="$work/table-$n"
  /usr/bin/python3 "$peers/table_inputs.py" "$dir" "$n" >/dev/null
  query="SELECT id, name, city, day, amount, note FROM rows ORDER BY id"
  compare "table, $n rows" "$dir/table.docx" --sqlite "$dir/rows.sqlite" "$query" -- \
    -p TITLE=2024 -p CLIENT=ACME -d "ROWS=sqlite:$dir/rows.sqlite#$query"
done
