#!/usr/bin/python3
"""Build the benchmark corpus from the photos that Debian packages install.

    make_corpus.py OUT [--only SETS] [--throughput N] [--megapixels MIN-MAX] [--jobs J]

Sets (see README.md next to this file):
  visual      originals plus transformed copies, with truth.tsv (the expected clusters)
  throughput  N JPEGs of MIN-MAX megapixels, with manifest.tsv
  identical   byte copies, equal-size look-alikes, empty files and singletons, with manifest.tsv

Every set is deterministic. A set whose OUT/<set>/.complete holds the same parameters is kept;
otherwise its folder is removed and rebuilt, and .complete is written last.
"""

import argparse
import hashlib
import io
import json
import math
import multiprocessing
import os
import random
import resource
import shutil
import subprocess
import sys
import time

try:
    from PIL import Image, ImageEnhance, ImageOps
except ImportError:
    sys.exit("make_corpus: Pillow is missing; install python3-pil (scripts/install-deps.sh --bench)")

# Bump when the output of a set changes, so old corpora are rebuilt instead of kept.
CORPUS_VERSION = 3

PACKAGES = [
    "mate-backgrounds",
    "plasma-workspace-wallpapers",
    "lomiri-wallpapers-16.04",
    "forensics-samples-files",
    "opencv-doc",
    "libjxl-testdata",
    "golang-github-disintegration-imaging-dev",
    "golang-github-rwcarlsen-goexif-dev",
]
ALL_SETS = ["visual", "throughput", "identical"]

IMAGE_EXTENSIONS = (".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp", ".ppm", ".pnm")
MIN_ORIGINAL_PIXELS = 500_000
VISUAL_LONG_SIDE = 1600

# Paths that hold drawings, test charts, screenshots, masks or processed copies rather than
# photographs. The opencv documentation tree is mostly figures and side-by-side composites; the
# few plain photographs in it are listed by name below.
EXCLUDED_PATH_PARTS = (
    "/mate/abstract/",
    "/mate/desktop/",
    "/screenshot.",
    "/images_dark/",
    "/wide-gamut-tests/",
    "/pngsuite/",
    "/corrupt/",
    "/opencv-doc/examples/shape/",
    "/opencv-doc/examples/ximgproc/",
    "GT.png",
    "chessboard",
    "digits.png",
    "_modified.",
    "debian",
    "/goexif/tiff/",
    # The same scene from another viewpoint, or a crop of a picture taken already.
    "/graf3.",
    "/flower_cropped.",
)
OPENCV_DOC_PHOTOS = (
    "corridor_fld.jpg",
    "detect_test1.jpg",
    "detect_test2.jpg",
    "HDRtoneMapping_memorialSample.jpg",
    "yolo.jpg",
)

# Two files are taken for the same picture when their 16 x 16 grey thumbnails differ by less
# than this on average (0-255): other encodings, sizes or a stereo partner of one photo.
SAME_PICTURE_DISTANCE = 12.0

VISUAL_COPIES = [
    "resized.jpg",
    "reencoded.jpg",
    "rot90.jpg",
    "rot180.jpg",
    "rot270.jpg",
    "mirror.jpg",
    "border.jpg",
    "frame_white.jpg",
    "frame_black.jpg",
    "png.png",
    "webp.webp",
    "tiff.tif",
    "jp2.jp2",
    "heic.heic",
    "bright.jpg",
    "skew.jpg",
]

# Near-identical photographs of one series: every SERIES_EVERY-th source also gives two other
# takes of its scene (the camera panned: windows of SERIES_WIDTH of the width, SERIES_OFFSETS from
# the left edge). Each take is a distinct picture of its own, with a few copies.
SERIES_EVERY = 7
SERIES_WIDTH = 0.6
SERIES_OFFSETS = (0.0, 0.4)
SERIES_COPIES = ["resized.jpg", "reencoded.jpg", "frame_white.jpg"]

IDENTICAL_FILES = 3000
IDENTICAL_FOLDERS = 20


