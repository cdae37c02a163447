#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for a bounded time, starting from a few documents of the shared corpus. Exits 0 when no
# target finds a crash; a crash leaves its input in BUILD_DIR/fuzz-artifacts/.
# Usage: scripts/fuzz.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fuzz}
seconds=${2:-60}

cmake -S "$root" -B "$dir" -G "Unix Makefiles" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTRANE_FUZZ=ON -DKESTRANE_TESTS=OFF -DKESTRANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzzers -- --no-print-directory -s

# Seeds: a few small real documents (the corpus sits beside the repository, or beside its worktrees).
seeds=$dir/fuzz-seeds
mkdir -p "$seeds" "$dir/fuzz-artifacts"
for corpus in "$root/../shared/corpus" "$root/../../shared/corpus"; do
  [ -d "$corpus" ] || continue
  for name in dxt-tag-spanning-multiline.docx dxt-quotes-in-tag.docx pd-par-hyperlinks.docx; do
    [ -f "$corpus/$name" ] && cp "$corpus/$name" "$seeds/"
  done
  break
done
[ -n "$(ls -A "$seeds")" ] || echo "fuzz: no seed documents found, starting from nothing" >&2

mapfile -t targets < <(find "$dir/fuzz" -maxdepth 1 -type f -name '*_fuzzer' -perm -u+x | sort)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no fuzz targets were built" >&2; exit 1; }
each=$(( seconds / ${#targets[@]} ))
[ "$each" -ge 5 ] || each=5
for target in "${targets[@]}"; do
  name=$(basename "$target")
  work=$dir/fuzz-corpus/$name
  mkdir -p "$work"
  echo "fuzz: $name for ${each}s"
  # A target's own seeds (fuzz/seeds/<target>/) come first, then the documents.
  own=()
  [ -d "$root/fuzz/seeds/$name" ] && own=("$root/fuzz/seeds/$name")
  "$target" -max_total_time="$each" -timeout=20 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$dir/fuzz-artifacts/$name-" "$work" "${own[@]}" "$seeds" 2>"$dir/fuzz-$name.log" || {
    tail -n 60 "$dir/fuzz-$name.log" >&2
    exit 1
  }
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$dir/fuzz-$name.log" || true
done
