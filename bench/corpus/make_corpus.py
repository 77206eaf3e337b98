#!/usr/bin/python3
"""Build the benchmark corpus from the photos that Debian packages install.

    make_corpus.py OUT [--only SETS] [--throughput N] [--megapixels MIN-MAX] [--jobs J]

Sets (see README.md next to this file):
  visual      originals plus transformed copies, with truth.tsv (the expected clusters)
  throughput  N JPEGs of MIN-MAX megapixels, with manifest.tsv
  identical   byte copies, equal-size look-alikes, empty files and singletons, with manifest.tsv
  edits       photos the visual set does not use, each with the edits people make (crops, a
              straightened copy, a phone screenshot, a caption, colour edits, ...), with truth.tsv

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
    from PIL import Image, ImageChops, ImageDraw, ImageEnhance, ImageFilter, ImageFont, ImageOps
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
ALL_SETS = ["visual", "throughput", "identical", "edits"]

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
# Edits set

# Photographs the visual set leaves out: smaller than its 0.5 megapixels, or in the opencv
# documentation tree among figures (its building.jpg is left out: the visual set has that picture). Each is checked against the visual set's photos (and the
# others of this list) when the set is made, and left out if it shows the same picture.
EDITS_PHOTOS = (
    "/usr/share/doc/opencv-doc/examples/data/apple.jpg",
    "/usr/share/doc/opencv-doc/examples/data/baboon.jpg",
    "/usr/share/doc/opencv-doc/examples/data/butterfly.jpg",
    "/usr/share/doc/opencv-doc/examples/data/fruits.jpg",
    "/usr/share/doc/opencv-doc/examples/data/home.jpg",
    "/usr/share/doc/opencv-doc/examples/data/left.jpg",
    "/usr/share/doc/opencv-doc/examples/data/messi5.jpg",
    "/usr/share/doc/opencv-doc/examples/data/orange.jpg",
    "/usr/share/doc/opencv-doc/examples/data/squirrel_cls.jpg",
    "/usr/share/doc/opencv-doc/examples/data/aero1.jpg",
    "/usr/share/doc/opencv-doc/examples/data/board.jpg",
    "/usr/share/doc/opencv-doc/examples/data/stuff.jpg",
    "/usr/share/doc/opencv-doc/examples/data/pca_test1.jpg",
    "/usr/share/doc/opencv-doc/examples/data/leuvenA.jpg",
    "/usr/share/doc/opencv-doc/examples/data/rubberwhale1.png",
    "/usr/share/doc/opencv-doc/examples/text/scenetext01.jpg",
    "/usr/share/doc/opencv-doc/examples/text/scenetext06.jpg",
    "/usr/share/doc/opencv-doc/examples/alphamat/input_images/plant.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/pexels_double_decker_bus.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/newspaper.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/sample.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/choriginal.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/retina_TreeHdr_small.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/fusion_mertens.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/handSrc.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/studentsSample_input.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/astra_color.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/Threshold_inRange_Tutorial_Result_input.jpeg",
    "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/4_barcodes.jpg",
    "/usr/share/doc/opencv-doc/opencv4/html/Background_Subtraction_Tutorial_frame.jpg",
    "/usr/share/libjxl-testdata/external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png",
    "/usr/share/libjxl-testdata/external/wesaturate/500px/tmshre_riaphotographs_srgb8.png",
    "/usr/share/libjxl-testdata/external/wesaturate/500px/u76c0g_bliznaca_srgb8.png",
    "/usr/share/libjxl-testdata/jxl/hdr_room.png",
    "/usr/share/gocode/src/github.com/disintegration/imaging/testdata/branches.jpg",
    "/usr/share/gocode/src/github.com/disintegration/imaging/testdata/flowers.png",
    "/usr/share/gocode/src/github.com/rwcarlsen/goexif/exif/sample1.jpg",
)

# The edits of each photo: file name, edit, and the family the targets are set per.
EDITS = [
    ("crop-centre-90.jpg", "crop"),
    ("crop-centre-75.jpg", "crop"),
    ("crop-corner-80.jpg", "crop"),
    ("crop-square.jpg", "crop"),
    ("crop-portrait-4x5.jpg", "crop"),
    ("straighten.jpg", "straighten"),
    ("screenshot", "screenshot"),  # .png, every third photo .jpg
    ("caption.jpg", "overlay"),
    ("logo.jpg", "overlay"),
    ("colour.jpg", "colour"),
    ("greyscale.jpg", "colour"),
    ("sepia.jpg", "colour"),
    ("messenger.jpg", "quality"),
    ("squeezed.jpg", "quality"),
    ("blur.jpg", "quality"),
    ("noise.jpg", "quality"),
]

EDITS_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
EDITS_FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SCREEN_SIZE = (1080, 2340)
SCREEN_BACKGROUND = (14, 14, 16)
SCREEN_INK = (205, 205, 208)
# What social apps export square and 4:5 crops at (no crop is scaled up).
EXPORT_WIDTH = 1080
CAPTIONS = (
    "Summer holidays 2023",
    "Happy birthday!",
    "Best day ever",
    "Greetings from the coast",
    "Good morning :)",
    "Weekend mood",
)


def font(size, bold=False):
    return ImageFont.truetype(EDITS_FONT_BOLD if bold else EDITS_FONT, size)


def edits_photos(visual_photos):
    """The photographs of EDITS_PHOTOS that show no picture of the visual set nor of an
    earlier entry; returns (kept paths, [(left out path, reason)])."""
    kept, thumbs, left_out = [], [], []
    known = [(p, fingerprint_small(p)) for p, _, _ in visual_photos]
    for path in EDITS_PHOTOS:
        if not os.path.isfile(path):
            left_out.append((path, "not installed"))
            continue
        thumb = fingerprint_small(path)
        same = [p for p, t in known if t is not None and thumb_distance(thumb, t) < SAME_PICTURE_DISTANCE]
        same += [p for p, t in zip(kept, thumbs) if thumb_distance(thumb, t) < SAME_PICTURE_DISTANCE]
        if same:
            left_out.append((path, "same picture as " + same[0]))
            continue
        kept.append(path)
        thumbs.append(thumb)
    return kept, left_out


def fingerprint_small(path):
    """The 16 x 16 grey thumbnail of fingerprint(), whatever the picture's size."""
    try:
        with Image.open(path) as im:
            im.load()
            return flatten(upright(im)).convert("L").resize((16, 16), Image.BILINEAR).tobytes()
    except Exception:
        return None


