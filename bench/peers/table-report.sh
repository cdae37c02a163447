#!/usr/bin/env bash
# Measures Kestrane's table report beside docxtemplater's table-row loop: a bold title holding
# two tags and a six-column table of 10,000 and 100,000 records, read by Kestrane from SQLite and
# by docxtemplater from JSON. One paired run per size, each a whole process under GNU time: wall
# time, CPU time (user + system, the steadier figure on a busy machine) and peak memory. Also prints how long deflating the report's document.xml alone takes, at
# the level Kestrane writes changed parts with (zlib's fastest).
# Usage: bench/peers/table-report.sh [BUILD_DIR]   (default: build-bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
peers="$root/bench/peers"
if [ ! -x "$build/kestrane" ]; then
  "$root/scripts/build.sh" "$build" -DKESTRANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
fi
command -v npm >/dev/null || { echo "npm is needed for the peers (apt-get install npm)" >&2; exit 1; }
[ -d "$peers/node_modules/docxtemplater" ] ||
  (cd "$peers" && npm install --no-audit --no-fund --silent >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # command...: prints "wall-seconds cpu-seconds peak-KiB"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
  read -r secs user sys kib <"$work/time"
  echo "$secs $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $kib"
}

declare -A ours theirs
for n in 10000 100000; do
  dir="$work/$n"
  /usr/bin/python3 "$peers/table_inputs.py" "$dir" "$n"
  read -r ks kc km < <(measure "$build/kestrane" render "$dir/table.docx" -o "$dir/kestrane.docx" \
    -p TITLE=2024 -p CLIENT=ACME --force \
    -d "ROWS=sqlite:$dir/rows.sqlite#SELECT id, name, city, day, amount, note FROM rows ORDER BY id")
  read -r ds dc dm < <(measure node "$peers/table-render.js" "$dir" "$dir/rows-$n.json" \
    "$dir/docxtemplater.docx")
  deflate=$(/usr/bin/python3 -c '
import sys, time, zipfile, zlib
xml = zipfile.ZipFile(sys.argv[1]).read("word/document.xml")
t = time.process_time(); zlib.compress(xml, 1); print("%.2f %.1f" % (time.process_time() - t, len(xml) / 1e6))
' "$dir/kestrane.docx")
  read -r dsecs dmb <<<"$deflate"
  ours[$n]=$kc
  theirs[$n]=$dc
  awk -v n="$n" -v ks="$ks" -v kc="$kc" -v km="$km" -v ds="$ds" -v dc="$dc" -v dm="$dm" \
      -v z="$dsecs" -v mb="$dmb" 'BEGIN {
    printf "%6d records: kestrane %.2f s (cpu %.2f s), %.0f MiB; docxtemplater %.2f s (cpu %.2f s), %.0f MiB\n",
      n, ks, kc, km / 1024, ds, dc, dm / 1024
    printf "               kestrane %.1fx as fast (wall), %.1fx (cpu), with %.2fx the peak memory\n",
      ds / ks, dc / kc, km / dm
    printf "               deflating the report'"'"'s document.xml alone (%.0f MB): %.2f s, %.0f%% of the report'"'"'s cpu time\n",
      mb, z, 100 * z / kc }'
done
awk -v a="${ours[10000]}" -v b="${ours[100000]}" -v c="${theirs[10000]}" -v d="${theirs[100000]}" 'BEGIN {
  printf "100,000 records cost %.1fx of 10,000 in cpu time (kestrane), %.1fx (docxtemplater)\n", b / a, d / c }'
