#!/usr/bin/env bash
# A whole visual scan of a folder of 12-megapixel baseline JPEGs against the decoder floor, side
# by side in one run:
#   floor: djpeg -scale 1/8 -dct fast -nosmooth on every file, two processes at a time;
#   scan:  pictwin-scan --no-cache --format json --quiet FOLDER.
# Both are timed with /usr/bin/time -v (wall time, CPU, peak resident set). The page cache cannot
# be dropped without privileges a benchmark should not assume, so every run starts with the files
# read once (cat > /dev/null): both sides see a warm cache, and the figure is CPU, not disk.
# The ratio is the scan's best wall time over the floor's best; the target is 1.25 at most. The
# ratio of CPU times (user + system) is printed beside it.
#
# The folder is made once and kept: a few distinct plasma pictures from ImageMagick, and from
# them every other file by a lossless jpegtran transform and crop (so each file differs, every
# one stays baseline and about 12 MP, and no slow re-encode is needed).
#
# Needs: imagemagick, libjpeg-turbo-progs (djpeg, jpegtran), time (scripts/install-deps.sh).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

count=200
dir="${TMPDIR:-/tmp}/sorvelin-scan-bench"
scan=""
runs=3
jobs=2

usage() {
  cat <<EOF
usage: $(basename "$0") [-n COUNT] [-d FOLDER] [-s PICTWIN_SCAN] [-r RUNS] [-j JOBS]
  -n COUNT         JPEG files in the folder (default $count)
  -d FOLDER        where the files are made and kept (default $dir)
  -s PICTWIN_SCAN  the scanner (default: build-bench/tools/pictwin-scan/pictwin-scan, then
                   build/..., then pictwin-scan on the PATH)
  -r RUNS          timed runs of each side, alternating; the best of each counts (default $runs)
  -j JOBS          djpeg processes at a time (default $jobs, the machine's core count here)
EOF
}

while getopts "n:d:s:r:j:h" opt; do
  case "$opt" in
    n) count="$OPTARG" ;;
    d) dir="$OPTARG" ;;
    s) scan="$OPTARG" ;;
    r) runs="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

for tool in djpeg jpegtran /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh" >&2; exit 2; }
done
# The real ImageMagick, not a wrapper that may sit earlier on the PATH.
convert=/usr/bin/convert
[ -x "$convert" ] || convert="$(command -v convert || true)"
[ -n "$convert" ] || { echo "missing convert: run scripts/install-deps.sh" >&2; exit 2; }

[ -n "$scan" ] || scan="$(find_pictwin_scan "$root")"

# --- the folder -----------------------------------------------------------------------------
photos="$dir/photos"
bases="$dir/bases"
mkdir -p "$photos" "$bases"
base_count=4
[ "$count" -lt "$base_count" ] && base_count="$count"

for ((b = 0; b < base_count; b++)); do
  base="$bases/plasma-$b.jpg"
  [ -s "$base" ] && continue
  echo "making $base (4000 x 3000 plasma, slow)" >&2
  "$convert" -size 4000x3000 -seed "$((b + 1))" plasma:fractal -interlace none \
    -sampling-factor 2x2 -quality 90 "$base.tmp.jpg"
  mv "$base.tmp.jpg" "$base"
done

# Lossless transforms; each crop trims whole 16-pixel blocks, so the result stays a valid baseline
# file of about 12 MP with its own bytes.
transforms=("" "-flip horizontal" "-flip vertical" "-rotate 180" "-rotate 90" "-rotate 270"
  "-transpose" "-transverse")
