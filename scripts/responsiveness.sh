#!/bin/sh
# How responsive the window stays while a scan of 10,000 small pictures starts, pauses, resumes
# and stops: starts the main window (pictwin-tour, the test-only program built with the tests) under
# Xvfb with a private home and SORVELIN_RESPONSIVENESS_FOLDER set, and prints the largest gap between the window thread's 10 ms timer ticks in each stage.
# A figure, not a test: the machine's load shows in it.
# Usage: scripts/responsiveness.sh [path/to/pictwin-tour] [number of pictures]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/tests/pictwin-tour}
count=${2:-10000}
[ -x "$exe" ] || { echo "no program at $exe (build the pictwin-tour target first)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d /var/tmp/sorvelin-responsiveness.XXXXXX)
trap 'rm -rf "$work"' EXIT
home=$work/home
pics=$work/pictures
mkdir -p "$home/Documents" "$pics"
# Small 48x48 bitmaps of random blocks, each one different, in one folder.
python3 - "$pics" "$count" <<'PY'
import os, random, struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
w = h = 48
row = (w * 3 + 3) & ~3
header = struct.pack('<2sIHHI', b'BM', 54 + row * h, 0, 0, 54) + struct.pack(
    '<IiiHHIIiiII', 40, w, h, 1, 24, 0, row * h, 2835, 2835, 0, 0)
rng = random.Random(1)
for i in range(count):
    blocks = [bytes(rng.randrange(256) for _ in range(3)) for _ in range(16)]
    pixels = bytearray()
    for y in range(h):
        line = b''.join(blocks[(y // 12) * 4 + x // 12] for x in range(w))
        pixels += line + b'\0' * (row - w * 3)
    with open(os.path.join(folder, 'img%05d.bmp' % i), 'wb') as f:
        f.write(header + pixels)
PY
echo "$count pictures in $pics"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
SORVELIN_RESPONSIVENESS_FOLDER=$pics SORVELIN_RESPONSIVENESS_LOG=$work/figures.txt \
  timeout 180 xvfb-run -a -s "-screen 0 1366x800x24" "$exe"
cat "$work/figures.txt"
