#!/usr/bin/env bash
# Measures Kestrane's custom-tag report beside docxtemplater rendering the same template (with
# {name} tags) and the same values, in one run, and prints both and the ratio.
# Usage: bench/peers/run.sh [BUILD_DIR]   (default: build-bench, configured with -DKESTRANE_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
peers="$root/bench/peers"
"$root/scripts/install-deps.sh" build bench
"$root/scripts/build.sh" "$build" -DKESTRANE_BENCH=ON -DKESTRANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
command -v npm >/dev/null || { echo "npm is needed for the peers (apt-get install npm)" >&2; exit 1; }
(cd "$peers" && npm install --no-audit --no-fund --silent >/dev/null)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/core_bench" --peer-templates "$work" | tee "$work/kestrane.txt"
ours=$(sed -n 's/^custom tags: 1000 distinct tags over 10000 paragraphs: \([0-9.]*\) ms.*/\1/p' "$work/kestrane.txt")
theirs=$(node "$peers/render.js" "$work")
echo "docxtemplater: the same template and values over 10000 paragraphs: $theirs ms per report"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "Kestrane is %.1fx as fast as docxtemplater on this report\n", b / a }'
