#!/usr/bin/env bash
# CSV at width and length, whole processes (GNU time: wall and CPU seconds, peak memory):
#  - `kestrane render` of a one-page template with two field tags of a CSV dataset of 10,000,
#    100,000 and 1,000,000 columns (one record): time should grow about tenfold per step;
#  - one line of 20 MiB and of 200 MiB: read within a --max-line of 512 MiB, and refused by the
#    default of 64 MiB, where memory stays near the limit however long the line is.
# Usage: bench/csv_bench.sh [KESTRANE]   (default: build/kestrane)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cli=${1:-$root/build/kestrane}
bench_program "$cli"
bench_work

# Runs the command once; prints wall and CPU seconds, peak RSS and the exit status.
measure() {
  local label=$1; shift
  local status=0
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || status=$?
  read -r e u s m < <(tail -1 "$work/time")
  printf '%-36s wall %7.2f s  cpu %7.2f s  peak %8d KiB  status %d\n' "$label" "$e" \
    "$(echo "$u + $s" | bc -l)" "$m" "$status"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for columns in 10000 100000 1000000; do
  python3 - "$work/w.csv" "$columns" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write(",".join(f"c{i}" for i in range(n)) + "\n")
    f.write(",".join(str(i) for i in range(n)) + "\n")
PY
  printf 'First <#W.c1>, last <#W.c%d>.\n' $((columns - 1)) >"$work/t.txt"
  "$cli" convert "$work/t.txt" "$work/t.docx" --force >/dev/null
  measure "render, $columns columns" "$cli" render "$work/t.docx" -d "W=csv:$work/w.csv" \
    -o "$work/r.docx" --force
done

for mib in 20 200; do
  python3 - "$work/long.csv" "$mib" <<'PY'
import sys
path, mib = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write("a,b\n1,")
    f.write("x" * (mib << 20))
    f.write("\n")
PY
  measure "data, one line of $mib MiB, limit 512M" "$cli" data --limit 0 --max-line 512M "csv:$work/long.csv"
  measure "data, one line of $mib MiB, default" "$cli" data --limit 0 "csv:$work/long.csv"
done
