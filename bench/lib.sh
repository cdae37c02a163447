# Sourced by the benchmarks that time the kestrane command. bench_setup BUILD_DIR sets
#   root  the source tree,
#   cli   the command timed: KESTRANE_CLI when set, else the kestrane of a Release build made in
#         BUILD_DIR (default build-bench),
#   work  a folder of its own, removed on exit unless KEEP is set.
bench_setup() {
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  local build=${1:-$root/build-bench}
  cli=${KESTRANE_CLI:-}
  if [ -z "$cli" ]; then
    "$root/scripts/build.sh" "$build" -DKESTRANE_BENCH=ON -DKESTRANE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
    cli=$build/kestrane
  fi
  work=$(mktemp -d)
  trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
}