def log(message):
    print(message, file=sys.stderr, flush=True)


class CorpusError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Sources


def installed(package):
    result = subprocess.run(
        ["dpkg-query", "-W", "-f=${db:Status-Status}", package],
        capture_output=True,
        text=True,
    )
    return result.returncode == 0 and result.stdout.strip() == "installed"


def check_packages(need_heif):
    missing = [p for p in PACKAGES if not installed(p)]
    if need_heif and shutil.which("heif-enc") is None:
        missing.append("libheif-examples (heif-enc)")
    if missing:
        raise CorpusError(
            "missing package(s): "
            + ", ".join(missing)
            + "\nInstall them with: scripts/install-deps.sh --bench"
        )


def package_files(package):
    listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=True)
    files = []
    for line in listing.stdout.splitlines():
        # Plasma links its smaller sizes to the largest file; a link is never a picture of its own.
        if os.path.isfile(line) and not os.path.islink(line):
            files.append(line)
    return sorted(files)


def plasma_largest(paths):
    """Keep one file per wallpaper: the largest of contents/images/."""
    best = {}
    others = []
    for path in paths:
        marker = "/contents/images/"
        if marker in path:
            name = path.split(marker)[0]
            try:
                with Image.open(path) as im:
                    pixels = im.size[0] * im.size[1]
            except Exception:
                continue
            if name not in best or pixels > best[name][0]:
                best[name] = (pixels, path)
        else:
            others.append(path)
    return sorted(p for _, p in best.values()) + others


def wanted_path(package, path):
    if not path.lower().endswith(IMAGE_EXTENSIONS):
        return False
    if any(part in path for part in EXCLUDED_PATH_PARTS):
        return False
    if package == "opencv-doc" and "/opencv4/html/" in path:
        return os.path.basename(path) in OPENCV_DOC_PHOTOS
    return True


