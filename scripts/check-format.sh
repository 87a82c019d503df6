#!/usr/bin/env bash
# Fails when a C or C++ source of the project differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-format: clang-format is not installed" >&2
  exit 1
fi
dirs=()
for dir in engine cli player tests tools bench fuzz examples; do
  [ -d "$dir" ] && dirs+=("$dir")
done
mapfile -t files < <(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
[ "${#files[@]}" -gt 0 ] || exit 0
"$format" --dry-run --Werror "${files[@]}"
echo "check-format: ${#files[@]} files formatted"
