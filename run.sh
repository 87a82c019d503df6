#!/usr/bin/env bash
# Installs what is missing and builds in Release; then opens the player window, or, given an XM
# file, shows the facts of that module.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELLON_BUILD_TESTS=OFF -DBRELLON_BUILD_BENCH=OFF >/dev/null
cmake --build build/release
if [ "$#" -eq 0 ]; then
  exec build/release/player/brellon
fi
exec build/release/cli/brellon-cli info "$@"
