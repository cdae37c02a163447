#!/usr/bin/env bash
# Measures Kestrane's table report beside docxtemplater's table-row loop: a bold title holding
# two tags and a six-column table of 10,000 and 100,000 records, read by Kestrane from SQLite and
# by docxtemplater from JSON. One paired run per size, each a whole process under GNU time (wall
# time and peak memory). Also prints how long deflating the report's document.xml alone takes, at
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

measure() {  # label, command...: prints "seconds peak-KiB"
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  read -r secs kib <"$work/time"
  echo "$secs $kib"
}

declare -A ours theirs
for n in 10000 100000; do
  dir="$work/$n"
  python3 "$peers/table_inputs.py" "$dir" "$n"
  read -r ks km < <(measure kestrane "$build/kestrane" render "$dir/table.docx" -o "$dir/kestrane.docx" \
    -p TITLE=2024 -p CLIENT=ACME --force \
    -d "ROWS=sqlite:$dir/rows.sqlite#SELECT id, name, city, day, amount, note FROM rows ORDER BY id")
  read -r ds dm < <(measure docxtemplater node "$peers/table-render.js" "$dir" "$dir/rows-$n.json" \
    "$dir/docxtemplater.docx")
  deflate=$(python3 -c '
import sys, time, zipfile, zlib
xml = zipfile.ZipFile(sys.argv[1]).read("word/document.xml")
t = time.perf_counter(); zlib.compress(xml, 1); print("%.2f %.1f" % (time.perf_counter() - t, len(xml) / 1e6))
' "$dir/kestrane.docx")
  read -r dsecs dmb <<<"$deflate"
  ours[$n]=$ks
  theirs[$n]=$ds
  awk -v n="$n" -v ks="$ks" -v km="$km" -v ds="$ds" -v dm="$dm" -v z="$dsecs" -v mb="$dmb" 'BEGIN {
    printf "%6d records: kestrane %.2f s, %.0f MiB; docxtemplater %.2f s, %.0f MiB; %.1fx as fast, %.2fx the memory\n",
      n, ks, km / 1024, ds, dm / 1024, ds / ks, km / dm
    printf "               deflating the report'"'"'s document.xml alone (%.0f MB): %.2f s, %.0f%% of the report\n",
      mb, z, 100 * z / ks }'
done
awk -v a="${ours[10000]}" -v b="${ours[100000]}" -v c="${theirs[10000]}" -v d="${theirs[100000]}" 'BEGIN {
  printf "100,000 records cost %.1fx of 10,000 (kestrane), %.1fx (docxtemplater)\n", b / a, d / c }'
