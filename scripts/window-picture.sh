#!/usr/bin/env bash
# Renders the README's picture of the player window, docs/window.png: the window drawn offscreen
# at twice its size, a moment after song 1 has started on a silent sound driver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRELLON_BUILD_TESTS=OFF -DBRELLON_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target brellon-window-picture
mkdir -p docs
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 SDL_AUDIODRIVER=dummy \
  build/release/player/brellon-window-picture docs/window.png
echo "window-picture: wrote docs/window.png"
