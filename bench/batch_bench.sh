#!/usr/bin/env bash
# Mass generation: one-page account statements from SQLite (batch_inputs.py), made by
#   - `kestrane batch` in one process (--jobs 1) and in two worker processes (--jobs 2), as .docx,
#   - `kestrane batch` as PDF (through its one resident converter),
#   - docxtemplater in one node process, from the same statements as JSON (its best case),
#   - one `kestrane render` process per record,
# each at two sizes 10x apart. Prints the wall time, reports per second and peak memory (GNU
# time's max RSS: of the largest process for --jobs 2) of each whole run, and Kestrane's rate over
# docxtemplater's. Sizes: SMALL/LARGE (default 1000/10000) for .docx, PDF_SMALL/PDF_LARGE
# (default 100/1000) for PDF, RENDER_SMALL/RENDER_LARGE (default 100/1000) for a process per record;
# a size set empty skips that run.
# Usage: bench/batch_bench.sh [BUILD_DIR]   (configures BUILD_DIR as a Release build)
#        KESTRANE=path/to/kestrane bench/batch_bench.sh   (times that command, builds nothing)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
peers="$root/bench/peers"
command -v npm >/dev/null || { echo "npm is needed for the peer (apt-get install npm)" >&2; exit 1; }
(cd "$peers" && npm install --no-audit --no-fund --silent >/dev/null)
BENCH_DIR=${BENCH_DIR:-/var/tmp} bench_setup "${1:-}"

each="C=sqlite:$work/in/statements.db#SELECT * FROM customers ORDER BY id"
lines="L=sqlite:$work/in/statements.db#SELECT day, text, amount FROM lines WHERE customer_id = :ID ORDER BY day"

# Runs a command under GNU time; prints "SECONDS MIB".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  read -r s kb <"$work/time"
  echo "$s $((kb / 1024))"
}

row() {  # NAME RECORDS SECONDS MIB
  printf '%-34s %8d %9.2f %10.1f %8d\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)" "$4"
}

printf '%-34s %8s %9s %10s %8s\n' "" records seconds "reports/s" "MiB"
declare -A rate
for n in ${SMALL-1000} ${LARGE-10000}; do
  rm -rf "$work/in" && python3 "$root/bench/batch_inputs.py" "$work/in" "$n"
  for j in 1 2; do
    rm -rf "$work/out"
    read -r s m < <(measure "$cli" batch "$work/in/statement.docx" --each "$each" -d "$lines" --master L=C \
      -o "$work/out/{ID}.docx" --jobs "$j")
    [ "$(ls "$work/out" | grep -c docx)" = "$n" ] || { echo "not every report was made" >&2; exit 1; }
    row "kestrane batch .docx --jobs $j" "$n" "$s" "$m"
    rate[k$j-$n]=$(echo "$n / $s" | bc -l)
  done
  rm -rf "$work/peer"
  read -r s m < <(measure node "$peers/batch-render.js" "$work/in/statement-peer.docx" "$work/in/statements.json" \
    "$work/peer")
  row "docxtemplater, one node process" "$n" "$s" "$m"
  rate[p-$n]=$(echo "$n / $s" | bc -l)
  printf '%-34s %s\n' "" "$(awk -v a="${rate[k1-$n]}" -v b="${rate[k2-$n]}" -v p="${rate[p-$n]}" \
    'BEGIN { printf "kestrane over docxtemplater: %.1fx (--jobs 1), %.1fx (--jobs 2)", a / p, b / p }')"
done

for n in ${RENDER_SMALL-100} ${RENDER_LARGE-1000}; do
  rm -rf "$work/in" "$work/out" && python3 "$root/bench/batch_inputs.py" "$work/in" "$n" && mkdir -p "$work/out"
  cat >"$work/one-by-one.sh" <<SCRIPT
for ((i = 1; i <= $n; i++)); do
  "$cli" render "$work/in/statement.docx" -o "$work/out/\$i.docx" \
    -d "C=sqlite:$work/in/statements.db#SELECT * FROM customers WHERE id = \$i" -d "$lines" --master L=C
done
SCRIPT
  read -r s m < <(measure bash "$work/one-by-one.sh")
  row "kestrane render, a process each" "$n" "$s" "$m"
done

for n in ${PDF_SMALL-100} ${PDF_LARGE-1000}; do
  rm -rf "$work/in" "$work/out" && python3 "$root/bench/batch_inputs.py" "$work/in" "$n"
  read -r s m < <(measure "$cli" batch "$work/in/statement.docx" --each "$each" -d "$lines" --master L=C \
    -o "$work/out/{ID}.pdf" --jobs 2)
  [ "$(ls "$work/out" | grep -c pdf)" = "$n" ] || { echo "not every PDF was made" >&2; exit 1; }
  row "kestrane batch PDF" "$n" "$s" "$m"
done
echo "(MiB: GNU time's max RSS, of the largest single process; the PDF runs include LibreOffice's converter)"
