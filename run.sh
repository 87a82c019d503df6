#!/usr/bin/env bash
# Installs what is missing, builds in Release and shows the facts of an XM module.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELLON_BUILD_TESTS=OFF -DBRELLON_BUILD_BENCH=OFF >/dev/null
cmake --build build/release
if [ "$#" -eq 0 ]; then
  echo "usage: ./run.sh FILE.xm" >&2
  exit 64
fi
exec build/release/cli/brellon-cli info "$@"
