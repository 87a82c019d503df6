#!/usr/bin/env bash
# Makes the Debian package from a build and checks what it holds and needs, without installing
# it: ./scripts/package-test.sh BUILD-DIR
set -euo pipefail
build=$(realpath "${1:?usage: scripts/package-test.sh BUILD-DIR}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  exit 1
fi
package=$(ls "$work"/brellon_*.deb)
dpkg-deb --info "$package" > "$work/info"
dpkg-deb --contents "$package" > "$work/contents"

status=0
expect() {
  local file=$1 pattern=$2
  if ! grep -Eq -- "$pattern" "$work/$file"; then
    echo "package-test: $(basename "$package"): no '$pattern' in its $file" >&2
    status=1
  fi
}
expect info '^ Package: brellon$'
expect info '^ Depends: .*libsdl2-2\.0-0'
expect info '^ Depends: .*libqt6widgets6'
expect contents ' \./usr/bin/brellon$'
expect contents ' \./usr/bin/brellon-cli$'
expect contents ' \./usr/lib/.*libbrellon\.a$'
expect contents ' \./usr/include/brellon/engine\.h$'
expect contents ' \./usr/lib/.*cmake/brellon/brellonConfig\.cmake$'
expect contents ' \./usr/lib/.*pkgconfig/brellon\.pc$'
expect contents ' \./usr/share/applications/brellon\.desktop$'
expect contents ' \./usr/share/icons/hicolor/48x48/apps/brellon\.png$'
expect contents ' \./usr/share/icons/hicolor/256x256/apps/brellon\.png$'
expect contents ' \./usr/share/man/man1/brellon\.1$'
expect contents ' \./usr/share/man/man1/brellon-cli\.1$'
[ "$status" -eq 0 ] && echo "package-test: $(basename "$package") holds and needs what it should"
exit "$status"
