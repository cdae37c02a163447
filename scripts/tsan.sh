#!/usr/bin/env bash
# Builds the engine, template, core and worker pool tests with ThreadSanitizer and runs them:
# reports rendered on several threads at once, and a pool of workers asked from several threads,
# must show no data race. Any report fails the run.
# Usage: scripts/tsan.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-tsan}
cmake -S "$root" -B "$dir" -G "Unix Makefiles" -DKESTRANE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRANE_EXAMPLES=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target tests_automation tests_template tests_core tests_workers -- --no-print-directory -s
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp ${TSAN_OPTIONS:-}"
cd "$dir"
for t in tests_automation tests_template tests_core tests_workers; do
  echo "== $t under ThreadSanitizer"
  "./$t" --gtest_brief=1
done
