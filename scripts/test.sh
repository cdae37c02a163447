#!/usr/bin/env bash
# Installs what is missing (Debian packages, and the browser test's npm packages into
# tests/browser), builds everything and runs every test.
# Usage: scripts/test.sh [BUILD_DIR] [-DOPTION=VALUE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" command python converter build test data browser
command -v npm >/dev/null || "$root/scripts/install-deps.sh" npm
"$root/scripts/install-browser-test.sh"
dir=${1:-$root/build}; shift || true
# The tests, also in a folder that the first command configured without them; the Python module's
# switch is decided again (on where its headers are, off in sanitizer builds) unless given.
"$root/scripts/build.sh" "$dir" -DKESTRANE_TESTS=ON -UKESTRANE_PYTHON "$@"
cd "$dir"
# Leaks of the system's own libraries, for the sanitizer builds (nothing else reads it).
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp ${LSAN_OPTIONS:-}"
ctest --output-on-failure -j "$(nproc)" --timeout 600
