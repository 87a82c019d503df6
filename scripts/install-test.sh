#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds the example against the installed CMake
# package (with a song embedded) and against the pkg-config file, and runs both on SDL's dummy
# driver: ./scripts/install-test.sh BUILD-DIR SONG.xm
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/install-test.sh BUILD-DIR SONG.xm}
song=$(realpath "${2:?usage: scripts/install-test.sh BUILD-DIR SONG.xm}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
export SDL_AUDIODRIVER=dummy

echo "install-test: the example through the CMake package"
cmake -S examples -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DSONG="$song" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/play_song" "$song" | tee "$work/cmake.out"
grep -q '^embedded song' "$work/cmake.out"
grep -q '^file ' "$work/cmake.out"

echo "install-test: the example through pkg-config"
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig:$work/prefix/lib/x86_64-linux-gnu/pkgconfig"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror -o "$work/play_song" examples/play_song.c \
  $(pkg-config --cflags --libs --static brellon)
"$work/play_song" "$song" | tee "$work/pkg.out"
grep -q '^no embedded song' "$work/pkg.out"
grep -q '^file ' "$work/pkg.out"
echo "install-test: passed"
