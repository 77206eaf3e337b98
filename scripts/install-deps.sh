#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, the program and the benchmarks need.
# Safe to run again: packages already present are left alone and apt-get update runs at most once.
# With --bench it also installs what `make bench` compares against and builds its corpus from: the
# decoder's command-line tools and packages of real photographs. With
# --fuzz it also installs what `make fuzz` builds with: clang with libFuzzer and the sanitizer
# runtimes, and the symbolizer for their reports. With --package it also installs what `make package`
# and `make package-test` use: the renderer of the PNG icons, the Debian package checker, and the
# validators of the launcher entry and the AppStream file. With --screenshots it also installs the
# photographs `scripts/screenshots.sh` makes its scan folder of.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # GUI
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  # file-type icons where no desktop sets an icon theme (the screenshots, a bare X server)
  adwaita-icon-theme
  # settings store, catalogs, project files, power actions
  libsqlite3-dev libpugixml-dev libsystemd-dev
  # image decoding and metadata
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev libopenjp2-7-dev libwebp-dev
  libheif-dev libraw-dev libjxr-dev libgdcm-dev libmagick++-6.q16-dev libstb-dev
  libmagickcore-6.q16-6-extra libexiv2-dev libemf2svg-dev librsvg2-dev
  # local features and the robust fit that find a picture inside another
  libopencv-features2d-dev libopencv-calib3d-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  imagemagick webp libheif-examples libopenjp2-tools libjpeg-turbo-progs libtiff-tools gdk-pixbuf-tests
  libjxr-tools dcmtk python3-pydicom time
  # tests/perform_inventory.sh: the sidecar setting in the settings store
  sqlite3
  # photographs for the comparing-phase tests
  golang-github-disintegration-imaging-dev
)

if [ "${1:-}" = "--bench" ]; then
  packages+=(
    # corpus: real photographs, and the tools that derive copies from them
    mate-backgrounds plasma-workspace-wallpapers lomiri-wallpapers-16.04 forensics-samples-files
    golang-github-disintegration-imaging-dev golang-github-rwcarlsen-goexif-dev opencv-doc
    libjxl-testdata python3 python3-pil
    # the edits set: the captions and the screenshots' clocks
    fonts-dejavu-core
    # bench/make_preview_inputs.py: the RAW mosaic
    python3-numpy
    # bench/startup.sh: CPU time of a start
    linux-perf
    # the identical-files method's yardstick: a general byte-level duplicate finder
    jdupes
  )
fi

if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream man-db)
fi

if [ "${1:-}" = "--screenshots" ]; then
  # scripts/screenshots.sh: the photographs its scan folder is made of
  packages+=(mate-backgrounds plasma-workspace-wallpapers)
fi

if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev llvm sqlite3)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
