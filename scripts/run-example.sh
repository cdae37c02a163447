#!/usr/bin/env bash
# Builds the whole product (the command, the report server kestrane-server, the PDF converter where
# LibreOffice is, the Python module where Python's headers are; the tests and benchmarks are left to
# scripts/test.sh), so that every command of the README works after it, and renders the bundled
# examples: the letter template examples/letter.docx
# filled with examples/letter.params (page header included) into out/letter-report.docx, and the
# order letter examples/order-letter.docx filled from the SQLite database examples/orders.db
# (customer fields and logo, the order's lines as a table with their total, the delivery notes)
# into out/order-letter.docx, and that report as out/order-letter.pdf when LibreOffice is present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# What the programs need; LibreOfficeKit's headers (for PDF) only where LibreOffice is.
lists=(command python)
if command -v soffice >/dev/null || command -v libreoffice >/dev/null; then lists+=(converter); fi
"$root/scripts/install-deps.sh" "${lists[@]}"
# A build folder made here is a Release build without the tests (scripts/test.sh turns them on):
# without debug information it compiles a fifth faster. One configured before is used as it is.
fresh=()
[ -f "$root/build/CMakeCache.txt" ] || fresh=(-DCMAKE_BUILD_TYPE=Release -DKESTRANE_TESTS=OFF)
cmake -S "$root" -B "$root/build" -G "Unix Makefiles" "${fresh[@]}" >/dev/null
targets=(kestrane_cli kestrane_server_cli)
# The Python module where the configuration found Python's headers (the converter comes with the
# server where LibreOffice is).
if cmake --build "$root/build" --target help | grep -q kestrane_python; then targets+=(kestrane_python); fi
cmake --build "$root/build" -j "$(nproc)" --target "${targets[@]}" -- --no-print-directory -s
mkdir -p "$root/out"
"$root/build/kestrane" render "$root/examples/letter.docx" -o "$root/out/letter-report.docx" \
  --params "$root/examples/letter.params" --header-footer --force
db="sqlite:$root/examples/orders.db"
"$root/build/kestrane" render "$root/examples/order-letter.docx" -o "$root/out/order-letter.docx" \
  -d "ORDERS=$db#SELECT * FROM orders WHERE order_no = 10452" \
  -d "CUSTOMER=$db#SELECT * FROM customers WHERE customer_id = :CUSTOMER_ID" \
  -d "LINES=$db#SELECT * FROM order_lines WHERE order_no = :ORDER_NO" \
  --master CUSTOMER=ORDERS --master LINES=ORDERS --header-footer --force
reports="$root/out/letter-report.docx and $root/out/order-letter.docx"
if command -v soffice >/dev/null || command -v libreoffice >/dev/null; then
  "$root/build/kestrane" convert "$root/out/order-letter.docx" "$root/out/order-letter.pdf" --force
  reports="$root/out/letter-report.docx, $root/out/order-letter.docx and $root/out/order-letter.pdf"
else
  echo "(out/order-letter.pdf is made when LibreOffice is installed: apt install libreoffice-writer-nogui)"
fi
echo "The reports are at $reports"
