#!/usr/bin/env python3
"""Writes decompression bombs into a folder: small files whose headers declare huge pictures.

Usage: make_bombs.py FOLDER [--sparse]

Every file is a few bytes of valid header followed by little or no pixel data, so a decoder that
allocates the declared size before the data shows up spends gigabytes on a kilobyte. --sparse adds
a 6 GB sparse WebP and a 6 GB sparse BMP (holes cost no disk space).
"""
import os
import subprocess
import struct
import sys
import zlib


def png(w, h, data=b"\0" * 64):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")


def gif(w, h):
    head = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + bytes(range(256)) * 3
    desc = b"," + struct.pack("<HHHHB", 0, 0, w, h, 0)
    return head + desc + b"\x08\x03\x00\x01\x02\x00;"


def tiff(w, h, compression=8, tiled=False, strip=b"x\x9c\x03\x00\x00\x00\x00\x01"):
    entries = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, compression), (262, 3, 2), (277, 3, 3)]
    if tiled:
        entries += [(322, 4, 256), (323, 4, 256), (324, 4, 0), (325, 4, len(strip))]
    else:
        entries += [(273, 4, 0), (278, 4, h), (279, 4, len(strip))]
    entries.sort()
    header = 8 + 2 + 12 * len(entries) + 4
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, typ, val in entries:
        if tag in (273, 324):
            val = header
        packed = struct.pack("<H", val) + b"\0\0" if typ == 3 else struct.pack("<I", val)
        out += struct.pack("<HHI", tag, typ, 1) + packed
    return out + b"\0\0\0\0" + strip


def riff(payload):
    return b"RIFF" + struct.pack("<I", 4 + len(payload)) + b"WEBP" + payload


def webp_vp8l(w, h):
    bits = (w - 1) | ((h - 1) << 14)
    body = b"\x2f" + struct.pack("<I", bits) + b"\0" * 24
    return riff(b"VP8L" + struct.pack("<I", len(body)) + body)


def webp_vp8(w, h):
    frame = b"\x50\x01\x00" + b"\x9d\x01\x2a" + struct.pack("<HH", w, h) + b"\0" * 32
    return riff(b"VP8 " + struct.pack("<I", len(frame)) + frame)


def jp2k(w, h):
    siz = struct.pack(">HHHHIIIIIIIIH", 0xFF4F, 0xFF51, 41, 0, w, h, 0, 0, w, h, 0, 0, 1) + b"\x07\x01\x01"
    cod = struct.pack(">HHBBHBBBBBB", 0xFF52, 12, 0, 0, 1, 0, 5, 4, 4, 0, 0)
    qcd = struct.pack(">HHB", 0xFF5C, 4, 0x40) + b"\x48"
    sot = struct.pack(">HHHIBB", 0xFF90, 10, 0, 0, 0, 1)
    return siz + cod + qcd + sot + b"\xff\x93" + b"\0" * 32 + b"\xff\xd9"


def bmp(w, h, size=None):
    stride = (w * 3 + 3) & ~3
    total = 54 + stride * h
    head = b"BM" + struct.pack("<IHHI", total, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0)
    return head + info + b"\x10" * 64


def tga(w, h, rle=False):
    return struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, w, h, 24, 0) + b"\x81\0\0\0" * 8


def pnm(w, h):
    return b"P6\n%d %d\n255\n" % (w, h) + b"\0" * 64


def psd(w, h):
    return (b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, h, w, 8, 3) + struct.pack(">I", 0) * 3
            + struct.pack(">H", 0) + b"\0" * 64)


def pcx(w, h):
    head = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, w - 1, h - 1, 72, 72) + b"\0" * 48
    head += struct.pack("<BBHH", 0, 3, w, 1) + b"\0" * 58
    return head + b"\xc1\0" * 32


