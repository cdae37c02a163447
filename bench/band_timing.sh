# Timing two templates of a table band through the whole `kestrane render` process, for the band
# benchmarks to source: compare_bands PLAIN OTHER ARGS... renders $work/PLAIN.docx and
# $work/OTHER.docx into $work/out-NAME.docx ROUNDS times (3 by default), the two taking turns,
# with ARGS added to the command line, and prints for each the fastest wall and CPU time (on a
# machine shared with other work the slower runs measure the others), per record of $n and
# peak memory, and the ratio of the two per record. Needs $cli and $work (bench_setup of lib.sh
# gives them) and $n.

num() { awk '/Elapsed \(wall clock\)/ { n = split($NF, a, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + a[i]; printf "%.2f", s }' "$1"; }
cpu() { awk '/User time|System time/ { s += $NF } END { printf "%.2f", s }' "$1"; }
peak() { awk '/Maximum resident set size/ { printf "%d", $NF / 1024 }' "$1"; }

compare_bands() {
  local plain=$1 other=$2
  shift 2
  local rounds=${ROUNDS:-3} round band wall used
  declare -A t c m
  for ((round = 0; round < rounds; round++)); do
    for band in "$plain" "$other"; do
      /usr/bin/time -v -o "$work/time-$band" "$cli" render "$work/$band.docx" -o "$work/out-$band.docx" --force \
        "$@" >/dev/null
      wall=$(num "$work/time-$band")
      used=$(cpu "$work/time-$band")
      if [ -z "${t[$band]:-}" ] || [ "$(echo "$wall < ${t[$band]}" | bc -l)" = 1 ]; then t[$band]=$wall; fi
      if [ -z "${c[$band]:-}" ] || [ "$(echo "$used < ${c[$band]}" | bc -l)" = 1 ]; then c[$band]=$used; fi
      m[$band]=$(peak "$work/time-$band")
    done
  done
  for band in "$plain" "$other"; do
    printf '%-6s %6d records: %7.2f s wall (%.3f ms/record), %7.2f s CPU (%.3f ms/record), peak %d MiB\n' "$band" "$n" \
      "${t[$band]}" "$(echo "${t[$band]} * 1000 / $n" | bc -l)" "${c[$band]}" "$(echo "${c[$band]} * 1000 / $n" | bc -l)" "${m[$band]}"
  done
  printf '%s / %s per record: %.2f wall, %.2f CPU\n' "$other" "$plain" \
    "$(echo "${t[$other]} / ${t[$plain]}" | bc -l)" "$(echo "${c[$other]} / ${c[$plain]}" | bc -l)"
}
