#!/usr/bin/env bash
# Tests the Debian package made by scripts/make-package.sh as people get it: installs it into the
# running system with apt-get (its dependencies with it), runs the installed programs from
# /usr/bin with the project folder hidden (so nothing can come from a build tree), checks the
# launcher entry, the AppStream file and the manual pages, then purges the package and checks
# that none of its files is left. Runs as root on Debian only; it refuses to touch a sorvelin
# package that is already installed.
# Usage: scripts/package-test.sh [TREE]   (TREE: the package's build tree, default build-package)
set -uo pipefail
cd "$(dirname "$0")/.."
project=$PWD
tree=${1:-build-package}

if [ "$(id -u)" -ne 0 ] || [ ! -r /etc/debian_version ] || ! command -v apt-get >/dev/null; then
  echo "package-test: installs the package into this system with apt-get, so it runs only as" \
    "root on Debian; not run" >&2
  exit 1
fi
if [ ! -r "$tree/package-file.txt" ]; then
  echo "package-test: no package in $tree (run make package first)" >&2
  exit 1
fi
deb=$project/$tree/$(cat "$tree/package-file.txt")
package=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed\|config-files'; then
  echo "package-test: $package is already on this system; it would be replaced and then" \
    "purged, so the test stops here (remove it first)" >&2
  exit 1
fi

failures=0
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

work=$(mktemp -d /tmp/sorvelin-package-test.XXXXXX)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y "$package" \
      >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package's own files and folders, from the package itself, to look for after the purge:
# every file, and every folder of its own (one with "sorvelin" in its name).
dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '{
  path = $6; sub(/^\./, "", path); sub(/\/$/, "", path)
  if (path != "" && (substr($1, 1, 1) != "d" || path ~ /sorvelin/)) print path
}' >"$work/files"

echo "Installing $deb"
installed=1
if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y "$deb" \
  >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAILED: apt-get install" >&2
  exit 1
fi
echo "ok: apt-get install ./$(basename "$deb")"

# Pictures to scan, made with tools the build installs: a PNG and a copy of it, a JPEG XR
# picture (decoded by the imaging helper) and a copy of it, and a picture unlike both.
pictures=$work/pictures
mkdir -p "$pictures"
convert -size 96x64 xc:'rgb(30,30,200)' -fill 'rgb(200,30,30)' -draw 'rectangle 0,0,47,63' \
  "$pictures/halves.png"
cp "$pictures/halves.png" "$pictures/halves copy.png"
convert -size 80x80 gradient:white-black "$pictures/gradient.png"
convert -size 64x96 xc:'rgb(20,160,20)' -fill 'rgb(240,240,20)' -draw 'circle 32,48 32,20' \
  -type TrueColor "$work/disc.bmp"
JxrEncApp -i "$work/disc.bmp" -o "$pictures/disc.jxr" >/dev/null
cp "$pictures/disc.jxr" "$pictures/disc copy.jxr"

# The installed programs run with a home of their own and, where the system allows a private
# mount, with the project folder (sources and build trees) hidden behind an empty one.
mkdir -p "$work/home"
run_installed() {
  local inner=("env" "-i" "HOME=$work/home" "PATH=/usr/bin:/bin" "LANG=C.UTF-8" "$@")
  if [ "${hide_project:-0}" = 1 ]; then
    unshare -m sh -c 'mount -t tmpfs none "$0" && exec "$@"' "$project" "${inner[@]}"
  else
    "${inner[@]}"
  fi
}
if unshare -m sh -c 'mount -t tmpfs none "$0"' "$project" 2>/dev/null; then
  hide_project=1
  echo "The installed programs run with $project hidden"
else
  echo "No private mount here: the installed programs run with $project visible"
fi

check "pictwin-scan is /usr/bin/pictwin-scan" test "$(run_installed sh -c 'command -v pictwin-scan')" = /usr/bin/pictwin-scan
check "pictwin-scan --version gives $version" \
  test "$(run_installed pictwin-scan --version)" = "pictwin-scan (Sorvelin) $version"
check "pictwin --version gives $version" \
  test "$(run_installed pictwin --version)" = "pictwin (Sorvelin) $version"

run_installed pictwin-scan --quiet --format json --output "$work/result.json" "$pictures"
status=$?
check "pictwin-scan ends with 0" test "$status" -eq 0
# The two copies and nothing else, each pair a group of its own.
check "pictwin-scan groups the PNG copies and the JPEG XR copies" python3 - "$work/result.json" <<'PY'
import json, os, sys
result = json.load(open(sys.argv[1]))
groups = sorted(sorted(os.path.basename(m["path"]) for m in g["members"]) for g in result["groups"])
expected = [["disc copy.jxr", "disc.jxr"], ["halves copy.png", "halves.png"]]
if groups != expected or result["corrupt"]:
    print("groups:", groups, "corrupt:", result["corrupt"], file=sys.stderr)
    sys.exit(1)
PY

check "desktop-file-validate pictwin.desktop" \
  desktop-file-validate /usr/share/applications/pictwin.desktop
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files")
check "appstreamcli validate --no-net $metainfo" appstreamcli validate --no-net "$metainfo"
check "the icons are installed" test -f /usr/share/icons/hicolor/scalable/apps/pictwin.svg -a \
  -f /usr/share/icons/hicolor/256x256/apps/pictwin.png
check "the help pages are installed" test -f /usr/share/sorvelin/help/index.html
for page in pictwin-scan pictwin; do
  check "man $page" sh -c "MANPAGER=cat MANWIDTH=80 man $page 2>&1 | grep -q '^NAME'"
done

echo "Purging $package"
installed=0
if ! DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y "$package" \
  >"$work/purge.log" 2>&1; then
  cat "$work/purge.log" >&2
  failures=$((failures + 1))
fi
check "dpkg no longer knows $package" sh -c "! dpkg-query -W '$package' >/dev/null 2>&1"
left=()
while IFS= read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
done <"$work/files"
check "no file of the package is left (${#left[@]} left: ${left[*]})" test "${#left[@]}" -eq 0

if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures check(s) failed" >&2
  exit 1
fi
echo "package-test: all checks passed"
