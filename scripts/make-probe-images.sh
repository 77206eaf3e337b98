#!/usr/bin/env bash
# Remakes the codec probe images embedded in src/engine/imaging/probe_images.cpp.
# Needs webp and libheif-examples. Prints the three files' paths; paste their bytes into the source.
set -euo pipefail
out=${1:-$(mktemp -d)}
python3 - "$out" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
def png(name, rgb, w=8, h=8):
    raw = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    ihdr = struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(f'{out}/{name}', 'wb').write(data)
png('red.png', (255, 0, 0))
png('grey20.png', (20, 20, 20))
PY
cwebp -quiet -lossless "$out/red.png" -o "$out/probe.webp"
heif-enc -q 90 "$out/red.png" -o "$out/probe.heic" >/dev/null
heif-enc -q 100 "$out/grey20.png" -o "$out/probe.avif" >/dev/null
ls -l "$out"/probe.*
