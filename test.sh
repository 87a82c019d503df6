#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain optimised build, and a
# build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

run_suite() {
  local directory=$1
  shift
  cmake -S . -B "$directory" -G Ninja "$@"
  cmake --build "$directory"
  ctest --test-dir "$directory" --output-on-failure -j "$(nproc)"
}

run_suite build/test -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBRELLON_SANITIZE=ON
