#!/usr/bin/env bash
# Builds everything and runs the main job on the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
"$root/scripts/build.sh" "$root/build"
"$root/build/kestrane" --version
echo "The report pipeline is not built yet; the kestrane command is at $root/build/kestrane"
