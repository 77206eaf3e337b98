#!/usr/bin/python3
"""Phone screenshots of photos in the comparing stage: pairs found among them and their photos.

Takes the first N originals of the bench corpus's visual set, pastes each on a dark 1080 x 2340
canvas under a status bar (a clock, signal, wifi and battery marks) and over a navigation bar's
handle, as a PNG, beside the photo itself; runs pictwin-scan over the folder (every given binary,
every similarity, with the settings of a fresh store plus the extra options) and counts the pairs
of the reported groups: screenshot with its own photo (wanted), screenshot with another photo's
screenshot, and screenshot with another photo (both unwanted).

    /usr/bin/python3 bench/screenshot_pairs.py --corpus /work/bench-corpus --count 30 \\
        --scan build-bench/tools/pictwin-scan/pictwin-scan [--scan OTHER ...] [--extra=--no-autocrop]
"""
import argparse
import itertools
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

W, H = 1080, 2340
CANVAS = (16, 16, 18)
MARKS = (236, 236, 236)


def screenshot(photo):
    shot = Image.new("RGB", (W, H), CANVAS)
    scale = min(W / photo.width, (H - 400) / photo.height)
    fitted = photo.resize((round(photo.width * scale), round(photo.height * scale)), Image.LANCZOS)
    shot.paste(fitted, ((W - fitted.width) // 2, (H - fitted.height) // 2))
    d = ImageDraw.Draw(shot)
    # The clock: four digits of thin strokes.
    for k in range(4):
        x = 48 + k * 30 + (14 if k >= 2 else 0)
        d.rectangle((x, 24, x + 18, 28), fill=MARKS)
        d.rectangle((x, 50, x + 18, 54), fill=MARKS)
        side = x + 14 if k % 2 else x
        d.rectangle((side, 24, side + 4, 54), fill=MARKS)
    d.rectangle((112, 36, 116, 42), fill=MARKS)
    # Signal bars, wifi, battery at the right.
    for k in range(4):
        d.rectangle((860 + 12 * k, 54 - 9 * k - 6, 866 + 12 * k, 54), fill=MARKS)
    d.pieslice((920, 22, 964, 66), 225, 315, fill=MARKS)
    d.rectangle((990, 26, 1044, 52), outline=MARKS, width=3)
    d.rectangle((996, 32, 1030, 46), fill=MARKS)
    # The navigation bar's handle.
    d.rounded_rectangle((420, H - 36, 660, H - 26), radius=5, fill=MARKS)
    return shot


def make_set(corpus, count, folder):
    names = sorted(n for n in os.listdir(os.path.join(corpus, "visual")) if n.startswith("p"))
    for name in names[:count]:
        with Image.open(os.path.join(corpus, "visual", name, "original.jpg")) as im:
            im.load()
            photo = im.convert("RGB")
        photo.save(os.path.join(folder, name + ".jpg"), "JPEG", quality=92)
        screenshot(photo).save(os.path.join(folder, name + "_shot.png"), "PNG")
    return names[:count]


def pairs(scan, folder, similarity, extra):
    with tempfile.TemporaryDirectory(prefix="sorvelin-shots-") as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home,
                   XDG_DATA_HOME=home, SORVELIN_CONFIG_HOME=home)
        out = subprocess.run([scan, "--format", "json", "--quiet", "--recurse", "--similarity",
                              str(similarity), *extra, folder],
                             env=env, capture_output=True, text=True, check=False)
    doc = json.loads(out.stdout)
    found = {"shot with its photo": 0, "shot with another shot": 0, "shot with another photo": 0,
             "photo with another photo": 0, "mixed groups": 0}
    for group in doc.get("groups", []):
        names = [os.path.basename(m["path"]) for m in group["members"]]
        photos = {n.split("_")[0].split(".")[0] for n in names}
        found["mixed groups"] += len(photos) > 1
        for a, b in itertools.combinations(names, 2):
            same = a.split("_")[0].split(".")[0] == b.split("_")[0].split(".")[0]
            shots = ("_shot" in a) + ("_shot" in b)
            if same:
                found["shot with its photo"] += 1
            elif shots == 2:
                found["shot with another shot"] += 1
            elif shots == 1:
                found["shot with another photo"] += 1
            else:
                found["photo with another photo"] += 1
    return found


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--corpus", required=True)
    p.add_argument("--count", type=int, default=30)
    p.add_argument("--scan", action="append", required=True)
    p.add_argument("--extra", action="append", default=[])
    p.add_argument("--similarity", default="95,90,85")
    args = p.parse_args()
    with tempfile.TemporaryDirectory(prefix="sorvelin-shotset-") as folder:
        names = make_set(args.corpus, args.count, folder)
        print(f"{len(names)} photos and their screenshots; options: {' '.join(args.extra) or '-'}")
        for scan in args.scan:
            for s in args.similarity.split(","):
                found = pairs(scan, folder, s, args.extra)
                print(f"{scan} --similarity {s}: " +
                      ", ".join(f"{k} {v}" for k, v in found.items()))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
