#!/usr/bin/python3
"""Check a corpus built by make_corpus.py against its own truth and manifests.

    check_corpus.py OUT [--only SETS]   (SETS: visual, throughput, identical, edits)

Every listed file must exist and decode (HEIC through heif-convert), the visual copies must have
the sizes and orientation their transform implies, the throughput manifest must match the files,
and in the identical set equal content ids must mean equal bytes and different ids different
bytes. Prints one line per set; exits non-zero on the first set with faults.
"""

import argparse
import collections
import csv
import hashlib
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageStat


def read_tsv(path, header):
    with open(path, newline="") as f:
        rows = list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
    if not rows or rows[0] != header:
        raise SystemExit("%s: header %r, expected %r" % (path, rows[:1], header))
    return rows[1:]


def decode(path):
    if path.endswith(".heic"):
        with tempfile.TemporaryDirectory() as tmp:
            png = os.path.join(tmp, "out.png")
            result = subprocess.run(["heif-convert", path, png], capture_output=True, text=True)
            if result.returncode != 0:
                raise ValueError(result.stderr.strip())
            with Image.open(png) as im:
                return im.convert("RGB")
    with Image.open(path) as im:
        im.load()
        return im.convert("RGB")


def difference(a, b):
    """Mean absolute difference (0-255) of two pictures of one size, on 64 x 64 grey samples."""
    a = a.convert("L").resize((64, 64), Image.BILINEAR)
    b = b.convert("L").resize((64, 64), Image.BILINEAR)
    return ImageStat.Stat(ImageChops.difference(a, b)).mean[0]


def decoded_cluster(folder, cluster, files, expected, faults):
    """Every picture of one cluster by transform, or None (with the fault noted) when the cluster
    does not hold the expected number of files or one of them does not decode."""
    if len(files) != expected:
        faults.append("%s: %d files" % (cluster, len(files)))
        return None
    try:
        return {t: decode(os.path.join(folder, p)) for t, p in files.items()}
    except Exception as error:  # any decoder failure is a fault of the corpus
        faults.append("%s: %s" % (cluster, error))
        return None


