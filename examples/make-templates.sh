#!/usr/bin/env bash
# Remakes the example templates (examples/*.docx) from their LibreOffice sources
# (examples/*-source.fodt), the form in which they are edited and reviewed.
# Usage: examples/make-templates.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for source in "$here"/*-source.fodt; do
  name=$(basename "$source" -source.fodt)
  soffice --headless -env:UserInstallation=file://"$work/profile" --convert-to docx:"MS Word 2007 XML" \
    --outdir "$work" "$source" >/dev/null
  mv "$work/$name-source.docx" "$here/$name.docx"
  echo "made examples/$name.docx"
done