made=0
for ((i = 0; i < count; i++)); do
  out="$photos/IMG_$(printf '%05d' "$i").jpg"
  [ -s "$out" ] && continue
  b=$((i % base_count))
  t=$(((i / base_count) % ${#transforms[@]}))
  k=$((i / (base_count * ${#transforms[@]})))
  trim=$((16 * (k % 4)))
  off=$((16 * (k / 4 % 8)))
  w=4000 h=3000
  # The quarter turns and transpositions stand the picture upright.
  if [ "$t" -ge 4 ]; then w=3000 h=4000; fi
  # shellcheck disable=SC2086  # the transform is a word list
  jpegtran -copy none ${transforms[$t]} -crop "$((w - trim - off))x$((h - trim))+${off}+0" \
    "$bases/plasma-$b.jpg" >"$out.tmp"
  mv "$out.tmp" "$out"
  made=$((made + 1))
done
# Files beyond COUNT from an earlier, larger run are left out of the timed folder.
for f in "$photos"/IMG_*.jpg; do
  n=$((10#$(basename "$f" .jpg | sed 's/IMG_//')))
  if [ "$n" -ge "$count" ]; then rm -f "$f"; fi
done
files=$(find "$photos" -name '*.jpg' | wc -l)
bytes=$(du -sb "$photos" | cut -f1)
echo "folder: $photos, $files files, $((bytes / 1048576)) MiB ($made made now)"

# --- timing ---------------------------------------------------------------------------------
out_dir="$dir/results"
mkdir -p "$out_dir" "$dir/config"

warm() { cat "$photos"/*.jpg >/dev/null; }

# Fields of one /usr/bin/time -v report: wall seconds, user, system, CPU %, peak RSS in KiB.
report() {
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /User time/ { u = $2 } /System time/ { s = $2 } /Percent of CPU/ { c = $2 }
    /Maximum resident set size/ { r = $2 }
    END { printf "%.2f %.2f %.2f %s %d\n", w, u, s, c, r }' "$1"
}

floor_run() {
  warm
  /usr/bin/time -v -o "$out_dir/floor.$1.time" bash -c \
    "find '$photos' -name '*.jpg' -print0 | xargs -0 -n 1 -P $jobs djpeg -scale 1/8 -dct fast -nosmooth -outfile /dev/null"
}

scan_run() {
  warm
  # A settings folder of its own, empty: the scan runs with the default settings (visual, 95 %,
  # precision level 1, normal, turned and auto-cropped variants), not with a user's saved ones.
  SORVELIN_CONFIG_HOME="$dir/config" /usr/bin/time -v -o "$out_dir/scan.$1.time" \
    "$scan" --no-cache --format json --quiet "$photos" \
    >"$out_dir/scan.$1.json" 2>"$out_dir/scan.$1.err"
}

scan_ok=1
if [ -z "$scan" ]; then
  echo "pictwin-scan not found (build the pictwin-scan target or pass -s): timing the floor only" >&2
  scan_ok=0
fi

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-4s %9s %8s %8s %6s %10s\n' side run wall_s user_s sys_s cpu peak_rss_kb
best_floor="" best_scan="" cpu_floor="" cpu_scan=""
for ((r = 1; r <= runs; r++)); do
  floor_run "$r"
  read -r w u s c m < <(report "$out_dir/floor.$r.time")
  printf '%-6s %-4s %9s %8s %8s %6s %10s\n' floor "$r" "$w" "$u" "$s" "$c" "$m"
  if [ -z "$best_floor" ] || awk "BEGIN{exit !($w < $best_floor)}"; then best_floor="$w"; fi
  cpu=$(awk "BEGIN{print $u + $s}")
  if [ -z "$cpu_floor" ] || awk "BEGIN{exit !($cpu < $cpu_floor)}"; then cpu_floor="$cpu"; fi
  if [ "$scan_ok" = 1 ]; then
    if ! scan_run "$r"; then
      echo "pictwin-scan failed (exit status in $out_dir/scan.$r.time):" >&2
      cat "$out_dir/scan.$r.err" >&2
      scan_ok=0
      continue
    fi
    read -r w u s c m < <(report "$out_dir/scan.$r.time")
    printf '%-6s %-4s %9s %8s %8s %6s %10s\n' scan "$r" "$w" "$u" "$s" "$c" "$m"
    if [ -z "$best_scan" ] || awk "BEGIN{exit !($w < $best_scan)}"; then best_scan="$w"; fi
    cpu=$(awk "BEGIN{print $u + $s}")
    if [ -z "$cpu_scan" ] || awk "BEGIN{exit !($cpu < $cpu_scan)}"; then cpu_scan="$cpu"; fi
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "floor best: ${best_floor} s wall, ${cpu_floor} s CPU (user + system) for $files files"
if [ "$scan_ok" = 1 ] && [ -n "$best_scan" ]; then
  ratio=$(awk "BEGIN{printf \"%.3f\", $best_scan / $best_floor}")
  verdict=$(awk "BEGIN{print ($ratio <= 1.25) ? \"within\" : \"over\"}")
  cpu_ratio=$(awk "BEGIN{printf \"%.3f\", $cpu_scan / $cpu_floor}")
  echo "scan best: ${best_scan} s wall, ${cpu_scan} s CPU"
  echo "ratio scan/floor, wall: $ratio (target <= 1.25: $verdict)"
  # On a machine shared with other work the wall times follow the neighbours' load; the CPU
  # ratio shows the work each side does.
  echo "ratio scan/floor, CPU: $cpu_ratio"
else
  exit 1
fi
