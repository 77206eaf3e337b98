#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the program and the benchmarks need.
# Safe to run again: packages already present are left alone and apt-get update runs at most once.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # GUI
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev libgl-dev
  # settings store, catalogs, project files, power actions
  libsqlite3-dev libpugixml-dev libsystemd-dev
  # image decoding and metadata
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev libopenjp2-7-dev libwebp-dev
  libheif-dev libraw-dev libjxr-dev libgdcm-dev libmagick++-6.q16-dev
  libmagickcore-6.q16-6-extra libexiv2-dev libemf2svg-dev librsvg2-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  imagemagick webp libheif-examples libopenjp2-tools libjpeg-turbo-progs libtiff-tools gdk-pixbuf-tests
  libjxr-tools dcmtk python3-pydicom time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