def dicom(w, h):
    def el(group, elem, vr, value):
        if vr in (b"OB", b"OW", b"UN"):
            return struct.pack("<HH", group, elem) + vr + b"\0\0" + struct.pack("<I", len(value)) + value
        return struct.pack("<HH", group, elem) + vr + struct.pack("<H", len(value)) + value
    ts = b"1.2.840.10008.1.2.1\0"
    meta = el(0x0002, 0x0010, b"UI", ts)
    group = el(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta))) + meta
    body = (el(0x0028, 0x0002, b"US", struct.pack("<H", 1)) + el(0x0028, 0x0004, b"CS", b"MONOCHROME2 ")
            + el(0x0028, 0x0010, b"US", struct.pack("<H", h)) + el(0x0028, 0x0011, b"US", struct.pack("<H", w))
            + el(0x0028, 0x0100, b"US", struct.pack("<H", 16)) + el(0x0028, 0x0101, b"US", struct.pack("<H", 16))
            + el(0x0028, 0x0102, b"US", struct.pack("<H", 15)) + el(0x0028, 0x0103, b"US", struct.pack("<H", 0))
            + el(0x7FE0, 0x0010, b"OW", b"\0" * 64))
    return b"\0" * 128 + b"DICM" + group + body


def patched_jpeg(w, h, folder):
    """A small progressive JPEG whose frame header is made to say w x h."""
    src = os.path.join(folder, ".small.jpg")
    subprocess.run(["convert", "-size", "64x64", "plasma:", "-interlace", "JPEG", src], check=True)
    data = bytearray(open(src, "rb").read())
    os.remove(src)
    at = data.index(b"\xff\xc2")
    data[at + 5:at + 9] = struct.pack(">HH", h, w)
    return bytes(data)


def patched_j2k(w, h, folder):
    """A one-component codestream without wavelet levels (nothing to reduce), made to say w x h."""
    src, out = os.path.join(folder, ".small.pgm"), os.path.join(folder, ".small.j2k")
    subprocess.run(["convert", "-size", "64x64", "plasma:", "-colorspace", "Gray", src], check=True)
    subprocess.run(["opj_compress", "-i", src, "-o", out, "-n", "1", "-t", "64,64"], check=True,
                   stdout=subprocess.DEVNULL)
    data = bytearray(open(out, "rb").read())
    os.remove(src)
    os.remove(out)
    data[8:16] = struct.pack(">II", w, h)
    return bytes(data)


def patched_heic(w, h, folder):
    """A small HEIC whose image spatial extent (ispe) is made to say w x h; None without heif-enc."""
    src, out = os.path.join(folder, ".small.png"), os.path.join(folder, ".small.heic")
    subprocess.run(["convert", "-size", "64x64", "plasma:", src], check=True)
    made = subprocess.run(["heif-enc", "-q", "50", src, "-o", out], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0
    os.remove(src)
    if not made:
        return None
    data = bytearray(open(out, "rb").read())
    os.remove(out)
    at = data.index(b"ispe")
    data[at + 8:at + 16] = struct.pack(">II", w, h)
    return bytes(data)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    files = {
        "png-16k.png": png(16384, 16384),
        "png-wide.png": png(65535, 4096),
        "png-64k.png": png(65535, 65535),
        "gif-16k.gif": gif(16384, 16384),
        "gif-64k.gif": gif(65535, 65535),
        "tiff-strip-16k.tif": tiff(16384, 16384),
        "tiff-tiled-16k.tif": tiff(16384, 16384, tiled=True),
        "tiff-raw-16k.tif": tiff(16384, 16384, compression=1, strip=b"\0" * 64),
        "webp-vp8l-16k.webp": webp_vp8l(16383, 16383),
        "webp-vp8-16k.webp": webp_vp8(16383, 16383),
        "j2k-16k.j2k": jp2k(16384, 16384),
        "bmp-16k.bmp": bmp(16384, 16384),
        "tga-16k.tga": tga(16384, 16384),
        "tga-rle-16k.tga": tga(16384, 16384, rle=True),
        "pnm-16k.ppm": pnm(16384, 16384),
        "psd-16k.psd": psd(16384, 16384),
        "pcx-16k.pcx": pcx(16384, 16384),
        "dicom-16k.dcm": dicom(16384, 16384),
        "dicom-64k.dcm": dicom(65535, 65535),
        "dng-16k.dng": tiff(16384, 16384, compression=1, strip=b"\0" * 64),
        "jpeg-progressive-16k.jpg": patched_jpeg(16384, 16384, folder),
        "j2k-flat-16k.j2k": patched_j2k(16384, 16384, folder),
    }
    heic = patched_heic(16000, 16000, folder)
    if heic:
        files["heic-16k.heic"] = heic
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    if "--sparse" in sys.argv[2:]:
        for name, data in (("sparse-6g.webp", webp_vp8l(16383, 16383)), ("sparse-6g.bmp", bmp(16384, 16384))):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
                f.truncate(6 << 30)


if __name__ == "__main__":
    main()
