#!/usr/bin/env bash
# Makes docs/order-letter.png, the picture at the top of the README: the first page of the order
# letter's template beside the first page of the report that scripts/run-example.sh renders from
# it, both drawn by LibreOffice (through `kestrane convert`) and poppler. Run it after changing the
# template or the engine's output, and commit the picture.
# Usage: scripts/make-readme-picture.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" command converter docs
"$root/scripts/run-example.sh" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kestrane=$root/build/kestrane
"$kestrane" convert "$root/examples/order-letter.docx" "$work/template.pdf" --force
"$kestrane" convert "$root/out/order-letter.docx" "$work/report.pdf" --force
for page in template report; do
  pdftoppm -r 60 -f 1 -l 1 -singlefile "$work/$page.pdf" "$work/$page"
done
mkdir -p "$root/docs"
python3 "$root/scripts/side_by_side.py" "$work/template.ppm" "$work/report.ppm" "$root/docs/order-letter.png"
echo "Wrote $root/docs/order-letter.png"