def centre_crop(im, fw, fh, anchor=(0.5, 0.5)):
    """A crop of fw x fh of the width and height; anchor (0-1) places it (0, 0 = top left)."""
    w, h = round(im.width * fw), round(im.height * fh)
    left = round((im.width - w) * anchor[0])
    top = round((im.height - h) * anchor[1])
    return im.crop((left, top, left + w, top + h))


def aspect_crop(im, ratio):
    """The largest centred crop of width / height = ratio."""
    if im.width / im.height > ratio:
        w, h = round(im.height * ratio), im.height
    else:
        w, h = im.width, round(im.width / ratio)
    return centre_crop(im, w / im.width, h / im.height)


def exported(im, width=EXPORT_WIDTH):
    if im.width <= width:
        return im
    return im.resize((width, max(1, round(im.height * width / im.width))), Image.LANCZOS)


def status_icons(draw, rng, width):
    """Clock on the left; signal, wi-fi and battery on the right, in light grey."""
    ink = SCREEN_INK
    clock = "%d:%02d" % (rng.randint(7, 23), rng.randint(0, 59))
    face = font(40, bold=True)
    draw.text((54, 30), clock, font=face, fill=ink)
    # A notification icon or two after the clock.
    x = 54 + round(draw.textlength(clock, font=face)) + 24
    for _ in range(rng.randint(0, 2)):
        draw.rounded_rectangle((x, 40, x + 30, 70), radius=6, outline=ink, width=4)
        x += 46
    right = width - 54
    # Battery: outline, level, tip.
    draw.rounded_rectangle((right - 62, 36, right - 8, 72), radius=7, outline=ink, width=4)
    level = rng.uniform(0.2, 1.0)
    draw.rectangle((right - 56, 42, right - 56 + round(42 * level), 66), fill=ink)
    draw.rectangle((right - 8, 47, right - 2, 61), fill=ink)
    # Wi-fi: three arcs and a dot.
    cx, cy = right - 110, 72
    for r in (34, 23, 12):
        draw.arc((cx - r, cy - r, cx + r, cy + r), 225, 315, fill=ink, width=5)
    draw.ellipse((cx - 4, cy - 6, cx + 4, cy + 2), fill=ink)
    # Signal: four bars.
    base = right - 190
    for i in range(4):
        draw.rectangle((base + 12 * i, 70 - 8 * (i + 1), base + 12 * i + 8, 72), fill=ink)


