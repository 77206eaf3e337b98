#!/usr/bin/python3
"""Fails when a file includes a header of a layer above it, or a Qt header outside the window.

The layers, bottom up (docs/architecture.md):

    app  <-  engine  <-  cache, config  <-  ui  <-  gui  <-  the entry routine (src/pictwin), tools/

A file may include headers of its own layer and of the layers below it; cache and config stand
side by side and include neither each other. src/engine/imaging is engine and src/app/platform is
app. The tests of a layer (tests/<layer>) follow their layer's rule, and every test may include
the shared test helpers (tests/support), which themselves may include app and engine only; the
window's script (tests/tour) is gui. Only src/gui, src/pictwin and the window's tests include Qt
headers.

Usage: check-layers.py [--root SOURCE_TREE]; prints one line per wrong include, exit status 1 when
there is any.
"""

import argparse
import re
import sys
from pathlib import Path

# What each layer may include besides itself.
BELOW = {
    "app": set(),
    "engine": {"app"},
    "cache": {"app", "engine"},
    "config": {"app", "engine"},
    "ui": {"app", "engine", "cache", "config"},
    "gui": {"app", "engine", "cache", "config", "ui"},
    "pictwin": {"app", "engine", "cache", "config", "ui", "gui"},
    "tools": {"app", "engine", "cache", "config", "ui", "gui"},
}
# The header folders of the layers as includes name them ("engine/loader.h"), and the window
# script's folder with the layer it belongs to.
INCLUDE_LAYER = {name: name for name in BELOW if name != "tools"}
INCLUDE_LAYER["tour"] = "gui"
# The folders of the tests whose layer is not their own name.
TEST_LAYER = {"support": "engine", "tour": "gui"}
QT_ALLOWED = ("src/gui/", "src/pictwin/", "tests/gui/", "tests/tour/")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".in"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Za-z0-9]*|Qt[A-Za-z0-9]*/.+)$")


def layer_of(relative: str):
    """The layer of a file of the tree (a path relative to the root), None for a file no rule
    covers."""
    parts = relative.split("/")
    if len(parts) >= 3 and parts[0] == "src" and parts[1] in BELOW:
        return parts[1]
    if len(parts) >= 2 and parts[0] == "tools":
        return "tools"
    if len(parts) >= 3 and parts[0] == "tests":
        return TEST_LAYER.get(parts[1], parts[1] if parts[1] in BELOW else None)
    return None


def problems_of(root: Path, relative: str):
    layer = layer_of(relative)
    if layer is None:
        return []
    found = []
    text = (root / relative).read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        bracket, header = match.groups()
        where = f"{relative}:{number}"
        if bracket == "<" and QT_HEADER.match(header):
            if not relative.startswith(QT_ALLOWED):
                found.append(f"{where}: Qt header <{header}> outside src/gui and src/pictwin")
            continue
        first = header.split("/", 1)[0]
        if "/" not in header or first not in INCLUDE_LAYER:
            continue  # a header of the file's own folder or of a library
        # An angle include names a project header only when the file is there.
        if bracket == "<" and not (root / "src" / header).exists():
            continue
        target = INCLUDE_LAYER[first]
        if target != layer and target not in BELOW[layer]:
            found.append(f"{where}: {layer} includes {header}, of the layer {target} "
                         f"above or beside it")
    return found


def check(root: Path):
    problems = []
    for top in ("src", "tools", "tests"):
        for path in sorted((root / top).rglob("*")):
            if path.is_file() and path.suffix in SOURCE_SUFFIXES:
                problems += problems_of(root, path.relative_to(root).as_posix())
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent,
                        help="the source tree (default: the one this script lies in)")
    args = parser.parse_args(argv)
    problems = check(args.root)
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} include(s) against the layer rule (docs/architecture.md)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
