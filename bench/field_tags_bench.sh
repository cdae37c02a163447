#!/usr/bin/env bash
# Dataset field tags at two sizes, 10x apart: `kestrane render` of a template of N paragraphs
# holding 1,000 field tags of 50 fields (one dataset of one record, read from a CSV file), with
# --header-footer off. Prints the wall time and peak memory (GNU time's max RSS) of the whole
# command for each size, and the ratio of the larger to the smaller (linear: about 10).
# Usage: bench/field_tags_bench.sh [BUILD_DIR]   (configures BUILD_DIR as a Release build)
#        KESTRANE=path/to/kestrane bench/field_tags_bench.sh   (times that command, builds nothing)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
small=${SMALL:-10000}
large=${LARGE:-100000}
tags=1000
fields=50
bench_setup "${1:-}"

# The dataset: fields F0..F49, one record.
{
  for ((f = 0; f < fields; f++)); do printf '%sF%d' "$([ $f -gt 0 ] && echo ,)" "$f"; done; echo
  for ((f = 0; f < fields; f++)); do printf '%svalue %d of the record' "$([ $f -gt 0 ] && echo ,)" "$f"; done; echo
} >"$work/data.csv"

declare -A secs mem
for n in "$small" "$large"; do
  # Every (n / tags)-th paragraph holds a tag; the others are plain text.
  awk -v n="$n" -v tags="$tags" -v fields="$fields" 'BEGIN {
    step = n / tags
    for (i = 0; i < n; i++) {
      if (i % step == 0) printf "Line %d: the field is <#DS.F%d>, as listed.\n", i, (i / step) % fields
      else printf "Line %d: plain text without any tag in it at all.\n", i
    }
  }' >"$work/template-$n.txt"
  "$cli" convert "$work/template-$n.txt" "$work/template-$n.docx"
  /usr/bin/time -f '%e %M' -o "$work/time-$n" \
    "$cli" render "$work/template-$n.docx" -o "$work/report-$n.docx" --force \
    -d "DS=csv:$work/data.csv"
  read -r secs[$n] kb <"$work/time-$n"
  mem[$n]=$((kb / 1024))
  # Every tag was filled.
  "$cli" text "$work/report-$n.docx" | grep -q '<#DS' && { echo "tags left in the report" >&2; exit 1; }
  printf 'field tags: %d tags of %d fields over %d paragraphs: %.2f s, %d MB peak\n' \
    "$tags" "$fields" "$n" "${secs[$n]}" "${mem[$n]}"
done
awk -v a="${secs[$small]}" -v b="${secs[$large]}" \
  'BEGIN { printf "field tags: growth for 10x the paragraphs: %.1fx the time\n", b / a }'
