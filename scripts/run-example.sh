#!/usr/bin/env bash
# Builds everything and renders the bundled example: the letter template examples/letter.docx
# filled with examples/letter.params (page header included) into out/letter-report.docx.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
"$root/scripts/build.sh" "$root/build"
mkdir -p "$root/out"
"$root/build/kestrane" render "$root/examples/letter.docx" -o "$root/out/letter-report.docx" \
  --params "$root/examples/letter.params" --header-footer --force
echo "The report is at $root/out/letter-report.docx"
