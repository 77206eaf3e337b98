#!/usr/bin/env bash
# Builds the Debian package: a Release tree of its own (TREE, default build-package) built with
# Debian's hardening flags at a lower priority, `cpack`, then lintian, which must find no error.
# The package is copied to the project folder as sorvelin_<version>_<arch>.deb.
# Usage: scripts/make-package.sh [TREE [CMAKE ARGUMENTS...]]
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build-package}
shift || true

# The flags a package built by Debian gets (stack protector, fortified functions, read-only
# relocations bound at start); the file-prefix map keeps the build folder out of the binaries.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cflags="$(dpkg-buildflags --get CFLAGS) $cppflags"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
ldflags=$(dpkg-buildflags --get LDFLAGS)

# Warnings are not errors here, as in the benchmark's Release tree: at -O3 GCC 12 warns about
# its own string code (-Wrestrict) where the development build, at -O2, does not.
nice -n 10 cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVELIN_BUILD_TESTS=OFF \
  -DSORVELIN_WERROR=OFF -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "$@"
nice -n 10 cmake --build "$tree"
(cd "$tree" && nice -n 10 cpack)

deb=$(cat "$tree/package-file.txt")
cp "$tree/$deb" .
echo "Package: $PWD/$deb"
# Errors fail the build; the warnings and notes left are printed.
lintian --fail-on error --info "$deb"
echo "lintian: no errors"
