#!/usr/bin/env bash
# Kestrane beside docxtemplater on the same report, as whole processes: a template of N paragraphs,
# each holding 10 tags out of 1,000 names (written by python-docx), filled with the same values by
# `kestrane render --params` and by a node process running docxtemplater (render-once.js), at two
# sizes 10x apart. Prints each side's wall time and peak memory (GNU time's maximum resident set),
# the best of RUNS runs (default 3), and the ratios. Also prints the in-process figure of
# core_bench against render.js (best of ten renderings inside one process, 10,000 paragraphs).
# Usage: bench/peers/run.sh [BUILD_DIR]   (default: build-bench, configured with -DKESTRANE_BENCH=ON)
#        SMALL=10000 LARGE=100000 RUNS=3 to change the sizes and runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
peers="$root/bench/peers"
small=${SMALL:-10000}
large=${LARGE:-100000}
runs=${RUNS:-3}
"$root/scripts/install-deps.sh" command build bench
"$root/scripts/build.sh" "$build" -DKESTRANE_BENCH=ON -DKESTRANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
command -v npm >/dev/null || { echo "npm is needed for the peers (apt-get install npm)" >&2; exit 1; }
(cd "$peers" && npm install --no-audit --no-fund --silent >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best wall time (seconds) and the peak memory of that run (MiB) of a command, as "SECONDS MIB".
measure() {
  local best="" mem=""
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    read -r s kb <"$work/time"
    if [[ -z $best ]] || (($(echo "$s < $best" | bc -l))); then
      best=$s
      mem=$((kb / 1024))
    fi
  done
  echo "$best $mem"
}

printf '%-12s %12s %12s %8s %12s %12s %8s\n' "paragraphs" "kestrane s" "peer s" "faster" \
  "kestrane MiB" "peer MiB" "memory"
for n in "$small" "$large"; do
  /usr/bin/python3 "$peers/make_templates.py" "$work" "$n"
  read -r ks km < <(measure "$build/kestrane" render "$work/tags-$n.docx" -o "$work/kestrane-$n.docx" \
    --params "$work/values.params" --force)
  read -r ps pm < <(measure node "$peers/render-once.js" "$work/peer-$n.docx" "$work/values.json" \
    "$work/peer-$n.docx.out.docx")
  printf '%-12s %12s %12s %7.1fx %12s %12s %7.2fx\n' "$n" "$ks" "$ps" "$(echo "$ps / $ks" | bc -l)" \
    "$km" "$pm" "$(echo "$km / $pm" | bc -l)"
done
echo "(faster: the peer's time over Kestrane's; memory: Kestrane's peak over the peer's)"

# In-process, best of ten renderings of the 10,000-paragraph report.
"$build/bench/core_bench" --only custom --peer-templates "$work/inproc" | tee "$work/kestrane.txt"
ours=$(sed -n 's/^custom tags: 1000 distinct tags over 10000 paragraphs: \([0-9.]*\) ms.*/\1/p' "$work/kestrane.txt")
theirs=$(node "$peers/render.js" "$work/inproc")
echo "docxtemplater in-process: the same template and values over 10000 paragraphs: $theirs ms per report"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "in-process, Kestrane is %.1fx as fast as docxtemplater\n", b / a }'
