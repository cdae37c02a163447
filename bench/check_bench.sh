#!/usr/bin/env bash
# `kestrane check` at two sizes, 10x apart: templates of 10 and 100 pages (450 paragraphs a page)
# holding 1,000 and 10,000 constructs (custom tags, field tags of a CSV dataset, totals,
# conditions, enumerators), checked against the dataset and a parameters file. Prints the whole
# command's wall time, its CPU time (user + system, which other work on the machine does not
# inflate) and peak memory (GNU time's max RSS) for each size, the number of findings,
# and the growth of the time for 10x the template. The bar: under 0.5 s for the larger one.
# Usage: bench/check_bench.sh [BUILD_DIR]   (configures BUILD_DIR as a Release build)
#        KESTRANE=path/to/kestrane bench/check_bench.sh   (times that command, builds nothing)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_setup "${1:-}"

printf 'NAME,CITY,QTY\nAda,Paris,3\n' >"$work/data.csv"
printf 'CUSTOMER=Ada\n' >"$work/params.txt"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

declare -A secs
for pages in 10 100; do
  constructs=$((pages * 100))
  # 450 paragraphs a page; 1 in 9 of the first 180 holds 5 constructs (%N1, a custom tag, a field
  # tag, a total and a condition): 20 paragraphs a page with 100 constructs in all.
  awk -v pages="$pages" 'BEGIN {
    for (p = 0; p < pages; p++)
      for (i = 0; i < 450; i++) {
        if (i % 9 == 0 && i < 180)
          printf "%%N1+. Dear <#CUSTOMER>, %%IF 1%%THENyour order for <#DS.NAME>%%ELSEno order%%ENDIF, total SUM(<#DS.QTY>).\n"
        else
          printf "Page %d line %d: plain text of the letter, without any construct at all.\n", p, i
      }
  }' >"$work/template-$pages.txt"
  "$cli" convert "$work/template-$pages.txt" "$work/template-$pages.docx"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time-$pages" \
    "$cli" check "$work/template-$pages.docx" -d "DS=csv:$work/data.csv" \
    --params "$work/params.txt" >"$work/out-$pages.txt"
  read -r secs[$pages] user sys kb <"$work/time-$pages"
  listed=$(grep -vc ': warning: \|: error: ' "$work/out-$pages.txt" || true)
  problems=$(grep -c ': warning: \|: error: ' "$work/out-$pages.txt" || true)
  printf 'check: %d pages, %d constructs listed, %d problems: %.2f s (%.2f s of CPU), %d MB peak\n' \
    "$pages" "$listed" "$problems" "${secs[$pages]}" "$(echo "$user + $sys" | bc)" "$((kb / 1024))"
done
awk -v a="${secs[10]}" -v b="${secs[100]}" \
  'BEGIN { printf "check: growth for 10x the template: %.1fx the time\n", b / a }'
