#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: every file lands where the package and the programs
# expect it, and the installed pictwin-scan runs from the prefix alone (its core and decoder
# modules found beside it through lib/sorvelin, not in the build tree) and finds a copy.
# Usage: install_test.sh BUILD_TREE WITH_GUI(ON|OFF)
set -euo pipefail
build=$1
gui=$2
prefix=$(mktemp -d /tmp/sorvelin-install-test.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/pictwin-scan
  lib/sorvelin/libsorvelin_core.so
  lib/sorvelin/libsorvelin_png.so
  lib/sorvelin/libsorvelin_magick.so
  libexec/sorvelin/sorvelin-imaging-helper
  share/man/man1/pictwin.1.gz
  share/man/man1/pictwin-scan.1.gz
  share/doc/sorvelin/copyright
  share/doc/sorvelin/changelog.gz
)
if [ "$gui" = ON ]; then
  expected+=(
    bin/pictwin
    share/applications/pictwin.desktop
    share/icons/hicolor/scalable/apps/pictwin.svg
    share/metainfo/org.sorvelin.pictwin.metainfo.xml
    share/sorvelin/help/index.html
  )
fi
missing=0
for f in "${expected[@]}"; do
  if [ ! -f "$prefix/$f" ]; then
    echo "not installed: $f" >&2
    missing=1
  fi
done
[ "$missing" = 0 ]

# Two copies of a picture (black left half, white right half) and a grey picture, written as
# binary PPM by the shell itself.
pictures=$prefix/pictures
mkdir -p "$pictures"
ppm() { # ppm FILE LEFT RIGHT: a 32x24 picture, each half of one grey level (octal byte)
  local row="" i
  for i in $(seq 16); do row+="\\$2\\$2\\$2"; done
  for i in $(seq 16); do row+="\\$3\\$3\\$3"; done
  {
    printf 'P6\n32 24\n255\n'
    for i in $(seq 24); do printf "$row"; done
  } >"$1"
}
ppm "$pictures/a.ppm" 000 377
cp "$pictures/a.ppm" "$pictures/a copy.ppm"
ppm "$pictures/b.ppm" 200 200

out=$(env -u SORVELIN_MODULE_DIR -u SORVELIN_IMAGING_HELPER HOME="$prefix" \
  "$prefix/bin/pictwin-scan" --quiet "$pictures")
echo "$out"
grep -q 'a copy.ppm' <<<"$out"
grep -q '/a.ppm' <<<"$out"
! grep -q 'b.ppm' <<<"$out"