def navigation_bar(draw, width, height):
    ink = SCREEN_INK
    y = height - 84
    cx = width // 2
    # Back, home, recents.
    draw.polygon([(cx - 270, y), (cx - 240, y - 22), (cx - 240, y + 22)], outline=ink, width=4)
    draw.ellipse((cx - 22, y - 22, cx + 22, y + 22), outline=ink, width=4)
    draw.rounded_rectangle((cx + 230, y - 20, cx + 270, y + 20), radius=5, outline=ink, width=4)


def screenshot(im, rng):
    """The photo as a phone shows it: fitted to the width of a dark 1080 x 2340 screen, under a
    status bar and over a navigation bar."""
    width, height = SCREEN_SIZE
    canvas = Image.new("RGB", SCREEN_SIZE, SCREEN_BACKGROUND)
    photo_h = round(im.height * width / im.width)
    top_limit, bottom_limit = 150, height - 180
    if photo_h > bottom_limit - top_limit:  # a tall picture: fitted to the free height instead
        photo_h = bottom_limit - top_limit
        photo_w = round(im.width * photo_h / im.height)
    else:
        photo_w = width
    photo = im.resize((photo_w, photo_h), Image.LANCZOS if photo_w < im.width else Image.BICUBIC)
    canvas.paste(photo, ((width - photo_w) // 2, (height - photo_h) // 2))
    draw = ImageDraw.Draw(canvas)
    status_icons(draw, rng, width)
    navigation_bar(draw, width, height)
    return canvas


def captioned(im, rng):
    out = im.copy()
    draw = ImageDraw.Draw(out)
    size = max(12, round(0.07 * im.height))
    text = rng.choice(CAPTIONS)
    face = font(size, bold=True)
    while draw.textlength(text, font=face) > 0.9 * im.width and size > 10:
        size -= 2
        face = font(size, bold=True)
    x = (im.width - draw.textlength(text, font=face)) / 2
    y = im.height - round(1.6 * size)
    draw.text((x, y), text, font=face, fill=(255, 255, 255), stroke_width=max(1, size // 14),
              stroke_fill=(0, 0, 0))
    return out


def with_logo(im, rng):
    out = im.copy()
    draw = ImageDraw.Draw(out)
    side = max(12, round(0.12 * min(im.size)))
    margin = round(0.03 * min(im.size))
    corner = rng.randrange(4)
    x = margin if corner in (0, 2) else im.width - margin - side
    y = margin if corner in (0, 1) else im.height - margin - side
    colour = rng.choice([(200, 30, 40), (20, 90, 180), (240, 170, 0), (30, 140, 60)])
    draw.rounded_rectangle((x, y, x + side, y + side), radius=side // 5, fill=colour)
    inner = side // 4
    draw.ellipse((x + inner, y + inner, x + side - inner, y + side - inner), fill=(255, 255, 255))
    draw.ellipse((x + 3 * side // 8, y + 3 * side // 8, x + 5 * side // 8, y + 5 * side // 8),
                 fill=colour)
    return out


def colour_edit(im, rng):
    out = ImageEnhance.Brightness(im).enhance(rng.uniform(0.85, 1.15))
    out = ImageEnhance.Contrast(out).enhance(rng.uniform(1.1, 1.3))
    return ImageEnhance.Color(out).enhance(rng.uniform(1.2, 1.5))


def sepia(im):
    return ImageOps.colorize(im.convert("L"), black=(40, 26, 13), white=(255, 240, 200))


def squeezed(im, rng):
    factor = rng.uniform(0.85, 0.90)
    if rng.random() < 0.5:
        return im.resize((max(1, round(im.width * factor)), im.height), Image.LANCZOS)
    return im.resize((im.width, max(1, round(im.height * factor))), Image.LANCZOS)


def noisy(im, rng, sigma=12.0):
    # effect_noise is seeded by the C library, not by rng: draw the noise from rng instead.
    noise = Image.frombytes(
        "L", im.size, bytes(max(0, min(255, round(rng.gauss(128, sigma)))) for _ in range(im.width * im.height))
    )
    return ImageChops.add(im, Image.merge("RGB", (noise, noise, noise)), scale=1.0, offset=-128)


def make_edits_cluster(task):
    cluster, source, folder, index = task
    os.makedirs(folder, exist_ok=True)
    with Image.open(source) as im:
        im.load()
        im = flatten(upright(im))
    scale = VISUAL_LONG_SIDE / max(im.size)
    if scale < 1.0:
        im = im.resize((max(1, round(im.width * scale)), max(1, round(im.height * scale))), Image.LANCZOS)
    original_path = os.path.join(folder, "original.jpg")
    im.save(original_path, "JPEG", quality=92)
    with Image.open(original_path) as base:
        base.load()
    rng = random.Random("edits-" + cluster)
    names = []

    def save(name, picture, quality=90):
        path = os.path.join(folder, name)
        if name.endswith(".png"):
            picture.save(path, "PNG", compress_level=6)
        else:
            picture.save(path, "JPEG", quality=quality)
        names.append(name)

    save("crop-centre-90.jpg", centre_crop(base, 0.9, 0.9))
    save("crop-centre-75.jpg", centre_crop(base, 0.75, 0.75))
    corner = rng.choice([(0, 0), (1, 0), (0, 1), (1, 1)])
    save("crop-corner-80.jpg", centre_crop(base, 0.8, 0.8, corner))
    save("crop-square.jpg", exported(aspect_crop(base, 1.0)))
    save("crop-portrait-4x5.jpg", exported(aspect_crop(base, 0.8)))
    angle = rng.uniform(3.0, 5.0) * rng.choice((-1, 1))
    save("straighten.jpg", skewed(base, angle))
    shot = screenshot(base, rng)
    save("screenshot.jpg" if index % 3 == 0 else "screenshot.png", shot)
    save("caption.jpg", captioned(base, rng))
    save("logo.jpg", with_logo(base, rng))
    save("colour.jpg", colour_edit(base, rng))
    save("greyscale.jpg", base.convert("L"))
    save("sepia.jpg", sepia(base))
    messenger = base
    if max(base.size) > 1280:
        factor = 1280 / max(base.size)
        messenger = base.resize((round(base.width * factor), round(base.height * factor)), Image.LANCZOS)
    save("messenger.jpg", messenger, quality=25)
    save("squeezed.jpg", squeezed(base, rng))
    save("blur.jpg", base.filter(ImageFilter.GaussianBlur(max(1.5, max(base.size) / 400))))
    save("noise.jpg", noisy(base, rng))
    return cluster, names


def edit_kind(name):
    stem = name.rsplit(".", 1)[0]
    for edit, family in EDITS:
        if edit.rsplit(".", 1)[0] == stem:
            return stem, family
    raise CorpusError("no edit named %s" % name)


def build_edits(out_dir, params, pool, photos):
    if not os.path.isfile(EDITS_FONT) or not os.path.isfile(EDITS_FONT_BOLD):
        raise CorpusError("edits: %s is missing; install fonts-dejavu-core "
                          "(scripts/install-deps.sh --bench)" % EDITS_FONT)
    sources, left_out = edits_photos(photos)
    for path, reason in left_out:
        log("edits: left out %s (%s)" % (path, reason))
    if not sources:
        raise CorpusError("edits: none of the photographs is installed")
    tasks = [("e%03d" % i, source, os.path.join(out_dir, "e%03d" % i), i)
             for i, source in enumerate(sources, 1)]
    made = {}
    for cluster, names in pool.imap_unordered(make_edits_cluster, tasks):
        made[cluster] = names
        if len(made) % 10 == 0 or len(made) == len(tasks):
            log("edits: %d/%d originals" % (len(made), len(tasks)))
    with open(os.path.join(out_dir, "truth.tsv"), "w") as f:
        f.write("path\tcluster\ttransform\tfamily\n")
        for cluster, _, _, _ in tasks:
            f.write("%s/original.jpg\t%s\toriginal\toriginal\n" % (cluster, cluster))
            for name in made[cluster]:
                edit, family = edit_kind(name)
                f.write("%s/%s\t%s\t%s\t%s\n" % (cluster, name, cluster, edit, family))
    with open(os.path.join(out_dir, "sources.tsv"), "w") as f:
        f.write("cluster\tsource\n")
        for cluster, source, _, _ in tasks:
            f.write("%s\t%s\n" % (cluster, source))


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
        "edits": {"photos": len(EDITS_PHOTOS), "edits": len(EDITS)},
    }
    builders = {"visual": build_visual, "throughput": build_throughput, "identical": build_identical,
                "edits": build_edits}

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
