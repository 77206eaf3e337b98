#!/usr/bin/env bash
# make_seeds.sh BUILD OUT: writes the starting corpora of the fuzz targets into OUT/<target>/.
# The decoder corpus is made by the formats' own encoders (Debian packages the project installs),
# each file behind the byte that picks its family (fuzz/families.h); the other targets' corpora
# come from BUILD/fuzz_seeds. Pictures of /work/shared/fixtures/smallest, when that folder exists
# on this machine, are added as local seeds (never committed).
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$(mkdir -p "$2" && cd "$2" && pwd)"
rm -rf "$out/fuzz_decoders"
mkdir -p "$out/fuzz_decoders"
"$build/fuzz_seeds" "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

families=(jpg png gif tif g3n jp2 j2k webp heic avif tga pcx bmp dib ico cur wbmp ppm pgm pbm psd wmf emf
          dng cr2 nef jxr dcm)
index_of() {
  local i
  for i in "${!families[@]}"; do
    if [ "${families[$i]}" = "$1" ]; then echo "$i"; return; fi
  done
  echo -1
}
# seed FILE FAMILY: the file behind its family byte.
seed() {
  local i
  i=$(index_of "$2")
  [ "$i" -ge 0 ] && [ -s "$1" ] || return 0
  { printf "\\x$(printf %02x "$i")"; cat "$1"; } > "$out/fuzz_decoders/$2-$(basename "$1")"
}

cd "$work"
convert -size 24x16 gradient:red-blue -fill white -draw 'rectangle 2,2,8,8' base.png
convert base.png base.ppm
convert base.png -quality 80 a.jpg && seed a.jpg jpg
convert base.png -interlace JPEG -quality 80 p.jpg && seed p.jpg jpg
seed base.png png
convert base.png -interlace PNG -alpha set -channel A -evaluate set 50% i.png && seed i.png png
convert base.png a.gif && seed a.gif gif
convert base.png -compress lzw a.tif && seed a.tif tif
convert base.png -compress zip -define tiff:tile-geometry=16x16 t.tif && seed t.tif tif
convert base.png -resize 1728x8! -monochrome fax:a.g3 2>/dev/null && seed a.g3 g3n || true
opj_compress -i base.ppm -o a.jp2 -n 3 >/dev/null && seed a.jp2 jp2
opj_compress -i base.ppm -o a.j2k -n 3 >/dev/null && seed a.j2k j2k
cwebp -quiet base.png -o a.webp && seed a.webp webp
cwebp -quiet -lossless base.png -o l.webp && seed l.webp webp
heif-enc -q 50 base.png -o a.heic >/dev/null 2>&1 && seed a.heic heic || true
heif-enc -A -q 50 base.png -o a.avif >/dev/null 2>&1 && seed a.avif avif || true
convert base.png a.tga && seed a.tga tga
convert base.png -compress RLE r.tga && seed r.tga tga
convert base.png a.pcx && seed a.pcx pcx
convert base.png a.bmp && seed a.bmp bmp
convert base.png -colors 8 -compress RLE BMP3:r.bmp && seed r.bmp bmp
tail -c +15 a.bmp > a.dib && seed a.dib dib
convert base.png a.ico && seed a.ico ico
convert base.png a.cur && seed a.cur cur
convert base.png -monochrome a.wbmp && seed a.wbmp wbmp
seed base.ppm ppm
convert base.png -colorspace Gray a.pgm && seed a.pgm pgm
convert base.png -monochrome a.pbm && seed a.pbm pbm
convert base.png a.psd && seed a.psd psd
cp a.tif a.dng && seed a.dng dng
cp a.tif a.cr2 && seed a.cr2 cr2
convert base.png BMP3:jx.bmp && JxrEncApp -i jx.bmp -o a.jxr >/dev/null 2>&1 && seed a.jxr jxr || true
img2dcm a.jpg a.dcm >/dev/null 2>&1 && seed a.dcm dcm || true

local_seeds=/work/shared/fixtures/smallest
if [ -d "$local_seeds" ]; then
  find "$local_seeds" -type f -size -100k | while read -r f; do
    ext="${f##*.}"
    ext="${ext,,}"
    case "$ext" in
      jpeg) ext=jpg ;;
      tiff) ext=tif ;;
      heif|hif) ext=heic ;;
      dicom) ext=dcm ;;
      # Camera files take LibRaw seconds each even when cut short; the generated ones serve.
      dng|pef|arw|orf|raf|rw2|crw|cr3|cr2|nef) continue ;;
      hdp|wdp) ext=jxr ;;
    esac
    seed "$f" "$ext"
  done
fi
echo "seeds: $(ls "$out"/fuzz_decoders | wc -l) decoder inputs"
