#!/usr/bin/python3
"""Inputs of preview_bench, made from a packaged photo (mate-backgrounds or any JPEG given):
a 12-megapixel JPEG, the same picture as a 12-megapixel HEIC (heif-enc), a 24-megapixel DNG
(16-bit RGGB mosaic of the picture with a small embedded preview, as a camera writes one), and
50 different 12-megapixel crops for the thumbnail strip.
Usage: make_preview_inputs.py OUT_FOLDER [SOURCE_JPEG]"""
import os
import struct
import subprocess
import sys

import numpy as np
from PIL import Image

out = sys.argv[1]
source = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/backgrounds/mate/nature/Garden.jpg"
os.makedirs(os.path.join(out, "strip"), exist_ok=True)
photo = Image.open(source).convert("RGB")

def made(path):
    return os.path.exists(path) and os.path.getsize(path) > 0

jpeg = os.path.join(out, "photo-12mp.jpg")
if not made(jpeg):
    photo.resize((4000, 3000), Image.LANCZOS).save(jpeg, quality=92)
heic = os.path.join(out, "photo-12mp.heic")
if not made(heic):
    subprocess.run(["heif-enc", "-q", "85", "-o", heic, jpeg], check=True,
                   stdout=subprocess.DEVNULL)


def ifd(entries, at):
    """An IFD at offset at: entries (tag, type, count, bytes), sorted; out-of-line data after it."""
    entries = sorted(entries)
    head = struct.pack("<H", len(entries))
    data = b""
    extra = at + 2 + 12 * len(entries) + 4
    for tag, typ, count, raw in entries:
        if len(raw) <= 4:
            head += struct.pack("<HHI", tag, typ, count) + raw.ljust(4, b"\0")
        else:
            head += struct.pack("<HHII", tag, typ, count, extra + len(data))
            data += raw + (b"\0" if len(raw) % 2 else b"")
    return head + struct.pack("<I", 0) + data


def short(tag, *v):
    return (tag, 3, len(v), struct.pack("<%dH" % len(v), *v))


def long_(tag, v):
    return (tag, 4, 1, struct.pack("<I", v))


def ascii_(tag, s):
    b = s.encode() + b"\0"
    return (tag, 2, len(b), b)


def rationals(tag, typ, nums, den):
    return (tag, typ, len(nums), b"".join(struct.pack("<ii" if typ == 10 else "<II", n, den)
                                          for n in nums))


dng = os.path.join(out, "photo-24mp.dng")
if not made(dng):
    w, h = 6000, 4000
    rgb = np.asarray(photo.resize((w, h), Image.LANCZOS), dtype=np.float32) / 255.0
    linear = np.where(rgb <= 0.04045, rgb / 12.92, ((rgb + 0.055) / 1.055) ** 2.4)
    mosaic = np.empty((h, w), dtype=np.uint16)
    scale = 60000.0
    mosaic[0::2, 0::2] = linear[0::2, 0::2, 0] * scale
    mosaic[0::2, 1::2] = linear[0::2, 1::2, 1] * scale
    mosaic[1::2, 0::2] = linear[1::2, 0::2, 1] * scale
    mosaic[1::2, 1::2] = linear[1::2, 1::2, 2] * scale
    tw, th = 160, 120
    thumb = np.asarray(photo.resize((tw, th), Image.LANCZOS), dtype=np.uint8).tobytes()
    raw = mosaic.astype("<u2").tobytes()
    body = b"II*\0" + b"\0\0\0\0"
    thumb_at = len(body)
    body += thumb
    raw_at = len(body)
    body += raw
    raw_ifd_at = len(body)
    body += ifd([long_(254, 0), long_(256, w), long_(257, h), short(258, 16), short(259, 1),
                 short(262, 32803), long_(273, raw_at), short(277, 1), long_(278, h),
                 long_(279, len(raw)), short(284, 1), short(33421, 2, 2),
                 (33422, 1, 4, bytes([0, 1, 1, 2])), long_(50717, 65535)], raw_ifd_at)
    if len(body) % 2:
        body += b"\0"
    ifd0_at = len(body)
    body += ifd([ascii_(271, "Sorvelin"), ascii_(272, "Bench DNG"), short(274, 1),
                 long_(330, raw_ifd_at), (50706, 1, 4, bytes([1, 4, 0, 0])),
                 ascii_(50708, "Sorvelin Bench DNG"),
                 rationals(50721, 10, [32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570],
                           10000),
                 rationals(50728, 5, [1, 1, 1], 1), short(50778, 21),
                 long_(254, 1), long_(256, tw), long_(257, th), short(258, 8, 8, 8),
                 short(259, 1), short(262, 2), long_(273, thumb_at), short(277, 3),
                 long_(278, th), long_(279, len(thumb)), short(284, 1)], ifd0_at)
    body = body[:4] + struct.pack("<I", ifd0_at) + body[8:]
    with open(dng, "wb") as f:
        f.write(body)

big = photo.resize((4800, 3600), Image.LANCZOS)
for i in range(50):
    path = os.path.join(out, "strip", "IMG_%02d.jpg" % i)
    if made(path):
        continue
    x, y = (i * 16) % 800, (i * 12) % 600
    big.crop((x, y, x + 4000, y + 3000)).save(path, quality=90)
print(out)
