#!/usr/bin/env bash
# Installs the browser test's npm packages, pinned by tests/browser/package-lock.json, into
# tests/browser/node_modules with npm ci; silent, and asks the registry nothing, when they are
# there already for this lock file.
set -euo pipefail
dir=$(cd "$(dirname "$0")/../tests/browser" && pwd)
stamp=$dir/node_modules/.kestrane-package-lock.json
if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then exit 0; fi
(cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
cp "$dir/package-lock.json" "$stamp"