def check_visual(folder):
    faults = []
    rows = read_tsv(os.path.join(folder, "truth.tsv"), ["path", "cluster", "transform"])
    clusters = collections.defaultdict(dict)
    for path, cluster, transform in rows:
        clusters[cluster][transform] = path
    for cluster, files in sorted(clusters.items()):
        series = cluster.startswith("s")
        pictures = decoded_cluster(folder, cluster, files, 4 if series else 17, faults)
        if pictures is None:
            continue
        base = pictures["original"]
        w, h = base.size
        if max(w, h) > 1600:
            faults.append("%s: original is %dx%d" % (cluster, w, h))
        edge = round(0.06 * min(w, h))
        white = pictures["frame_white"]
        if white.size != (w + 2 * edge, h + 2 * edge) or difference(
                white.crop((edge, edge, edge + w, edge + h)), base) > 6.0:
            faults.append("%s/frame_white: not the original in a frame" % cluster)
        if series:
            continue
        black = pictures["frame_black"]
        black_edge = (black.width - w) // 2
        if not (0.03 * min(w, h) - 1 <= black_edge <= 0.10 * min(w, h) + 1) or difference(
                black.crop((black_edge, black_edge, black_edge + w, black_edge + h)), base) > 6.0:
            faults.append("%s/frame_black: not the original in a 3-10 %% frame" % cluster)
        expected = {
            "resized": (w // 2, h // 2),
            "rot90": (h, w),
            "rot270": (h, w),
            "border": (w + 2 * edge, h + 2 * edge),
        }
        for transform, size in expected.items():
            if pictures[transform].size != size:
                faults.append("%s/%s: %s, expected %s" % (cluster, transform, pictures[transform].size, size))
        # Pictures that must show the original's pixels (after undoing the transform).
        same = {
            "reencoded": pictures["reencoded"],
            "rot90": pictures["rot90"].transpose(Image.ROTATE_90),
            "rot180": pictures["rot180"].transpose(Image.ROTATE_180),
            "rot270": pictures["rot270"].transpose(Image.ROTATE_270),
            "mirror": pictures["mirror"].transpose(Image.FLIP_LEFT_RIGHT),
            "border": pictures["border"].crop((edge, edge, edge + w, edge + h)),
            "resized": pictures["resized"].resize((w, h), Image.BILINEAR),
        }
        for transform in ("png", "webp", "tiff", "jp2", "heic"):
            same[transform] = pictures[transform]
        for transform, picture in same.items():
            if picture.size != base.size or difference(picture, base) > 6.0:
                faults.append("%s/%s: does not show the original" % (cluster, transform))
        skew = pictures["skew"]
        if not (0.85 * w < skew.width < w and 0.85 * h < skew.height < h):
            faults.append("%s/skew: %s from %s" % (cluster, skew.size, base.size))
        if ImageStat.Stat(pictures["bright"].convert("L")).mean[0] <= ImageStat.Stat(base.convert("L")).mean[0]:
            faults.append("%s/bright: not brighter" % cluster)
    return len(rows), faults


def check_edits(folder):
    faults = []
    rows = read_tsv(os.path.join(folder, "truth.tsv"), ["path", "cluster", "transform", "family"])
    clusters = collections.defaultdict(dict)
    for path, cluster, transform, _ in rows:
        clusters[cluster][transform] = path
    for cluster, files in sorted(clusters.items()):
        pictures = decoded_cluster(folder, cluster, files, 17, faults)
        if pictures is None:
            continue
        base = pictures["original"]
        w, h = base.size

        def fault(transform, what):
            faults.append("%s/%s: %s" % (cluster, transform, what))

        # Crops cut 1:1 from the original must show its pixels where they were cut.
        for transform, fraction in (("crop-centre-90", 0.9), ("crop-centre-75", 0.75)):
            picture = pictures[transform]
            cw, ch = round(w * fraction), round(h * fraction)
            box = ((w - cw) // 2, (h - ch) // 2)
            if picture.size != (cw, ch):
                fault(transform, "%s, expected %s" % (picture.size, (cw, ch)))
            elif difference(picture, base.crop(box + (box[0] + cw, box[1] + ch))) > 6.0:
                fault(transform, "not the original's centre")
        corner = pictures["crop-corner-80"]
        cw, ch = corner.size
        boxes = [(x, y, x + cw, y + ch) for x in (0, w - cw) for y in (0, h - ch)]
        if abs(cw - 0.8 * w) > 1 or min(difference(corner, base.crop(b)) for b in boxes) > 6.0:
            fault("crop-corner-80", "not an 80 % corner of the original")
        for transform, ratio in (("crop-square", 1.0), ("crop-portrait-4x5", 0.8)):
            picture = pictures[transform]
            if abs(picture.width / picture.height - ratio) > 0.01 or picture.width > 1080:
                fault(transform, "%s is not %.2f wide per high, at most 1080 wide" % (picture.size, ratio))
        turned = pictures["straighten"]
        if not (0.75 * w < turned.width < 0.97 * w and 0.75 * h < turned.height < 0.97 * h):
            fault("straighten", "%s from %s" % (turned.size, base.size))
        shot = pictures["screenshot"]
        if shot.size != (1080, 2340):
            fault("screenshot", "%s" % (shot.size,))
        else:
            photo_h = round(h * 1080 / w)
            if photo_h <= 2340 - 330:
                top = (2340 - photo_h) // 2
                if difference(shot.crop((0, top, 1080, top + photo_h)), base) > 6.0:
                    fault("screenshot", "the original is not fitted to the width")
        grey = pictures["greyscale"]
        r, g, b = grey.split()
        if grey.size != base.size or ImageChops.difference(r, g).getbbox() or ImageChops.difference(g, b).getbbox():
            fault("greyscale", "not grey at the original's size")
        # difference() compares grey levels, where the grey copy equals the original.
        # A blur changes little at 64 x 64 on a smooth picture: its floor is lower.
        for transform, least in (("caption", 0.2), ("logo", 0.2), ("colour", 0.2), ("sepia", 0.2),
                                 ("blur", 0.05), ("noise", 0.2)):
            picture = pictures[transform]
            change = difference(picture, base) if picture.size == base.size else None
            if change is None or not least < change < 40.0:
                fault(transform, "size %s, change %s" % (picture.size, change))
        messenger = pictures["messenger"]
        if max(messenger.size) != min(1280, max(w, h)):
            fault("messenger", "%s from %s" % (messenger.size, base.size))
        squeezed = pictures["squeezed"]
        change = (squeezed.width / squeezed.height) / (w / h)
        if not (0.84 <= change <= 0.91 or 1 / 0.91 <= change <= 1 / 0.84):
            fault("squeezed", "aspect x %.3f" % change)
    return len(rows), faults


def check_throughput(folder, megapixels):
    faults = []
    rows = read_tsv(os.path.join(folder, "manifest.tsv"), ["path", "width", "height", "bytes"])
    for path, width, height, size in rows:
        full = os.path.join(folder, path)
        if not os.path.isfile(full) or os.path.getsize(full) != int(size):
            faults.append("%s: missing or not %s bytes" % (path, size))
            continue
        with Image.open(full) as im:
            if im.format != "JPEG" or im.size != (int(width), int(height)):
                faults.append("%s: %s %s" % (path, im.format, im.size))
        mp = int(width) * int(height) / 1e6
        if megapixels and not (megapixels[0] * 0.99 <= mp <= megapixels[1] * 1.01):
            faults.append("%s: %.2f MP" % (path, mp))
    return len(rows), faults


def check_identical(folder):
    faults = []
    rows = read_tsv(os.path.join(folder, "manifest.tsv"), ["path", "content", "kind"])
    digest_of_content = {}
    content_of_digest = {}
    kinds = collections.Counter()
    for path, content, kind in rows:
        kinds[kind] += 1
        full = os.path.join(folder, path)
        if not os.path.isfile(full):
            faults.append("%s: missing" % path)
            continue
        with open(full, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).hexdigest()
        if digest_of_content.setdefault(content, digest) != digest:
            faults.append("%s: content %s but different bytes" % (path, content))
        if content_of_digest.setdefault(digest, content) != content:
            faults.append("%s: same bytes as content %s" % (path, content_of_digest[digest]))
        if kind == "empty" and data:
            faults.append("%s: not empty" % path)
        if kind == "differs-after-32k" and len(data) <= 65536:
            faults.append("%s: only %d bytes" % (path, len(data)))
    files = [r for r in rows if r[2] in ("large-base", "differs-after-32k")]
    heads = collections.Counter()
    for path, _, _ in files:
        with open(os.path.join(folder, path), "rb") as f:
            heads[(os.path.getsize(os.path.join(folder, path)), f.read(32768))] += 1
    if any(n != 2 for n in heads.values()):
        faults.append("32 KiB pairs: heads do not come in pairs")
    group_sizes = collections.Counter(r[1] for r in rows)
    print("  kinds: %s; groups of 2+: %d" % (dict(kinds), sum(1 for n in group_sizes.values() if n > 1)))
    return len(rows), faults


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--only", default="visual,throughput,identical")
    parser.add_argument("--megapixels", default="", help="MIN-MAX the throughput set was built with")
    args = parser.parse_args(argv)
    megapixels = tuple(float(v) for v in args.megapixels.split("-")) if args.megapixels else None
    failed = False
    for name in args.only.split(","):
        folder = os.path.join(args.out, name)
        if name == "visual":
            count, faults = check_visual(folder)
        elif name == "throughput":
            count, faults = check_throughput(folder, megapixels)
        elif name == "edits":
            count, faults = check_edits(folder)
        else:
            count, faults = check_identical(folder)
        print("%s: %d rows, %d faults" % (name, count, len(faults)))
        for fault in faults[:20]:
            print("  " + fault)
        failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
