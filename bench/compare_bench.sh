#!/usr/bin/env bash
# Two builds of the kestrane command side by side on the reports the speed bars name: the tag
# report (N paragraphs of 10 custom tags out of 1,000 names, from a --params file) and the table
# report (a six-column dataset table of N records from SQLite), at 10,000 and 100,000, each run
# pinned to one core (taskset) and the two builds alternating, RUNS times (default 5). Prints the
# median CPU time (user + system) and the peak memory of each build, and the ratio of the second
# to the first: the cost of a change, whole processes measured.
# Usage: bench/compare_bench.sh BEFORE_KESTRANE AFTER_KESTRANE   (RUNS=n, CORE=c to change them)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
before=${1:?the kestrane program before the change}
after=${2:?the kestrane program after it}
runs=${RUNS:-5}
core=${CORE:-1}
KESTRANE_CLI=$after bench_setup
peers="$root/bench/peers"

# The median of numbers, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command pinned to the core; appends "cpu-seconds peak-KiB" to the file named first.
measure() {
  local out=$1
  shift
  taskset -c "$core" /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null 2>&1
  read -r user sys kib <"$work/time"
  echo "$(echo "$user + $sys" | bc -l) $kib" >>"$out"
}

report() {  # LABEL
  local label=$1 b a bm am
  b=$(cut -d' ' -f1 "$work/before" | median)
  a=$(cut -d' ' -f1 "$work/after" | median)
  bm=$(cut -d' ' -f2 "$work/before" | sort -n | tail -1)
  am=$(cut -d' ' -f2 "$work/after" | sort -n | tail -1)
  awk -v l="$label" -v b="$b" -v a="$a" -v bm="$bm" -v am="$am" 'BEGIN {
    printf "%-28s before %7.3f s %6.0f MiB   after %7.3f s %6.0f MiB   after/before %.3f\n",
      l, b, bm / 1024, a, am / 1024, a / b }'
}

# Times one report with each build, alternating, and prints the two side by side.
compare() {  # LABEL ARGUMENTS...
  local label=$1
  shift
  rm -f "$work/before" "$work/after"
  for ((r = 0; r < runs; r++)); do
    measure "$work/before" "$before" render "$@"
    measure "$work/after" "$after" render "$@"
  done
  report "$label"
}

for n in 10000 100000; do
  /usr/bin/python3 "$peers/make_templates.py" "$work" "$n" >/dev/null
  compare "tags, $n paragraphs" "$work/tags-$n.docx" -o "$work/out.docx" --params "$work/values.params" --force
  dir="$work/table-$n"
  /usr/bin/python3 "$peers/table_inputs.py" "$dir" "$n" >/dev/null
  compare "table, $n rows" "$dir/table.docx" -o "$dir/out.docx" -p TITLE=2024 -p CLIENT=ACME --force \
    -d "ROWS=sqlite:$dir/rows.sqlite#SELECT id, name, city, day, amount, note FROM rows ORDER BY id"
done
