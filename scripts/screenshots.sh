#!/bin/sh
# Pictures of the main window for the documentation: starts the program under Xvfb with a
# private home, lets it walk through its window (idle, folder picker, filter dialog, running
# scan, summary, results, exclude, quick-check and options dialogs, image search, compare
# folders, the Delete, Move or Copy controls, the whole-group warning, confirmation and progress
# dialog of Perform) and saves the pictures in docs/screenshots/.
# Usage: scripts/screenshots.sh [path/to/pictwin]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/src/pictwin}
out=$root/docs/screenshots
[ -x "$exe" ] || { echo "no program at $exe (build the pictwin target first)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps.sh)" >&2; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick's convert is missing (scripts/install-deps.sh)" >&2; exit 1; }

# In /var/tmp, where little else lies, so that the folder picker shows mostly the pictures.
work=$(mktemp -d /var/tmp/sorvelin-screenshots.XXXXXX)
trap 'rm -rf "$work"' EXIT
home=$work/home
pics=$work/home/Pictures/Holiday
mkdir -p "$pics" "$home/Documents"
# Sixteen pictures, each with a smaller copy: sixteen groups of two. Large enough that the scan's
# progress can be seen.
i=1
while [ $i -le 16 ]; do
  convert -size 400x300 -seed $i plasma:fractal -blur 0x2 -resize 2000x1500 "$pics/IMG_$i.png"
  convert "$pics/IMG_$i.png" -resize 60% "$pics/IMG_${i}_small.png"
  i=$((i + 1))
done

mkdir -p "$out"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
SORVELIN_SCREENSHOTS=$out SORVELIN_SCREENSHOT_FOLDER=$pics \
  timeout 120 xvfb-run -a -s "-screen 0 1366x800x24" "$exe"
ls -l "$out"