def fingerprint(path):
    """Open a candidate; return (path, width, height, thumbnail bytes) or None if unusable."""
    try:
        with Image.open(path) as im:
            width, height = im.size
            if width * height < MIN_ORIGINAL_PIXELS:
                return None
            if im.format == "JPEG":
                im.draft("RGB", (width // 8, height // 8))
            im.load()
            if im.getexif().get(0x0112) in (5, 6, 7, 8):
                width, height = height, width  # stored on its side; sizes are as shown
            thumb = flatten(upright(im)).convert("L").resize((16, 16), Image.BILINEAR)
            if thumb.getextrema()[0] == thumb.getextrema()[1]:
                return None  # one flat colour: nothing to find
            return (path, width, height, thumb.tobytes())
    except Exception:
        return None


def find_photos(pool):
    """The distinct photographs of the packages, in a fixed order, one file per picture."""
    candidates = []
    for package in PACKAGES:
        paths = [p for p in package_files(package) if wanted_path(package, p)]
        if package == "plasma-workspace-wallpapers":
            paths = plasma_largest(paths)
        candidates.extend(paths)

    digests = set()
    unique = []
    for path in candidates:
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).digest()
        if digest not in digests:
            digests.add(digest)
            unique.append(path)

    prints = [p for p in pool.map(fingerprint, unique, chunksize=4) if p is not None]
    # Larger files first so the best copy of a picture is the one kept.
    prints.sort(key=lambda p: (-(p[1] * p[2]), p[0]))
    kept = []
    for path, width, height, thumb in prints:
        if any(thumb_distance(thumb, k[3]) < SAME_PICTURE_DISTANCE for k in kept):
            continue
        kept.append((path, width, height, thumb))
    kept.sort(key=lambda p: (source_rank(p[0]), p[0]))
    return [(p[0], p[1], p[2]) for p in kept]


def source_rank(path):
    for rank, package_root in enumerate(
        ("/backgrounds/mate/", "/wallpapers/", "/backgrounds/", "/forensics-samples/",
         "/opencv-doc/", "/libjxl-testdata/", "/gocode/")
    ):
        if package_root in path:
            return rank
    return 99


def thumb_distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def upright(im):
    """The picture as shown: turned by its EXIF orientation, if it has one."""
    if im.getexif().get(0x0112, 1) != 1:
        return ImageOps.exif_transpose(im)
    return im


def flatten(im):
    """RGB with any transparency laid on white."""
    if im.mode in ("RGBA", "LA") or (im.mode == "P" and "transparency" in im.info):
        im = im.convert("RGBA")
        back = Image.new("RGB", im.size, (255, 255, 255))
        back.paste(im, mask=im.getchannel("A"))
        return back
    if im.mode != "RGB":
        return im.convert("RGB")
    return im


def all_package_jpegs():
    """Every regular JPEG file the packages install (bytes for the identical set)."""
    paths = []
    for package in PACKAGES:
        paths.extend(p for p in package_files(package) if p.lower().endswith((".jpg", ".jpeg")))
    return sorted(set(paths))


# ---------------------------------------------------------------------------------------------
# Visual set


def largest_upright_rectangle(width, height, angle_degrees):
    """Width and height of the largest axis-aligned rectangle inside a width x height
    rectangle turned by the angle (centred on it)."""
    angle = math.radians(angle_degrees)
    sin_a, cos_a = abs(math.sin(angle)), abs(math.cos(angle))
    long_side, short_side = max(width, height), min(width, height)
    if short_side <= 2.0 * sin_a * cos_a * long_side or abs(sin_a - cos_a) < 1e-10:
        # Thin enough that two corners of the crop touch the same long edge.
        half = 0.5 * short_side
        if width >= height:
            return half / sin_a, half / cos_a
        return half / cos_a, half / sin_a
    cos_2a = cos_a * cos_a - sin_a * sin_a
    return (width * cos_a - height * sin_a) / cos_2a, (height * cos_a - width * sin_a) / cos_2a


def skewed(im, angle):
    turned = im.rotate(angle, resample=Image.BICUBIC, expand=True)
    crop_w, crop_h = largest_upright_rectangle(im.width, im.height, angle)
    # One pixel in from each edge: the resampled border blends with the fill colour.
    crop_w, crop_h = int(crop_w) - 2, int(crop_h) - 2
    left = (turned.width - crop_w) // 2
    top = (turned.height - crop_h) // 2
    return turned.crop((left, top, left + crop_w, top + crop_h))


def border_colour(cluster):
    rng = random.Random("border-" + cluster)
    return (rng.randrange(256), rng.randrange(256), rng.randrange(256))


def frame_width(cluster, low=0.03, high=0.10):
    """A frame width of 3-10 % of the short side, seeded by the cluster id."""
    return random.Random("frame-" + cluster).uniform(low, high)


def framed(im, fraction, colour):
    edge = max(1, round(fraction * min(im.size)))
    return ImageOps.expand(im, border=edge, fill=colour)


def make_visual_cluster(task):
    cluster, source, folder, window = task
    os.makedirs(folder, exist_ok=True)
    with Image.open(source) as im:
        if im.format == "JPEG" and window is None:
            scale = VISUAL_LONG_SIDE / max(im.size)
            im.draft("RGB", (math.ceil(im.width * scale), math.ceil(im.height * scale)))
        im.load()
        im = flatten(upright(im))
    if window is not None:
        left, width = window
        im = im.crop((round(left * im.width), 0, round((left + width) * im.width), im.height))
    scale = VISUAL_LONG_SIDE / max(im.size)
    if scale < 1.0:
        size = (max(1, round(im.width * scale)), max(1, round(im.height * scale)))
        im = im.resize(size, Image.LANCZOS, reducing_gap=3.0)
    original_path = os.path.join(folder, "original.jpg")
    im.save(original_path, "JPEG", quality=92)

    # Every copy comes from the saved original, as a user's copies would.
    with Image.open(original_path) as base:
        base.load()
    out = lambda name: os.path.join(folder, name)
    half = (max(1, base.width // 2), max(1, base.height // 2))
    base.save(out("reencoded.jpg"), "JPEG", quality=60)
    # Different photographs framed alike (a print or export border) must not match each other
    # through their frames: every picture gets the same white frame, and a black one of a width
    # of its own.
    framed(base, 0.06, (255, 255, 255)).save(out("frame_white.jpg"), "JPEG", quality=92)
    if window is not None:
        base.resize(half, Image.LANCZOS).save(out("resized.jpg"), "JPEG", quality=92)
        return cluster
    base.resize(half, Image.LANCZOS).save(out("resized.jpg"), "JPEG", quality=92)
    # Turned clockwise by the angle in the name.
    base.transpose(Image.ROTATE_270).save(out("rot90.jpg"), "JPEG", quality=92)
    base.transpose(Image.ROTATE_180).save(out("rot180.jpg"), "JPEG", quality=92)
    base.transpose(Image.ROTATE_90).save(out("rot270.jpg"), "JPEG", quality=92)
    base.transpose(Image.FLIP_LEFT_RIGHT).save(out("mirror.jpg"), "JPEG", quality=92)
    framed(base, 0.06, border_colour(cluster)).save(out("border.jpg"), "JPEG", quality=92)
    framed(base, frame_width(cluster), (0, 0, 0)).save(out("frame_black.jpg"), "JPEG", quality=92)
    base.save(out("png.png"), "PNG", compress_level=3)
    base.save(out("webp.webp"), "WEBP", quality=85)
    base.save(out("tiff.tif"), "TIFF", compression="tiff_lzw")
    base.save(out("jp2.jp2"), "JPEG2000", quality_mode="rates", quality_layers=[20], irreversible=True)
    heic = subprocess.run(
        ["heif-enc", "-q", "75", "-p", "preset=ultrafast", original_path, "-o", out("heic.heic")],
        capture_output=True,
        text=True,
    )
    if heic.returncode != 0 or not os.path.isfile(out("heic.heic")):
        raise CorpusError("heif-enc failed on %s: %s" % (original_path, heic.stderr.strip()))
    ImageEnhance.Brightness(base).enhance(1.25).save(out("bright.jpg"), "JPEG", quality=92)
    skewed(base, 2.0).save(out("skew.jpg"), "JPEG", quality=92)
    return cluster


def build_visual(out_dir, params, pool, photos):
    rows = []
    tasks = []
    def add(cluster, source, window, copies):
        tasks.append((cluster, source, os.path.join(out_dir, cluster), window))
        for name in ["original.jpg"] + copies:
            transform = "original" if name == "original.jpg" else name.rsplit(".", 1)[0]
            rows.append((cluster + "/" + name, cluster, transform))

    for index, (source, _, _) in enumerate(photos, 1):
        add("p%03d" % index, source, None, VISUAL_COPIES)
    for index, (source, _, _) in enumerate(photos, 1):
        if index % SERIES_EVERY:
            continue
        for take, offset in enumerate(SERIES_OFFSETS, 1):
            add("s%03d-%d" % (index, take), source, (offset, SERIES_WIDTH), SERIES_COPIES)
    done = 0
    step = max(1, len(tasks) // 10)
    for _ in pool.imap_unordered(make_visual_cluster, tasks):
        done += 1
        if done % step == 0 or done == len(tasks):
            log("visual: %d/%d originals" % (done, len(tasks)))
    with open(os.path.join(out_dir, "truth.tsv"), "w") as f:
        f.write("path\tcluster\ttransform\n")
        for row in rows:
            f.write("\t".join(row) + "\n")
    with open(os.path.join(out_dir, "sources.tsv"), "w") as f:
        f.write("cluster\tsource\n")
        for cluster, source, _, _ in tasks:
            f.write("%s\t%s\n" % (cluster, source))


# ---------------------------------------------------------------------------------------------
# Throughput set

ASPECTS = [(4, 3), (3, 2), (16, 9), (4, 3), (3, 2), (3, 4), (2, 3), (9, 16)]

# One decoded source per worker process: tasks arrive grouped by source.
_decoded = {"key": None, "image": None}


def decoded_source(path, long_side):
    """The source as RGB; long_side > 0 asks for a cheaper reduced decode at least that big."""
    key = (path, long_side)
    if _decoded["key"] != key:
        _decoded["key"], _decoded["image"] = None, None
        with Image.open(path) as im:
            if long_side and im.format == "JPEG":
                scale = long_side / max(im.size)
                im.draft("RGB", (math.ceil(im.width * scale), math.ceil(im.height * scale)))
            im.load()
            im = flatten(upright(im))
        _decoded["key"], _decoded["image"] = key, im
    return _decoded["image"]


def crop_box(rng, width, height, aspect, min_fraction):
    """A random box of the aspect inside width x height, min_fraction..1 of the largest one,
    as fractions of width and height (the worker may decode the source reduced)."""
    ratio = aspect[0] / aspect[1]
    full_w = min(width, height * ratio)
    box_w = max(8.0, full_w * rng.uniform(min_fraction, 1.0))
    box_h = box_w / ratio
    left = rng.uniform(0, width - box_w)
    top = rng.uniform(0, height - box_h)
    return (left / width, top / height, (left + box_w) / width, (top + box_h) / height)


def render_jpeg(source, long_side, box, size, quality, progressive, factor=0):
    """Encode part of the source at size. With a factor, box is in pixels of the full-size
    source and is cut out 1:1 or shrunk by reduce(factor); without one, box is in fractions
    of the source's width and height and resampled bilinearly (up or down)."""
    im = decoded_source(source, long_side)
    if factor == 1:
        picture = im.crop(box)
    elif factor > 1:
        picture = im.reduce(factor, box=box)
    else:
        pixels = (box[0] * im.width, box[1] * im.height, box[2] * im.width, box[3] * im.height)
        picture = im.resize(size, Image.BILINEAR, box=pixels, reducing_gap=2.0)
    if picture.size != tuple(size):
        raise CorpusError("%s: got %s for %s" % (source, picture.size, size))
    buffer = io.BytesIO()
    picture.save(buffer, "JPEG", quality=quality, progressive=progressive)
    return buffer.getvalue()


def throughput_chunk(chunk):
    sizes = []
    for path, source, box, size, quality, progressive, factor in chunk:
        data = render_jpeg(source, 0, box, size, quality, progressive, factor)
        with open(path, "wb") as f:
            f.write(data)
        sizes.append((path, size[0], size[1], len(data)))
    return sizes


def chunks_by_source(tasks, source_of, length):
    """Tasks regrouped so that each chunk uses one source, sources in a fixed order."""
    grouped = {}
    for task in tasks:
        grouped.setdefault(source_of(task), []).append(task)
    chunks = []
    for source in sorted(grouped):
        items = grouped[source]
        for start in range(0, len(items), length):
            chunks.append(items[start : start + length])
    return chunks


def build_throughput(out_dir, params, pool, photos):
    count = params["files"]
    low, high = params["megapixels"]
    rng = random.Random("throughput-%d-%s-%s" % (count, low, high))
    # Resampling a 12 MP picture costs more than encoding it, so a file is cut 1:1 from a
    # source big enough, or reduce()d by 2 or 3 when the source allows; only sizes no source
    # holds are scaled up bilinearly.
    sources = [p for p in photos if p[1] * p[2] >= 2_000_000] or photos
    targets = [low + (high - low) * i / max(1, count - 1) for i in range(count)]
    rng.shuffle(targets)
    per_folder = 500
    tasks = []
    for index, megapixels in enumerate(targets):
        aspect = rng.choice(ASPECTS)
        ratio = aspect[0] / aspect[1]
        width = max(16, round(math.sqrt(megapixels * 1e6 * ratio)))
        height = max(16, round(width / ratio))
        fitting = [s for s in sources if s[1] >= width and s[2] >= height]
        if not fitting:
            # Big portrait sizes: no source holds them 1:1, so take another shape that fits.
            for other in rng.sample(ASPECTS, len(ASPECTS)):
                ratio = other[0] / other[1]
                width = max(16, round(math.sqrt(megapixels * 1e6 * ratio)))
                height = max(16, round(width / ratio))
                fitting = [s for s in sources if s[1] >= width and s[2] >= height]
                if fitting:
                    aspect = other
                    break
        if fitting:
            source, src_w, src_h = rng.choice(fitting)
            factor = rng.choice([k for k in (1, 2, 3) if k * width <= src_w and k * height <= src_h])
            left = rng.randrange(src_w - factor * width + 1)
            top = rng.randrange(src_h - factor * height + 1)
            box = (left, top, left + factor * width, top + factor * height)
        else:
            # The sources that hold the largest crop of this shape, scaled up.
            fit = lambda s: min(s[1], s[2] * ratio) * min(s[1] / ratio, s[2])
            best = sorted(sources, key=lambda s: (-fit(s), s[0]))[:5]
            source, src_w, src_h = rng.choice(best)
            box = crop_box(rng, src_w, src_h, aspect, 0.8)
            factor = 0
        quality = rng.randint(80, 95)
        progressive = rng.random() < 0.1
        folder = "d%02d" % (index // per_folder)
        rel = "%s/t%05d.jpg" % (folder, index)
        tasks.append((rel, source, box, (width, height), quality, progressive, factor))
    for folder in sorted({t[0].split("/")[0] for t in tasks}):
        os.makedirs(os.path.join(out_dir, folder), exist_ok=True)

    jobs = [(os.path.join(out_dir, t[0]),) + t[1:] for t in tasks]
    # One chunk per source: each source is decoded once in all.
    chunks = chunks_by_source(jobs, lambda t: t[1], count)
    results = {}
    step = max(1, count // 10)
    done = 0
    for sizes in pool.imap_unordered(throughput_chunk, chunks):
        for path, width, height, size in sizes:
            results[path] = (width, height, size)
        before = done
        done += len(sizes)
        if done // step != before // step or done == count:
            log("throughput: %d/%d files" % (done, count))
    with open(os.path.join(out_dir, "manifest.tsv"), "w") as f:
        f.write("path\twidth\theight\tbytes\n")
        for task in tasks:
            width, height, size = results[os.path.join(out_dir, task[0])]
            f.write("%s\t%d\t%d\t%d\n" % (task[0], width, height, size))


# ---------------------------------------------------------------------------------------------
# Identical set


def small_jpeg_chunk(chunk):
    return [
        render_jpeg(source, VISUAL_LONG_SIDE, box, size, quality, progressive)
        for source, box, size, quality, progressive in chunk
    ]


def generated_jpegs(rng, pool, photos, count):
    """count small, distinct JPEGs cut from the photos (0.05-0.4 MP, quality 70-95)."""
    specs = []
    for _ in range(count):
        aspect = rng.choice(ASPECTS)
        ratio = aspect[0] / aspect[1]
        megapixels = rng.uniform(0.05, 0.4)
        width = max(16, round(math.sqrt(megapixels * 1e6 * ratio)))
        height = max(16, round(width / ratio))
        source, src_w, src_h = rng.choice(photos)
        box = crop_box(rng, src_w, src_h, aspect, 0.2)
        specs.append((source, box, (width, height), rng.randint(70, 95), rng.random() < 0.2))
    # Keep the order of specs: chunks are cut by source and put back by position.
    indexed = list(enumerate(specs))
    chunks = chunks_by_source(indexed, lambda t: t[1][0], 40)
    results = [None] * count
    outputs = pool.imap(small_jpeg_chunk, [[spec for _, spec in c] for c in chunks])
    for chunk, data in zip(chunks, outputs):
        for (position, _), blob in zip(chunk, data):
            results[position] = blob
    return results


def build_identical(out_dir, params, pool, photos):
    count = params["files"]
    rng = random.Random("identical-%d" % count)
    folders = ["d%02d" % i for i in range(IDENTICAL_FOLDERS)]
    for folder in folders:
        os.makedirs(os.path.join(out_dir, folder), exist_ok=True)

    package_blobs = []
    seen = set()
    for path in all_package_jpegs():
        with open(path, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).digest()
        if data and digest not in seen:
            seen.add(digest)
            package_blobs.append(data)
    rng.shuffle(package_blobs)
    n_pairs = max(2, count // 75)
    large = [b for b in package_blobs if len(b) > 65536][:n_pairs]
    if len(large) < 2:
        raise CorpusError("identical: the packages hold too few JPEGs over 64 KiB")
    others = [b for b in package_blobs if not any(b is l for l in large)]

    entries = []  # (relative path, bytes, kind)
    names = iter("f%05d.jpg" % i for i in range(10 * count + 100))

    def place(data, kind, folder=None, name=None):
        folder = folder or rng.choice(folders)
        entries.append(("%s/%s" % (folder, name or next(names)), data, kind))

    n_empty = 6
    for _ in range(n_empty):
        place(b"", "empty")

    # Pairs of files over 64 KiB equal in their first 32 KiB: a test that reads a head only
    # must not call them identical. The first pair differs at exactly 32 KiB, the second only
    # in its last byte.
    for index, base in enumerate(large):
        if index == 0:
            offset = 32768
        elif index == 1:
            offset = len(base) - 1
        else:
            offset = rng.randrange(32768, len(base))
        changed = bytearray(base)
        changed[offset] ^= 0xFF
        place(base, "large-base")
        place(bytes(changed), "differs-after-32k")

    # Sets of equal size, different content: the original, one byte changed at its start
    # (inside the first segment, so it still decodes), in its middle and its last byte, and
    # random bytes.
    n_sets = max(1, count // 75)
    remaining = count - len(entries) - 5 * n_sets
    n_copies_target = int(0.3 * count)
    group_sizes = []
    while sum(group_sizes) < n_copies_target:
        group_sizes.append(rng.randint(2, 5))
    n_singletons = remaining - sum(group_sizes)
    if n_singletons < 0:
        raise CorpusError("identical: %d files are too few for the set's groups" % count)

    bases_needed = n_sets + len(group_sizes) + n_singletons
    blobs = others[:bases_needed]
    if len(blobs) < bases_needed:
        blobs += generated_jpegs(rng, pool, photos, bases_needed - len(blobs))
    rng.shuffle(blobs)
    bases = iter(blobs)

    for _ in range(n_sets):
        base = next(bases)
        place(base, "same-size-original")
        for kind, offset in (
            ("one-byte-start", 6),
            ("one-byte-middle", len(base) // 2),
            ("one-byte-last", len(base) - 1),
        ):
            changed = bytearray(base)
            changed[offset] ^= 0xFF
            place(bytes(changed), kind)
        place(rng.randbytes(len(base)), "random-same-size")

    for size in group_sizes:
        data = next(bases)
        where = rng.sample(folders, size)
        same_name = rng.random() < 0.4
        shared = next(names)
        for folder in where:
            place(data, "copy", folder, shared if same_name else None)

    for _ in range(n_singletons):
        place(next(bases), "singleton")

    content_ids = {}
    rng.shuffle(entries)
    with open(os.path.join(out_dir, "manifest.tsv"), "w") as manifest:
        manifest.write("path\tcontent\tkind\n")
        for done, (rel, data, kind) in enumerate(entries, 1):
            digest = hashlib.sha256(data).digest()
            content = content_ids.setdefault(digest, "c%05d" % (len(content_ids) + 1))
            with open(os.path.join(out_dir, rel), "xb") as f:
                f.write(data)
            manifest.write("%s\t%s\t%s\n" % (rel, content, kind))
            if done % max(1, len(entries) // 5) == 0:
                log("identical: %d/%d files" % (done, len(entries)))


# ---------------------------------------------------------------------------------------------
# Driver


def folder_totals(folder):
    files = 0
    size = 0
    for root, _, names in os.walk(folder):
        for name in names:
            if name == ".complete" or name.endswith(".tsv"):
                continue
            files += 1
            size += os.path.getsize(os.path.join(root, name))
    return files, size


def cpu_seconds():
    """User + system time of this process and of its finished children (workers, encoders)."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def run_set(name, out, params, build):
    folder = os.path.join(out, name)
    marker = os.path.join(folder, ".complete")
    params = dict(params, set=name, version=CORPUS_VERSION)
    if os.path.isfile(marker):
        try:
            with open(marker) as f:
                stored = json.load(f)
        except (OSError, ValueError):
            stored = {}
        if stored.get("params") == params:
            print(
                "%s: kept, %d files, %d bytes, 0.0 s" % (name, stored.get("files", 0), stored.get("bytes", 0)),
                flush=True,
            )
            return
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    start = time.monotonic()
    cpu_start = cpu_seconds()
    build(folder, params)
    files, size = folder_totals(folder)
    seconds = time.monotonic() - start
    cpu = cpu_seconds() - cpu_start
    with open(marker + ".tmp", "w") as f:
        json.dump({"params": params, "files": files, "bytes": size, "seconds": round(seconds, 1)}, f)
    os.replace(marker + ".tmp", marker)
    print("%s: %d files, %d bytes, %.1f s (CPU %.1f s)" % (name, files, size, seconds, cpu), flush=True)


def parse_megapixels(text):
    try:
        low, high = (float(v) for v in text.split("-"))
    except ValueError:
        raise argparse.ArgumentTypeError("expected MIN-MAX, for example 2-16")
    if not 0 < low <= high:
        raise argparse.ArgumentTypeError("expected 0 < MIN <= MAX")
    return low, high


def parse_sets(text):
    sets = [s.strip() for s in text.split(",") if s.strip()]
    unknown = [s for s in sets if s not in ALL_SETS]
    if unknown or not sets:
        raise argparse.ArgumentTypeError("sets are a comma list of: " + ", ".join(ALL_SETS))
    return sets


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return value


def main(argv):
    parser = argparse.ArgumentParser(description="Build the benchmark corpus from packaged photos.")
    parser.add_argument("out", metavar="OUT")
    parser.add_argument("--only", type=parse_sets, default=ALL_SETS, metavar="SETS")
    parser.add_argument("--throughput", type=positive, default=2000, metavar="N")
    parser.add_argument("--megapixels", type=parse_megapixels, default=(2.0, 16.0), metavar="MIN-MAX")
    parser.add_argument("--jobs", type=positive, default=os.cpu_count() or 1, metavar="J")
    args = parser.parse_args(argv)

    try:
        check_packages("visual" in args.only)
    except CorpusError as error:
        print("make_corpus: %s" % error, file=sys.stderr)
        return 2

    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    params = {
        "visual": {},
        "throughput": {"files": args.throughput, "megapixels": list(args.megapixels)},
        "identical": {"files": IDENTICAL_FILES},
    }
    builders = {"visual": build_visual, "throughput": build_throughput, "identical": build_identical}

    state = {}

    def photos(pool):
        if "photos" not in state:
            start = time.monotonic()
            state["photos"] = find_photos(pool)
            log("sources: %d photographs (%.1f s)" % (len(state["photos"]), time.monotonic() - start))
            if not state["photos"]:
                raise CorpusError("no usable photographs found in the packages")
        return state["photos"]

    context = multiprocessing.get_context("fork")
    try:
        for name in ALL_SETS:
            if name not in args.only:
                continue

            def build(folder, set_params, name=name):
                # A pool per set: its workers are reaped at the end, so their CPU time (and
                # heif-enc's) is counted for this set.
                with context.Pool(args.jobs) as pool:
                    builders[name](folder, set_params, pool, photos(pool))
                    pool.close()
                    pool.join()

            run_set(name, out, params[name], build)
    except CorpusError as error:
        print("make_corpus: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
