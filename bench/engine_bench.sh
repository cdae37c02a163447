#!/usr/bin/env bash
# The document engine's speed at two sizes, 10x apart: (a) open, edit and save a document of N
# paragraphs, beside python-docx opening and saving the same file in the same run; (b) one
# replace-all of N tags; (c) Selection.Find.Execute + Text put for 10 tags per paragraph (10*N
# pairs, as the processors do); (d) the dataset-table fill of N rows of 6 cells, saved; (e) the same
# table made by Tables.Add, TypeText and MoveRight(wdCell), saved. Prints seconds per size and the
# ratio of the larger to the smaller (linear: about 10), and the peak memory of (d) and (e) at the
# larger size (/usr/bin/time -v).
# Usage: bench/engine_bench.sh [BUILD_DIR]   (configures BUILD_DIR with -DKESTRANE_BENCH=ON)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build-bench}
small=${SMALL:-10000}
large=${LARGE:-100000}
bench_build "$build"
bench=$build/bench/automation_bench
bench_work
num() { sed -E 's/^[a-z-]+ ([0-9.]+).*/\1/'; }
declare -A t mem
for n in "$small" "$large"; do
  "$bench" make "$n" 1 "$work/one-$n.docx"
  "$bench" make "$((n / 10))" 10 "$work/ten-$n.docx"
  t[open-$n]=$("$bench" open-save "$work/one-$n.docx" "$work/out-$n.docx" | num)
  t[replace-$n]=$("$bench" replace-all "$work/one-$n.docx" | num)
  t[findput-$n]=$("$bench" find-put "$work/ten-$n.docx" | num)
  for mode in table-fill table-type; do
    /usr/bin/time -v -o "$work/time-$mode-$n" "$bench" "$mode" "$n" "$work/$mode-$n.docx" >"$work/out-$mode-$n"
    t[$mode-$n]=$(num <"$work/out-$mode-$n")
    mem[$mode-$n]=$(awk '/Maximum resident/ { printf "%.0f", $NF / 1024 }' "$work/time-$mode-$n")
  done
done
py=$(/usr/bin/python3 - "$work/one-$small.docx" "$work/py-$small.docx" <<'PY'
import sys, time
import docx
s = time.perf_counter()
d = docx.Document(sys.argv[1])
d.save(sys.argv[2])
print("%.3f" % (time.perf_counter() - s))
PY
)
ratio() { echo "scale=1; $1 / $2" | bc -l; }
printf '%-44s %10s %10s %7s\n' "operation" "$small" "$large" "ratio"
printf '%-44s %10s %10s %7s\n' "(a) open, edit, save N paragraphs" "${t[open-$small]}" "${t[open-$large]}" "$(ratio "${t[open-$large]}" "${t[open-$small]}")"
printf '%-44s %10s\n' "(a) python-docx open and save, N paragraphs" "$py"
printf '%-44s %10s %10s %7s\n' "(b) replace-all of N tags" "${t[replace-$small]}" "${t[replace-$large]}" "$(ratio "${t[replace-$large]}" "${t[replace-$small]}")"
printf '%-44s %10s %10s %7s\n' "(c) N Find.Execute + Text put pairs" "${t[findput-$small]}" "${t[findput-$large]}" "$(ratio "${t[findput-$large]}" "${t[findput-$small]}")"
printf '%-44s %10s %10s %7s\n' "(d) table filled row by row, N rows, saved" "${t[table-fill-$small]}" "${t[table-fill-$large]}" "$(ratio "${t[table-fill-$large]}" "${t[table-fill-$small]}")"
printf '%-44s %10s %10s %7s\n' "(e) Tables.Add + TypeText + MoveRight, saved" "${t[table-type-$small]}" "${t[table-type-$large]}" "$(ratio "${t[table-type-$large]}" "${t[table-type-$small]}")"
printf '%-44s %10s %10s\n' "(d) peak memory, MiB" "${mem[table-fill-$small]}" "${mem[table-fill-$large]}"
printf '%-44s %10s %10s\n' "(e) peak memory, MiB" "${mem[table-type-$small]}" "${mem[table-type-$large]}"
