#!/usr/bin/env bash
# The Python module beside docxtpl (Debian's python3-docxtpl) on the same table report: a bold title
# with two values and a six-column table of 10,000 and 100,000 records, both processes loading the
# records from the same JSON file into a list of dicts. One paired run per size, each a whole
# process under GNU time: wall time, CPU time and peak memory. Then `import kestrane` plus one
# one-page render in a fresh interpreter (whole process, best and median of 5), and one engine
# rendering on 1 and 2 threads.
# Usage: bench/python_bench.sh [BUILD_DIR]   (default: build; the module is BUILD_DIR/python)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build=${1:-$root/build}
here="$root/bench/python"
py=/usr/bin/python3
[ -f "$build/python/kestrane.pyi" ] || cmake --build "$build" -j2 --target kestrane_python -- -s
"$root/scripts/install-deps.sh" bench
export PYTHONPATH="$build/python"
bench_work
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"

measure() {  # command...: prints "wall-seconds cpu-seconds peak-KiB"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
  read -r secs user sys kib <"$work/time"
  echo "$secs $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $kib"
}

for n in 10000 100000; do
  dir="$work/$n"
  $py "$here/table_inputs.py" "$dir" "$n"
  read -r ks kc km < <(measure $py "$here/kestrane_table.py" "$dir/table.docx" "$dir/rows-$n.json" "$dir/kestrane.docx")
  read -r ds dc dm < <(measure $py "$here/docxtpl_table.py" "$dir/table-docxtpl.docx" "$dir/rows-$n.json" "$dir/docxtpl.docx")
  # Both reports hold every record.
  $py - "$dir/kestrane.docx" "$dir/docxtpl.docx" "$n" <<'PY'
import sys, docx
for path in sys.argv[1:3]:
    rows = len(docx.Document(path).tables[0].rows)
    assert rows == int(sys.argv[3]) + 1, f"{path}: {rows} rows"
PY
  awk -v n="$n" -v ks="$ks" -v kc="$kc" -v km="$km" -v ds="$ds" -v dc="$dc" -v dm="$dm" 'BEGIN {
    printf "%6d records: kestrane %.2f s (cpu %.2f s), %.0f MiB; docxtpl %.2f s (cpu %.2f s), %.0f MiB\n",
      n, ks, kc, km / 1024, ds, dc, dm / 1024
    printf "               kestrane %.1fx as fast (wall), %.1fx (cpu), with %.2fx the peak memory\n",
      ds / ks, dc / kc, km / dm }'
done

dir="$work/10000"
times=()
for _ in 1 2 3 4 5; do
  read -r s _ kib < <(measure $py "$here/kestrane_page.py" "$dir/page.docx" "$dir/page-out.docx")
  times+=("$s")
done
sorted=$(printf "%s\n" "${times[@]}" | sort -n)
echo "import kestrane + a one-page render, whole fresh process: best $(echo "$sorted" | head -1) s," \
  "median $(echo "$sorted" | sed -n 3p) s, $((kib / 1024)) MiB"
$py -X importtime -c "import kestrane" 2>&1 | tail -1 | awk -F'|' '{ printf "import kestrane alone: %.1f ms\n", $2 / 1000 }'
$py "$here/threads.py" "$dir/table.docx" "$dir/rows-10000.json" 8
