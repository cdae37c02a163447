# The set-up every benchmark script shares; each sources this file first. Sourcing it sets root
# (the source tree) and arranges the clean-up at exit, and gives:
#   bench_work [NAME]      work: a new folder of its own under $BENCH_DIR (default: $TMPDIR, else
#                          /tmp), removed on exit unless KEEP is set.
#   bench_at_exit COMMAND  runs COMMAND on exit, before work is removed (a server to stop).
#   bench_build DIR        a Release build in DIR (default build-bench) with the benchmark programs
#                          and without the tests.
#   bench_program PATH     stops the script unless PATH is a program ("build it first").
#   bench_setup [DIR]      the usual three at once: root, work, and cli, the command timed:
#                          KESTRANE_CLI or KESTRANE when set, else the kestrane of bench_build DIR.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=""
bench_exit_commands=()

bench_exit() {
  local command
  for command in "${bench_exit_commands[@]}"; do eval "$command" || true; done
  if [ -n "$work" ] && [ -z "${KEEP:-}" ]; then rm -rf "$work"; fi
}
trap bench_exit EXIT

bench_at_exit() { bench_exit_commands+=("$1"); }

bench_work() {
  local parent=${BENCH_DIR:-${TMPDIR:-/tmp}}
  work=$(mktemp -d "$parent/kestrane-${1:-bench}-XXXXXX")
}

bench_build() {
  "$root/scripts/build.sh" "${1:-$root/build-bench}" -DKESTRANE_BENCH=ON -DKESTRANE_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release
}

bench_program() {
  [ -x "$1" ] || { echo "no program at $1: build it first" >&2; exit 1; }
}

bench_setup() {
  local build=${1:-$root/build-bench}
  cli=${KESTRANE_CLI:-${KESTRANE:-}}
  if [ -z "$cli" ]; then
    bench_build "$build"
    cli=$build/kestrane
  fi
  bench_work
}
