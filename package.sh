#!/usr/bin/env bash
# Builds brellon in Release and makes its Debian package; prints the package's path.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELLON_BUILD_TESTS=OFF \
  -DBRELLON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi
realpath "$(ls -t "$build"/brellon_*.deb | head -n 1)"
