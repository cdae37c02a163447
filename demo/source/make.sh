#!/usr/bin/env bash
# Remakes the demo's data files from their sources: test.DBF with the project's dBase writer
# (built from make_test_table.cpp in the build folder), test.docx and logo.png with the python-docx
# script. The results are committed; run this after changing a source.
# Usage: demo/source/make.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
demo=$(dirname "$here")
build=${1:-$(dirname "$demo")/build}
cmake --build "$build" -j2 --target demo_make_table -- --no-print-directory -s
"$build/demo_make_table" "$demo/test.DBF"
/usr/bin/python3 "$here/make_test_docx.py" "$demo/test.docx" "$demo/logo.png"
