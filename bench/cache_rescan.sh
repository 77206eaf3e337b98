#!/usr/bin/env bash
# A rescan of unchanged photos served by the signature cache, against the first scan that filled
# it, in one run: pictwin-scan twice over the same folder with the same named cache, in a fresh
# settings folder (default settings: visual, 95 %, precision level 1, the default variants).
#   first:  the cache is empty, every image is decoded and stored;
#   second: nothing changed, so every variant comes from the cache and no image is decoded.
# Both runs are timed with /usr/bin/time -v; the JSON report gives the images each run decoded
# ("decoded") and its phases. The target: the second run decodes nothing and takes at most 1/20
# of the first run's wall time. The files are read once before each run (cat > /dev/null), so
# both runs see a warm page cache and the first run's figure is decoding, not the disk.
#
# The folder is the throughput set of the benchmark corpus (bench/corpus/make_corpus.py): real
# photos from Debian's wallpaper and sample packages, cropped and scaled to MIN-MAX megapixels.
# It is made once and kept.
#
# Needs: scripts/install-deps.sh --bench, and a built pictwin-scan (build-bench or build).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

count=10000
megapixels=4-8
dir="$root/build-bench/corpus-rescan"
scan=""

usage() {
  cat <<EOF
usage: $(basename "$0") [-n COUNT] [-m MIN-MAX] [-d FOLDER] [-s PICTWIN_SCAN]
  -n COUNT         photos in the folder (default $count)
  -m MIN-MAX       their sizes in megapixels (default $megapixels)
  -d FOLDER        where the photos and the run's settings are kept (default $dir)
  -s PICTWIN_SCAN  the scanner (default: build-bench/tools/pictwin-scan/pictwin-scan, then
                   build/..., then pictwin-scan on the PATH)
EOF
}

while getopts "n:m:d:s:h" opt; do
  case "$opt" in
    n) count="$OPTARG" ;;
    m) megapixels="$OPTARG" ;;
    d) dir="$OPTARG" ;;
    s) scan="$OPTARG" ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

[ -x /usr/bin/time ] || { echo "missing /usr/bin/time: run scripts/install-deps.sh" >&2; exit 2; }
[ -n "$scan" ] || scan="$(find_pictwin_scan "$root")"
[ -n "$scan" ] || { echo "pictwin-scan not found: build it or pass -s" >&2; exit 2; }

/usr/bin/python3 "$here/corpus/make_corpus.py" "$dir" --only throughput --throughput "$count" \
  --megapixels "$megapixels"
photos="$dir/throughput"
files=$(find "$photos" -type f \( -name '*.jpg' -o -name '*.jpeg' \) | wc -l)
bytes=$(du -sb "$photos" | cut -f1)
echo "folder: $photos, $files JPEG files, $((bytes / 1048576)) MiB"

# A settings and cache folder of its own, new for every run of this script: the first scan
# starts with an empty cache and the user's own settings and caches are never touched.
home="$dir/home"
rm -rf "$home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$dir/results"
out="$dir/results"

warm() { find "$photos" -type f -print0 | xargs -0 cat >/dev/null; }

# Fields of one /usr/bin/time -v report: wall seconds, user + system seconds, peak RSS in MiB.
report() {
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /User time/ { u = $2 } /System time/ { s = $2 }
    /Maximum resident set size/ { r = $2 }
    END { printf "%.2f %.2f %.0f\n", w, u + s, r / 1024 }' "$1"
}

# One number from the scan's JSON report.
json_field() {
  /usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2], {}, {"d": d}))' \
    "$1" "$2"
}

run() {
  warm
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" SORVELIN_CONFIG_HOME="$home/config" \
    /usr/bin/time -v -o "$out/$1.time" \
    "$scan" --cache rescan --recurse --format json --quiet "$photos" >"$out/$1.json" 2>"$out/$1.err" ||
    { echo "pictwin-scan failed:" >&2; cat "$out/$1.err" "$out/$1.time" >&2; exit 1; }
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
run first
run second
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

printf '%-7s %8s %8s %8s %9s %10s %10s %11s %9s\n' run files decoded wall_s cpu_s peak_MiB \
  list_ms preproc_ms compare_ms
for r in first second; do
  read -r w c m < <(report "$out/$r.time")
  printf '%-7s %8s %8s %8s %9s %10s %10s %11s %9s\n' "$r" \
    "$(json_field "$out/$r.json" 'd["counts"]["files"]')" \
    "$(json_field "$out/$r.json" 'd["counts"]["decoded"]')" "$w" "$c" "$m" \
    "$(json_field "$out/$r.json" 'd["timings"]["list_ms"]')" \
    "$(json_field "$out/$r.json" 'd["timings"]["preprocess_ms"]')" \
    "$(json_field "$out/$r.json" 'd["timings"]["compare_ms"]')"
done

read -r w1 _ _ < <(report "$out/first.time")
read -r w2 _ _ < <(report "$out/second.time")
decoded=$(json_field "$out/second.json" 'd["counts"]["decoded"]')
same=$(/usr/bin/python3 - "$out/first.json" "$out/second.json" <<'EOF'
import json, sys
def groups(path):
    return sorted(sorted(m["path"] for m in g["members"]) for g in json.load(open(path))["groups"])
print("yes" if groups(sys.argv[1]) == groups(sys.argv[2]) else "no")
EOF
)
cache_files=$(find "$home" -name 'rescan_*' -printf '%f %s bytes\n' | sort | tr '\n' ';')
echo "cache: $cache_files"
ratio=$(awk "BEGIN{printf \"%.4f\", $w2 / $w1}")
verdict=$(awk "BEGIN{print ($w2 * 20 <= $w1 && $decoded == 0) ? \"met\" : \"missed\"}")
echo "second/first wall: $ratio (1/$(awk "BEGIN{printf \"%.1f\", $w1 / $w2}")), decoded in the second run: $decoded, same groups: $same"
echo "target (second run decodes nothing, takes <= 1/20 of the first): $verdict"
[ "$verdict" = met ]
