#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each for a bounded time with a fixed seed: ./scripts/fuzz.sh [SECONDS] (default 60).
# Seeds are the catalogue's songs and the real-world modules beside the repository, read in place;
# inputs are kept to 64 KiB and the song memory ceiling to 32 MiB, which keeps each run fast.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 64 ;;
esac
scripts/install-deps.sh

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRELLON_FUZZ=ON -DBRELLON_BUILD_TESTS=OFF -DBRELLON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target load_fuzzer render_fuzzer

seeds=()
corpus=${BRELLON_CORPUS_DIR:-../shared/corpus/xm}
if [ -d "$corpus" ]; then
  while IFS= read -r -d '' dir; do seeds+=("$dir"); done < <(find "$corpus" -type d -print0)
else
  echo "fuzz: no corpus at $corpus; seeding from the catalogue only" >&2
fi
[ -d "$build/catalogue" ] && seeds+=("$build/catalogue")
[ -d build/test/tools/compose ] && seeds+=(build/test/tools/compose)

for target in load_fuzzer render_fuzzer; do
  work="$build/corpus-$target"
  mkdir -p "$work" "$build/artifacts"
  echo "fuzz: $target for ${seconds}s"
  "$build/fuzz/$target" -seed=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
    "$work" "${seeds[@]}" 2>&1 | grep -E '^(#[0-9]+[[:space:]]+(DONE|INITED)|stat::|==|SUMMARY|fuzz:|Done)' || true
  if ls "$build/artifacts/$target-"* >/dev/null 2>&1; then
    echo "fuzz: $target found a failing input: $(ls "$build/artifacts/$target-"*)" >&2
    exit 1
  fi
done
