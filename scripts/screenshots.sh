#!/bin/sh
# Pictures of the main window for the documentation: starts the main window (pictwin-tour, the
# test-only program built with the tests) under Xvfb with a private home, lets it walk through its
# window (idle, folder picker, filter dialog, running scan, summary, results, exclude, quick-check
# and options dialogs, image search, compare folders, the Delete, Move or Copy controls, the
# whole-group warning, confirmation and progress dialog of Perform) and saves the pictures in
# docs/screenshots/.
# The scan folder holds real photographs from Debian's wallpaper packages (installed by
# `scripts/install-deps.sh --screenshots` when missing), each beside a smaller, re-encoded copy,
# so that the groups are the ones a user meets.
# Usage: scripts/screenshots.sh [path/to/pictwin-tour]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/tests/pictwin-tour}
out=$root/docs/screenshots
[ -x "$exe" ] || { echo "no program at $exe (build the pictwin-tour target first)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps.sh)" >&2; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick's convert is missing (scripts/install-deps.sh)" >&2; exit 1; }

# The photographs, in a fixed order so that the pictures come out alike on every machine.
photos="
/usr/share/backgrounds/mate/nature/Aqua.jpg
/usr/share/backgrounds/mate/nature/Dune.jpg
/usr/share/backgrounds/mate/nature/FreshFlower.jpg
/usr/share/backgrounds/mate/nature/Garden.jpg
/usr/share/backgrounds/mate/nature/GreenMeadow.jpg
/usr/share/backgrounds/mate/nature/LadyBird.jpg
/usr/share/backgrounds/mate/nature/RainDrops.jpg
/usr/share/backgrounds/mate/nature/Storm.jpg
/usr/share/backgrounds/mate/nature/TwoWings.jpg
/usr/share/backgrounds/mate/nature/YellowFlower.jpg
/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg
/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg
/usr/share/wallpapers/ColdRipple/contents/images/2560x1600.jpg
/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg
/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg
/usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg
"
missing=0
for photo in $photos; do [ -f "$photo" ] || missing=1; done
if [ $missing -eq 1 ]; then
  "$root/scripts/install-deps.sh" --screenshots
fi

# In /var/tmp, where little else lies, so that the folder picker shows mostly the pictures.
work=$(mktemp -d /var/tmp/sorvelin-screenshots.XXXXXX)
trap 'rm -rf "$work"' EXIT
home=$work/home
pics=$work/home/Pictures/Holiday
mkdir -p "$pics" "$home/Documents"
# Each photograph at camera size, and beside it the copy a phone or a web page would keep:
# smaller and saved again. Three of them also have a copy turned upright. Large enough that the
# scan's progress can be seen.
i=1
for photo in $photos; do
  name=$(basename "$(dirname "$(dirname "$(dirname "$photo")")")")
  case $photo in /usr/share/backgrounds/*) name=$(basename "$photo" .jpg) ;; esac
  convert "$photo" -resize 2000x1500 -quality 92 "$pics/${name}.jpg"
  convert "$pics/${name}.jpg" -resize 60% -quality 75 "$pics/${name}_small.jpg"
  if [ $i -le 3 ]; then
    convert "$pics/${name}.jpg" -rotate 90 -resize 50% -quality 80 "$pics/${name}_upright.jpg"
  fi
  i=$((i + 1))
done

mkdir -p "$out"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
SORVELIN_SCREENSHOTS=$out SORVELIN_SCREENSHOT_FOLDER=$pics \
  timeout 180 xvfb-run -a -s "-screen 0 1366x800x24" "$exe"
ls -l "$out"
