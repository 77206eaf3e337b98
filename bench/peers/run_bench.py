#!/usr/bin/python3
"""Benchmark of pictwin-scan against the decoder floor and the corpus truth.

One run times every command under /usr/bin/time -v (wall, user + system CPU, peak resident set),
checks the duplicate groups against the corpus truth, scores the visual matches pair by
pair, and writes one table (bench/results.md by default). bench/README.md, "make bench", says what
runs and how the scores are defined.

Every scan runs with a private HOME and XDG folders inside one temporary folder, so the user's
settings and caches are never read or written; the temporary folder is removed at the end. Nothing
outside the corpus and that folder is changed.
"""

from __future__ import annotations

import argparse
import datetime
import itertools
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_SCAN = ROOT / "build-bench/tools/pictwin-scan/pictwin-scan"
DEFAULT_CORPUS = ROOT / "build-bench/corpus"
DEFAULT_OUTPUT = ROOT / "bench/results.md"
MAKE_CORPUS = ROOT / "bench/corpus/make_corpus.py"
ALL_SETS = ("throughput", "visual", "edits", "identical", "metadata", "jdupes")
THRESHOLDS = (95, 90, 85)
# The edits set is scanned cold at this threshold, then warm (same cache) at the others.
EDITS_COLD_THRESHOLD = 90
NOT_AVAILABLE = "not available in this build"
# Debian packages whose versions the table names.
PACKAGES = {
    "djpeg": "libjpeg-turbo-progs",
    "jdupes": "jdupes",
}
# Side by side with jdupes: runs of each tool per folder, the best of which is compared.
JDUPES_ROUNDS = 5
PHOTO_FOLDER_FILES = 5000


class BenchError(Exception):
    pass


def log(message: str) -> None:
    print(f"[bench {time.strftime('%H:%M:%S')}] {message}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# Timed runs


@dataclass
class Run:
    set: str
    label: str
    wall: float  # seconds, measured around /usr/bin/time (its own figure is rounded to 10 ms)
    user: float
    system: float
    rss_kb: int
    rc: int
    stdout: Path
    files: int = 0
    notes: list[str] = field(default_factory=list)
    json: dict | None = None

    @property
    def cpu(self) -> float:
        return self.user + self.system

    @property
    def ok(self) -> bool:
        return self.rc == 0


def parse_time_v(text: str) -> tuple[float, float, int]:
    """user seconds, system seconds and peak resident kilobytes from /usr/bin/time -v output."""
    user = system = 0.0
    rss = 0
    for line in text.splitlines():
        key, _, value = line.strip().rpartition(": ")
        if key == "User time (seconds)":
            user = float(value)
        elif key == "System time (seconds)":
            system = float(value)
        elif key == "Maximum resident set size (kbytes)":
            rss = int(value)
    return user, system, rss


class Runner:
    def __init__(self, work: Path):
        self.work = work
        self.runs: list[Run] = []
        self._count = 0

    def timed(self, set_name: str, label: str, cmd: list[str], *, env=None, cwd=None,
              stdin: Path | None = None, files: int = 0, discard: bool = False) -> Run:
        self._count += 1
        base = self.work / "runs" / f"{self._count:02d}"
        base.parent.mkdir(exist_ok=True)
        out, err, tv = (Path(f"{base}.{s}") for s in ("out", "err", "time"))
        log(f"{set_name}: {label}")
        with open(os.devnull if discard else out, "wb") as o, open(err, "wb") as e, \
                open(stdin if stdin else os.devnull, "rb") as i:
            start = time.perf_counter()
            proc = subprocess.run(["/usr/bin/time", "-v", "-o", str(tv), *cmd], stdin=i,
                                  stdout=o, stderr=e, env=env, cwd=cwd)
            wall = time.perf_counter() - start
        user, system, rss = parse_time_v(tv.read_text(errors="replace") if tv.exists() else "")
        run = Run(set_name, label, wall, user, system, rss, proc.returncode, out, files)
        if proc.returncode != 0:
            tail = err.read_text(errors="replace").strip().splitlines()[-3:]
            run.notes.append(f"exit status {proc.returncode}")
            log(f"  exit status {proc.returncode}: {' | '.join(tail)}")
        self.runs.append(run)
        return run


class Sandbox:
    """A private HOME, XDG folders and settings folder: a fresh settings store and empty caches."""

    def __init__(self, parent: Path, name: str):
        self.home = parent / "homes" / name
        dirs = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.home / ".config",
            "XDG_CACHE_HOME": self.home / ".cache",
            "XDG_DATA_HOME": self.home / ".local/share",
            "XDG_STATE_HOME": self.home / ".local/state",
            "XDG_RUNTIME_DIR": self.home / "runtime",
            "SORVELIN_CONFIG_HOME": self.home / "sorvelin-config",
        }
        for d in dirs.values():
            d.mkdir(parents=True, exist_ok=True)
        dirs["XDG_RUNTIME_DIR"].chmod(0o700)
        self.env = dict(os.environ)
        self.env.update({k: str(v) for k, v in dirs.items()})
        self.env.pop("XDG_CONFIG_DIRS", None)
        self.env.pop("XDG_DATA_DIRS", None)


# ---------------------------------------------------------------------------------------------
# Reading the tools' groups; paths come back relative to the set's folder


def rel(path: str, base: Path) -> str:
    return os.path.relpath(os.path.normpath(path), base)


def groups_from_scan(doc: dict, base: Path) -> list[list[str]]:
    return [[rel(m["path"], base) for m in g["members"]] for g in doc.get("groups", [])]


def group_set(groups) -> set[frozenset]:
    return {frozenset(g) for g in groups if len(set(g)) > 1}


def read_tsv(path: Path) -> list[dict]:
    lines = path.read_text(encoding="utf-8").splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:] if line]


# ---------------------------------------------------------------------------------------------
# Scoring


def pairs(groups) -> set[frozenset]:
    out = set()
    for g in groups:
        out.update(frozenset(p) for p in itertools.combinations(sorted(set(g)), 2))
    return out


@dataclass
class Score:
    predicted: int
    true: int
    hits: int

    @property
    def precision(self) -> float | None:
        return self.hits / self.predicted if self.predicted else None

    @property
    def recall(self) -> float | None:
        return self.hits / self.true if self.true else None


def mixed_groups(predicted_groups, truth: dict[str, tuple[str, str]]) -> int:
    """Reported groups that hold files of more than one picture."""
    return sum(1 for g in predicted_groups
               if len({truth[f][0] for f in g if f in truth}) > 1)


def without(predicted_groups, truth: dict[str, tuple[str, str]], transforms: set[str]):
    """The groups and the truth with the copies of the given transforms left out."""
    kept = {f: v for f, v in truth.items() if v[1] not in transforms}
    return [[f for f in g if f in kept] for g in predicted_groups], kept


def score_pairs(predicted_groups, truth: dict[str, tuple[str, str]]) -> dict[str, Score]:
    """Pair-level scores, overall ("all") and per transform.

    truth maps a path to its (cluster, transform). True pairs are the pairs within one cluster,
    predicted pairs the pairs within one reported group. For a transform T, recall counts the true
    pairs that hold a T-copy (the copy with its original and with every other copy of its picture)
    and precision the predicted pairs that hold a T-copy.
    """
    clusters: dict[str, list[str]] = {}
    for path, (cluster, _) in truth.items():
        clusters.setdefault(cluster, []).append(path)
    true_pairs = pairs(clusters.values())
    predicted = pairs(predicted_groups)
    hits = predicted & true_pairs
    scores = {"all": Score(len(predicted), len(true_pairs), len(hits))}

    def with_t(pair_set, t):
        return {p for p in pair_set if any(truth.get(f, ("", ""))[1] == t for f in p)}

    for t in sorted({t for _, t in truth.values()} - {"original"}):
        tp, pp = with_t(true_pairs, t), with_t(predicted, t)
        scores[t] = Score(len(pp), len(tp), len(pp & tp))
    return scores


def false_pairs(predicted_groups, truth: dict[str, tuple[str, str]],
                transform: str | None = None) -> int:
    """Predicted pairs of files of two different pictures; with a transform, only the pairs
    whose files are both copies of that transform (two screenshots of different photos)."""
    count = 0
    for a, b in pairs(predicted_groups):
        ta, tb = truth.get(a), truth.get(b)
        if ta is None or tb is None or ta[0] == tb[0]:
            continue
        if transform is None or (ta[1] == transform and tb[1] == transform):
            count += 1
    return count


def found_with_original(predicted_groups,
                        truth: dict[str, tuple[str, str]]) -> dict[str, tuple[int, int]]:
    """Per transform (and "all"): (copies reported in one group with their picture's original,
    copies). The question a user asks of one edit: is this copy found beside its original?"""
    originals = {c: p for p, (c, t) in truth.items() if t == "original"}
    predicted = pairs(predicted_groups)
    out: dict[str, list[int]] = {"all": [0, 0]}
    for path, (cluster, t) in truth.items():
        if t == "original" or cluster not in originals:
            continue
        hit = frozenset((path, originals[cluster])) in predicted
        for key in (t, "all"):
            cell = out.setdefault(key, [0, 0])
            cell[0] += hit
            cell[1] += 1
    return {k: (v[0], v[1]) for k, v in out.items()}


def prefixed(truth: dict[str, tuple[str, str]], prefix: str) -> dict[str, tuple[str, str]]:
    """The truth of one set with its paths and clusters under prefix, to be joined with another."""
    return {f"{prefix}/{p}": (f"{prefix}/{c}", t) for p, (c, t) in truth.items()}


def compare_groups(found: set[frozenset], truth: set[frozenset], empty: set[str]) -> str:
    """'yes', or 'no' with what differs (groups of empty files named apart: tools skip them)."""
    if found == truth:
        return "yes"
    missing, extra = truth - found, found - truth
    missing_empty = {g for g in missing if g <= empty}
    parts = []
    if missing:
        note = f"{len(missing)} true groups not reported"
        if missing_empty:
            note += f" ({len(missing_empty)} of empty files)"
        parts.append(note)
    if extra:
        parts.append(f"{len(extra)} reported groups not true")
    return "no: " + ", ".join(parts)


# ---------------------------------------------------------------------------------------------
# The machine and the tools


def machine_lines() -> list[str]:
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem_kb = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem_kb = int(line.split()[1])
    try:
        debian = Path("/etc/debian_version").read_text().strip()
    except OSError:
        debian = "not Debian"
    load = ", ".join(f"{x:.2f}" for x in os.getloadavg())
    return [
        f"- CPU: {model}, {os.cpu_count()} logical processors",
        f"- RAM: {mem_kb / 1024 / 1024:.1f} GiB; Debian {debian}; kernel {platform.release()}",
        f"- load average at start (1, 5, 15 min): {load}",
    ]


def package_version(package: str) -> str:
    r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                       text=True)
    return r.stdout.strip() if r.returncode == 0 and r.stdout.strip() else "?"


def git_revision() -> str:
    r = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
                       capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else "?"


def check_tools(scan: Path, sets: set[str]) -> None:
    missing = []
    if not os.access(scan, os.X_OK):
        missing.append(f"{scan} (build it: make bench, or pass --scan)")
    needed = ["/usr/bin/time"]
    if "throughput" in sets:
        needed += ["djpeg"]
    if "jdupes" in sets:
        needed += ["jdupes"]
    for tool in needed:
        if not shutil.which(tool):
            missing.append(f"{tool} (scripts/install-deps.sh --bench installs it)")
    if missing:
        raise BenchError("missing tools:\n  " + "\n  ".join(missing))


# ---------------------------------------------------------------------------------------------
# The corpus


def groups_from_jdupes(text: str, base: Path) -> list[list[str]]:
    """jdupes prints each set of duplicates one path a line, sets apart by an empty line."""
    groups, current = [], []
    for line in text.splitlines() + [""]:
        if line.strip():
            current.append(rel(line, base))
        elif current:
            groups.append(current)
            current = []
    return groups


def make_photo_folder(folder: Path, count: int) -> tuple[int, int]:
    """count JPEGs copied from the photos the bench packages install, in 50 subfolders.

    Nine in ten are distinct: a package photo with a comment segment naming the copy put after
    its start marker (so copies of one photo share its size and differ in their first bytes), or,
    for every tenth of them, the name appended after the end of one of 50 photos (the nine or so
    made from one photo share its size and differ only in their last bytes, so only reading them
    whole tells them apart). One in ten is a byte copy of an
    earlier file in another subfolder. Made once; kept with a .complete marker. Returns the number
    of files and of byte copies.
    """
    marker = folder / ".complete"
    copies = count // 10
    stamp = f"{count} {copies} v1"
    if marker.exists() and marker.read_text() == stamp:
        return count, copies
    sys.path.insert(0, str(MAKE_CORPUS.parent))
    import make_corpus  # noqa: E402 (needs Pillow only when the folder is made)

    sources = []
    seen = set()
    for path in make_corpus.all_package_jpegs():
        data = Path(path).read_bytes()
        if data[:2] == b"\xff\xd8" and data not in seen:
            seen.add(data)
            sources.append(data)
    if not sources:
        raise BenchError("no package photos; run scripts/install-deps.sh --bench")
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    made: list[Path] = []
    distinct = count - copies
    for i in range(distinct):
        name = f"sorvelin bench photo {i:06d}".encode()
        if i % 10 == 9:
            body = sources[(i // 10) % 50 % len(sources)] + name
        else:
            data = sources[i % len(sources)]
            body = data[:2] + b"\xff\xfe" + (len(name) + 2).to_bytes(2, "big") + name + data[2:]
        target = folder / f"d{i % 50:02d}" / f"p{i:05d}.jpg"
        target.parent.mkdir(exist_ok=True)
        target.write_bytes(body)
        made.append(target)
    for k in range(copies):
        source = made[(k * 7919) % distinct]
        target = folder / f"d{(int(source.parent.name[1:]) + 1 + k % 49) % 50:02d}" / f"c{k:05d}.jpg"
        shutil.copyfile(source, target)
    marker.write_text(stamp)
    return count, copies


def ensure_corpus(corpus: Path, sets: set[str], throughput: int, jobs: int) -> str:
    needed = set()
    if "throughput" in sets or "metadata" in sets:
        needed.add("throughput")
    if "visual" in sets:
        needed.add("visual")
    if "identical" in sets or "jdupes" in sets:
        needed.add("identical")
    if "edits" in sets:
        needed.add("edits")
    if not needed:
        return "not needed"
    markers = {"visual": "visual/truth.tsv", "throughput": "throughput/manifest.tsv",
               "identical": "identical/manifest.tsv", "edits": "edits/truth.tsv"}
    if not MAKE_CORPUS.exists():
        absent = [s for s in needed if not (corpus / markers[s]).exists()]
        if absent:
            raise BenchError(f"{MAKE_CORPUS} is missing and {corpus} lacks "
                             f"{', '.join(sorted(absent))}; pass --corpus with a complete corpus")
        return "reused (no corpus script)"
    cmd = ["/usr/bin/python3", str(MAKE_CORPUS), str(corpus), "--only",
           ",".join(sorted(needed)), "--throughput", str(throughput), "--jobs", str(jobs)]
    log("corpus: " + " ".join(cmd))
    start = time.perf_counter()
    r = subprocess.run(cmd)
    if r.returncode != 0:
        raise BenchError(f"the corpus script failed (exit status {r.returncode})")
    for s in needed:
        if not (corpus / markers[s]).exists():
            raise BenchError(f"the corpus script left no {corpus / markers[s]}")
    return f"made or checked in {time.perf_counter() - start:.0f} s"


def page_cache_fraction(files: list[Path]) -> float | None:
    """Share of the files' bytes in the page cache (fincore), or None when it cannot tell."""
    if not shutil.which("fincore"):
        return None
    resident = total = 0
    for i in range(0, len(files), 400):
        r = subprocess.run(["fincore", "--bytes", "--raw", "--noheadings", "-o", "RES,SIZE",
                            *map(str, files[i:i + 400])], capture_output=True, text=True)
        if r.returncode != 0:
            return None
        for line in r.stdout.splitlines():
            res, size = line.split()[:2]
            resident += int(res)
            total += int(size)
    return resident / total if total else None


def evict_from_page_cache(files: list[Path]) -> None:
    """Asks the kernel to drop the files' pages; needs no privilege and changes no file.

    Only clean pages can go, and a corpus made minutes ago still has dirty ones, so each file is
    written back first.
    """
    for f in files:
        try:
            fd = os.open(f, os.O_RDONLY)
        except OSError:
            continue
        try:
            os.fdatasync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


# ---------------------------------------------------------------------------------------------
# The benchmark


class Bench:
    def __init__(self, args):
        self.args = args
        self.scan = Path(args.scan).resolve()
        self.corpus = Path(args.corpus).resolve()
        self.edits_corpus = Path(args.edits_corpus or args.corpus).resolve()
        self.sets = set(args.sets)
        self.work = Path(tempfile.mkdtemp(prefix="sorvelin-bench-"))
        self.runner = Runner(self.work)
        self.cpus = os.cpu_count() or 1
        self.lines: list[str] = []  # sections of the results, in order
        self.scan_version = "?"
        self.cache_note = ""
        self.ratios: list[tuple[str, str, str]] = []
        self.identical_rows: list[tuple] = []
        self.jdupes_rows: list[tuple] = []
        self.metadata_rows: list[tuple] = []
        self.score_tables: dict[tuple[str, int], dict[str, Score]] = {}
        self.mixed: dict[tuple[str, int], int] = {}
        self.time_line = ""
        self.checks: list[str] = []
        self.crops = False  # whether the scanner knows --crops
        self.no_crops = False
        self.edits_tables: dict[tuple[str, int], dict[str, Score]] = {}
        self.edits_extra: dict[tuple[str, int], tuple[int, int, int]] = {}  # mixed, false, shots
        self.edits_found: dict[tuple[str, int], dict[str, tuple[int, int]]] = {}
        self.union_rows: list[tuple] = []
        self.crops_figures: list[str] = []

    # -- helpers --------------------------------------------------------------------------

    def pictwin(self, set_name: str, label: str, sandbox: Sandbox, folder: Path,
                *extra: str) -> Run:
        cmd = [str(self.scan), "--format", "json", "--quiet", "--recurse", *extra, str(folder)]
        run = self.runner.timed(set_name, label, cmd, env=sandbox.env, cwd=self.work)
        try:
            run.json = json.loads(run.stdout.read_text(encoding="utf-8", errors="replace"))
        except ValueError:
            run.notes.append("no JSON")
            return run
        self.scan_version = run.json.get("version", self.scan_version)
        counts = run.json.get("counts", {})
        run.files = counts.get("files", 0)
        run.notes.append(f"groups {counts.get('groups', 0)}, decoded {counts.get('decoded', '?')}")
        return run

    @staticmethod
    def read(run: Run) -> str:
        return run.stdout.read_text(encoding="utf-8", errors="surrogateescape")

    def check_warm(self, run: Run) -> None:
        decoded = (run.json or {}).get("counts", {}).get("decoded")
        ok = decoded == 0
        self.checks.append(f"{run.set}: {run.label} decoded {decoded}: "
                           f"{'yes, the cache served every image' if ok else 'NOT 0'}")
        if not ok:
            log(f"  warm run decoded {decoded} images, expected 0")

    def ratio(self, what: str, a: Run | None, b: Run | None, note: str = "") -> None:
        if not a or not b or not a.ok or not b.ok or b.wall <= 0:
            return
        cpu = f"{a.cpu / b.cpu:.2f}" if b.cpu > 0 else "-"
        self.ratios.append((what, f"{a.wall / b.wall:.2f}", cpu + (f" {note}" if note else "")))

    # -- the sets -------------------------------------------------------------------------

    def throughput(self) -> None:
        base = self.corpus / "throughput"
        manifest = read_tsv(base / "manifest.tsv")
        files = [base / row["path"] for row in manifest]
        nbytes = sum(int(row["bytes"]) for row in manifest)
        mp = sum(int(row["width"]) * int(row["height"]) for row in manifest) / 1e6
        n = len(files)
        listing = self.work / "throughput.list0"
        listing.write_bytes(b"".join(bytes(f) + b"\0" for f in files))
        self.throughput_info = (n, nbytes, mp)

        before = page_cache_fraction(files)
        evict_from_page_cache(files)
        after = page_cache_fraction(files)
        cold_read = self.runner.timed("throughput", "plain read (page cache evicted)",
                                      ["xargs", "-0", "cat"], stdin=listing, files=n,
                                      discard=True)
        warm_read = self.runner.timed("throughput", "plain read (page cache warm)",
                                      ["xargs", "-0", "cat"], stdin=listing, files=n,
                                      discard=True)
        fmt = lambda x: "unknown" if x is None else f"{100 * x:.0f} %"  # noqa: E731
        self.cache_note = (f"page cache: {fmt(before)} of the throughput set's bytes resident "
                           f"before the run, {fmt(after)} after posix_fadvise(DONTNEED); the "
                           f"first plain read is therefore {'cold' if (after or 0) < 0.1 else 'partly warm'}"
                           f", and every later run reads a warm cache (the files were just read)")
        self.cold_read, self.warm_read = cold_read, warm_read

        floor = self.runner.timed(
            "throughput", f"floor: djpeg -scale 1/8 -dct fast, {self.cpus} processes",
            ["xargs", "-0", "-n", "1", "-P", str(self.cpus), "djpeg", "-scale", "1/8", "-dct",
             "fast", "-outfile", "/dev/null"], stdin=listing, files=n)

        box = Sandbox(self.work, "throughput")
        cold = self.pictwin("throughput", "pictwin-scan cold (empty cache)", box, base)
        warm = self.pictwin("throughput", "pictwin-scan warm (same cache)", box, base)
        self.check_warm(warm)
        self.ratio("throughput: pictwin-scan cold / floor (target <= 1.25)", cold, floor)
        self.ratio("throughput: pictwin-scan warm / cold", warm, cold)
        if cold.json:
            self.time_line = self.where_time_goes(cold, floor, cold_read, warm_read)
        self.throughput_crops(base)

    def crops_args(self, with_crops: bool) -> tuple[str, ...]:
        """The options of a run with or without the cropped-copies stage; an empty tuple asks
        for the scanner's default (a build without the stage)."""
        if with_crops:
            return ("--crops",)
        return ("--no-crops",) if self.no_crops else ()

    def throughput_crops(self, base: Path) -> None:
        """Cold scans of the throughput set without and with --crops, one after the other, each
        with an empty cache; then the warm rescan with --crops, which must decode nothing."""
        if not self.crops:
            self.ratios.append(("throughput: pictwin-scan cold --crops / cold without "
                                "(target <= 1.3)", NOT_AVAILABLE, NOT_AVAILABLE))
            return
        plain = self.pictwin("throughput", "pictwin-scan cold without --crops (empty cache)",
                             Sandbox(self.work, "throughput-nocrops"), base,
                             *self.crops_args(False))
        box = Sandbox(self.work, "throughput-crops")
        crops = self.pictwin("throughput", "pictwin-scan cold --crops (empty cache)", box, base,
                             "--crops")
        warm = self.pictwin("throughput", "pictwin-scan warm --crops (same cache)", box, base,
                            "--crops")
        self.check_warm(warm)
        self.ratio("throughput: pictwin-scan cold --crops / cold without (target <= 1.3)",
                   crops, plain)
        keys = self.note_crops_figures("throughput, cold", crops, plain)
        self.note_crops_figures("throughput, warm", warm, plain, keys)

    def note_crops_figures(self, what: str, crops: Run, plain: Run,
                           keys: set[tuple[str, str]] | None = None) -> set[tuple[str, str]]:
        """The timings and counts the scanner's JSON gives with --crops and not without, or
        gives as 0 without and not with (the feature extraction and the verification, if it
        reports them); with keys, those fields. Returns the fields noted."""
        if not crops.json or not plain.json:
            return set()
        if keys is None:
            keys = set()
            for section in ("timings", "counts"):
                ours = crops.json.get(section, {})
                theirs = plain.json.get(section, {})
                keys |= {(section, k) for k, v in ours.items()
                         if k not in theirs or (not theirs[k] and v)}
        cells = []
        n = crops.files or 1
        for section, k in sorted(keys):
            v = crops.json.get(section, {}).get(k)
            cell = f"{section}.{k} = {v}"
            if k.endswith("_ms") and isinstance(v, (int, float)):
                cell += f" ({v / n:.2f} ms per file)"
            cells.append(cell)
        if cells:
            self.crops_figures.append(f"{what}: " + "; ".join(cells))
        return keys

    def where_time_goes(self, cold: Run, floor: Run, cold_read: Run, warm_read: Run) -> str:
        t = cold.json.get("timings", {})
        total = max(t.get("total_ms", 0), 1)
        phases = {"listing": t.get("list_ms", 0), "decoding": t.get("preprocess_ms", 0),
                  "comparison": t.get("compare_ms", 0)}
        share = {k: 100 * v / total for k, v in phases.items()}
        top = max(phases, key=phases.get)
        decode_to_floor = phases["decoding"] / 1000 / floor.wall
        if top == "decoding" and decode_to_floor <= 1:
            advice = (f"decoding is nearly all of it and already takes {decode_to_floor:.2f} x the "
                      f"floor's wall time (one process, no process start per file), so only "
                      f"decoding less moves it much further: embedded thumbnails where files have "
                      f"them (--quick-load) or a cheaper reduced decode than the 1/8 IDCT; I/O "
                      f"is small beside it")
        elif top == "decoding":
            advice = (f"decoding is nearly all of it and takes {decode_to_floor:.2f} x the floor's "
                      f"wall time, so the per-image loading path (decode scale, the work after "
                      f"the decode, keeping every core busy) moves it most")
        elif top == "comparison":
            advice = ("comparison dominates: a stronger pre-filter (fewer correlations per pair) "
                      "moves it most")
        else:
            advice = "listing dominates: the folder walk and per-file checks move it most"
        return (f"pictwin-scan cold over the throughput set ({total / 1000:.2f} s in its own "
                f"timings): listing {phases['listing'] / 1000:.2f} s ({share['listing']:.0f} %), "
                f"decoding {phases['decoding'] / 1000:.2f} s ({share['decoding']:.0f} %), "
                f"comparison {phases['comparison'] / 1000:.2f} s ({share['comparison']:.0f} %); "
                f"I/O: reading the same bytes took {cold_read.wall:.2f} s from disk and "
                f"{warm_read.wall:.2f} s from the page cache. {advice[0].upper()}{advice[1:]}.")

    def visual(self) -> None:
        base = self.corpus / "visual"
        truth_rows = read_tsv(base / "truth.tsv")
        truth = {row["path"]: (row["cluster"], row["transform"]) for row in truth_rows}
        self.truth = truth
        n = len(truth)

        variants = [("pictwin-scan (defaults)", ()),
                    ("pictwin-scan --flip-h --autoskew", ("--flip-h", "--autoskew"))]
        first_cold = None
        for name, extra in variants:
            box = Sandbox(self.work, "visual" + "".join(extra).replace("-", "_"))
            cold = self.pictwin("visual", f"{name} cold", box, base, *extra)
            first_cold = first_cold or cold
            for s in THRESHOLDS:
                warm = self.pictwin("visual", f"{name} warm, --similarity {s}", box, base,
                                    *extra, "--similarity", str(s))
                self.check_warm(warm)
                if warm.json:
                    groups = groups_from_scan(warm.json, base)
                    self.score_tables[(name, s)] = score_pairs(groups, truth)
                    self.mixed[(name, s)] = mixed_groups(groups, truth)
                    if not extra:
                        # Mirror copies are not looked for by default: the same run scored
                        # without them says how well it finds what it looks for.
                        key = (name + ", mirror copies left out", s)
                        self.score_tables[key] = score_pairs(*without(groups, truth, {"mirror"}))
                        self.mixed[key] = self.mixed[(name, s)]
                if s == 95 and not extra:
                    self.ratio("visual: pictwin-scan warm / cold", warm, cold)
                    self.visual_warm = warm
        self.visual_cold = first_cold

    def edits(self) -> None:
        """The edits set at 90 % cold and at 95 and 85 % warm, without and with --crops, scored
        per edit; then the edits and visual sets in one scan (precision over both)."""
        base = self.edits_corpus / "edits"
        rows = read_tsv(base / "truth.tsv")
        truth = {row["path"]: (row["cluster"], row["transform"]) for row in rows}
        self.edits_truth = truth
        self.edits_family = {row["transform"]: row["family"] for row in rows}
        others = [s for s in THRESHOLDS if s != EDITS_COLD_THRESHOLD]
        cold_runs: dict[bool, Run] = {}
        for mode, with_crops in (("without --crops", False), ("with --crops", True)):
            if with_crops and not self.crops:
                continue
            extra = self.crops_args(with_crops)
            box = Sandbox(self.work, "edits-crops" if with_crops else "edits")
            runs = [(EDITS_COLD_THRESHOLD,
                     self.pictwin("edits", f"pictwin-scan {mode} cold, --similarity "
                                  f"{EDITS_COLD_THRESHOLD}", box, base, *extra, "--similarity",
                                  str(EDITS_COLD_THRESHOLD)))]
            cold_runs[with_crops] = runs[0][1]
            for s in others:
                warm = self.pictwin("edits", f"pictwin-scan {mode} warm, --similarity {s}", box,
                                    base, *extra, "--similarity", str(s))
                self.check_warm(warm)
                runs.append((s, warm))
            for s, r in runs:
                if not r.json:
                    continue
                groups = groups_from_scan(r.json, base)
                self.edits_tables[(mode, s)] = score_pairs(groups, truth)
                self.edits_found[(mode, s)] = found_with_original(groups, truth)
                self.edits_extra[(mode, s)] = (mixed_groups(groups, truth),
                                               false_pairs(groups, truth),
                                               false_pairs(groups, truth, "screenshot"))
        if len(cold_runs) == 2:
            self.note_crops_figures(f"edits, cold at {EDITS_COLD_THRESHOLD}", cold_runs[True],
                                    cold_runs[False])
        self.edits_union()

    def edits_union(self) -> None:
        """Both folders in one scan at 90 %: what the second stage adds must not join pictures
        of the visual set (its series, frames, look-alikes) with each other or with the edits."""
        visual = self.corpus / "visual"
        edits = self.edits_corpus / "edits"
        if not (visual / "truth.tsv").exists():
            return
        truth = prefixed({r["path"]: (r["cluster"], r["transform"])
                          for r in read_tsv(visual / "truth.tsv")}, "visual")
        truth.update(prefixed(self.edits_truth, "edits"))

        def key(path: str) -> str:
            p = Path(os.path.normpath(path))
            for name, folder in (("visual", visual), ("edits", edits)):
                if p.is_relative_to(folder):
                    return f"{name}/{p.relative_to(folder)}"
            return str(p)

        for mode, with_crops in (("without --crops", False), ("with --crops", True)):
            if with_crops and not self.crops:
                self.union_rows.append((mode, None, None, None))
                continue
            box = Sandbox(self.work, "union-crops" if with_crops else "union")
            r = self.pictwin("edits", f"pictwin-scan {mode} cold, --similarity "
                             f"{EDITS_COLD_THRESHOLD}, edits and visual sets in one scan", box,
                             visual, *self.crops_args(with_crops), "--similarity",
                             str(EDITS_COLD_THRESHOLD), str(edits))
            r.files = r.files or len(truth)
            if not r.json:
                continue
            groups = [[key(m["path"]) for m in g["members"]] for g in r.json.get("groups", [])]
            self.union_rows.append((mode, score_pairs(groups, truth)["all"],
                                    mixed_groups(groups, truth), false_pairs(groups, truth)))

    def identical(self) -> None:
        base = self.corpus / "identical"
        manifest = read_tsv(base / "manifest.tsv")
        by_content: dict[str, list[str]] = {}
        for row in manifest:
            by_content.setdefault(row["content"], []).append(row["path"])
        truth = group_set(by_content.values())
        empty = {row["path"] for row in manifest if (base / row["path"]).stat().st_size == 0}
        n = len(manifest)
        self.identical_truth = (n, len(truth), len({g for g in truth if g <= empty}))
        self.identical_folder("identical", "", base, [base], truth, empty, n)
        if "throughput" in self.sets or (self.corpus / "throughput" / ".complete").exists():
            self.identical_photos()

    def identical_photos(self) -> None:
        """Photo-sized files: the throughput set and byte copies of a fifth of it."""
        source = self.corpus / "throughput"
        listing = read_tsv(source / "manifest.tsv")
        if not listing:
            return
        copies = self.work / "identical-photos"
        copies.mkdir(parents=True, exist_ok=True)
        truth = []
        for row in listing[::5]:
            target = copies / row["path"].replace("/", "_")
            shutil.copyfile(source / row["path"], target)
            truth.append([row["path"], rel(str(target), source)])
        n = len(listing) + len(truth)
        self.identical_photos_info = (n, len(truth))
        self.identical_folder("identical-photos", " (photos)", source, [source, copies],
                              group_set(truth), set(), n)

    def identical_folder(self, set_name: str, tag: str, base: Path, folders: list[Path],
                         truth: set, empty: set, n: int) -> None:
        """pictwin-scan --method identical over folders; groups against truth."""
        paths = [str(f) for f in folders]
        # Every tool reads a warm page cache: whichever ran first would otherwise pay the disk.
        for folder in folders:
            for f in folder.rglob("*"):
                if f.is_file():
                    with open(f, "rb") as handle:
                        while handle.read(1 << 20):
                            pass
        box = Sandbox(self.work, set_name)
        ours = self.pictwin(set_name, "pictwin-scan --method identical", box, folders[0],
                            "--method", "identical", *paths[1:])
        found = {"pictwin-scan": group_set(groups_from_scan(ours.json or {}, base))}
        runs = {"pictwin-scan": ours}
        if ours.json:
            ours.notes.append(f"counts.files {ours.files}")
        for tool, groups in found.items():
            runs[tool].files = n
            if tool != "pictwin-scan":  # its JSON counts are noted already
                runs[tool].notes.append(f"groups {len(groups)}")
            self.identical_rows.append((tool + tag, len(groups),
                                        compare_groups(groups, truth, empty)))
    def jdupes(self) -> None:
        """The identical-files method beside jdupes -r, the best of several runs of each."""
        folders = [("identical set", self.corpus / "identical")]
        n, copies = make_photo_folder(self.corpus / "photos-5000", PHOTO_FOLDER_FILES)
        self.photo_folder_info = (n, copies)
        folders.append((f"{n}-photo folder", self.corpus / "photos-5000"))
        scans = [("pictwin-scan", self.scan)]
        if self.args.scan_before:
            scans.append(("pictwin-scan, earlier build", Path(self.args.scan_before).resolve()))
        for name, folder in folders:
            files = [f for f in folder.rglob("*") if f.is_file() and f.name != ".complete"
                     and f.name != "manifest.tsv"]
            for f in files:  # a warm page cache for every tool
                with open(f, "rb") as handle:
                    while handle.read(1 << 20):
                        pass
            box = Sandbox(self.work, "jdupes-" + folder.name)
            runs: dict[str, list[Run]] = {label: [] for label, _ in scans}
            runs["jdupes -r"] = []
            # Alternating, so a neighbour's load falls on every tool alike.
            for _ in range(JDUPES_ROUNDS):
                for label, binary in scans:
                    cmd = [str(binary), "--format", "json", "--quiet", "--recurse", "--method",
                           "identical", str(folder)]
                    r = self.runner.timed("jdupes", label, cmd, env=box.env, cwd=self.work)
                    try:
                        r.json = json.loads(self.read(r))
                        if label == "pictwin-scan":
                            self.scan_version = r.json.get("version", self.scan_version)
                    except ValueError:
                        r.json = None
                    runs[label].append(r)
                runs["jdupes -r"].append(self.runner.timed("jdupes", "jdupes -r",
                                                           ["jdupes", "-r", str(folder)],
                                                           cwd=self.work))
            for label_runs in runs.values():  # the table below holds the best of each
                for r in label_runs:
                    self.runner.runs.remove(r)
            failed = [r.label for rs in runs.values() for r in rs if not r.ok]
            if failed:
                raise BenchError(f"jdupes set, {name}: {', '.join(failed)} failed")
            best_jd = min(runs["jdupes -r"], key=lambda r: r.wall)
            cpu_jd = min(r.cpu for r in runs["jdupes -r"])
            theirs = group_set(groups_from_jdupes(self.read(best_jd), folder))
            for label, label_runs in runs.items():
                best = min(label_runs, key=lambda r: r.wall)
                cpu = min(r.cpu for r in label_runs)
                groups = (theirs if label == "jdupes -r"
                          else group_set(groups_from_scan(best.json or {}, folder)))
                self.jdupes_rows.append((name, len(files), label, best.wall, cpu,
                                         best.wall / best_jd.wall,
                                         cpu / cpu_jd if cpu_jd > 0 else None,
                                         len(groups), groups == theirs))

    def metadata(self) -> None:
        sets = [("throughput", "manifest.tsv"), ("visual", "truth.tsv")]
        for set_name, listing in sets:
            base = self.corpus / set_name
            if not (base / listing).exists():
                continue
            n = len(read_tsv(base / listing))
            box = Sandbox(self.work, f"metadata-{set_name}")
            for method in ("exif-date", "exif-tag"):
                r = self.pictwin("metadata", f"pictwin-scan --method {method}, {set_name} set",
                                 box, base, "--method", method)
                # Files without the metadata leave the scan, so counts.files may be fewer than
                # were read; the rate is over every file of the set.
                kept, r.files = r.files, n
                r.notes.append(f"{kept} files had the metadata")
                if r.ok and r.wall > 0:
                    self.metadata_rows.append((f"{method}, {set_name} set", n, kept, r.wall,
                                               n / r.wall))

    # -- the report ------------------------------------------------------------------------

    def report(self, total: float, corpus_note: str) -> str:
        L = ["# make bench: pictwin-scan side by side with the decoder floor", ""]
        L += [f"Run on {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, "
              f"commit {git_revision()}; total run time {total / 60:.1f} min "
              f"(corpus {corpus_note}).", ""]
        L += ["## Machine", ""] + self.machine + [""]
        L += ["## Tools", ""]
        L += [f"- pictwin-scan {self.scan_version} ({self.scan}, Release build)"]
        for tool, pkg in PACKAGES.items():
            L.append(f"- {tool}: Debian package {pkg} {package_version(pkg)}")
        L += ["- pictwin-scan variants of a fresh settings store: rotations 90, 180 and 270 and "
              "auto-crop on; mirror (--flip-h, --flip-v) and auto-skew off; similarity 95; "
              "precision 1", ""]
        if hasattr(self, "throughput_info"):
            n, nbytes, mp = self.throughput_info
            L += [f"Throughput set: {n} JPEGs, {nbytes / 1e6:.0f} MB, {mp:.0f} megapixels "
                  f"({mp / max(n, 1):.1f} MP per file). {self.cache_note}.", ""]
        if hasattr(self, "truth"):
            clusters = len({c for c, _ in self.truth.values()})
            L += [f"Visual set: {len(self.truth)} files in {clusters} pictures "
                  f"(the original and its copies).", ""]
        if hasattr(self, "identical_truth"):
            n, groups, empty = self.identical_truth
            L += [f"Identical set: {n} files, {groups} groups of byte-identical files "
                  f"({empty} of them of empty files).", ""]
        if hasattr(self, "identical_photos_info"):
            n, copies = self.identical_photos_info
            L += [f"Identical set (photos): the throughput set and byte copies of every fifth "
                  f"file in a folder of their own, {n} files, {copies} pairs.", ""]

        L += ["## Runs", "",
              "Each command under /usr/bin/time -v: wall time measured around it, CPU = user + "
              "system of the command and everything it waited for, peak RSS = the largest "
              "single process.", "",
              "| set | run | files | wall s | CPU s | peak RSS MB | files/s | notes |",
              "| --- | --- | ---: | ---: | ---: | ---: | ---: | --- |"]
        for r in self.runner.runs:
            rate = f"{r.files / r.wall:.0f}" if r.files and r.wall > 0 else ""
            L.append(f"| {r.set} | {r.label} | {r.files or ''} | {r.wall:.2f} | {r.cpu:.2f} | "
                     f"{r.rss_kb / 1024:.0f} | {rate} | {'; '.join(r.notes)} |")
        L.append("")
        if self.ratios:
            L += ["## Ratios", "", "| ratio | wall | CPU |", "| --- | ---: | ---: |"]
            L += [f"| {w} | {a} | {b} |" for w, a, b in self.ratios] + [""]
        if self.checks:
            L += ["Warm runs decoded nothing:", ""] + [f"- {c}" for c in self.checks] + [""]
        if self.time_line:
            L += ["## Where the time goes", "", self.time_line, ""]
        if self.identical_rows:
            L += ["## Identical files: groups against the manifest", "",
                  "| tool | groups | groups equal truth |", "| --- | ---: | --- |"]
            L += [f"| {t} | {g} | {e} |" for t, g, e in self.identical_rows] + [""]
        if self.jdupes_rows:
            L += ["## Identical files beside jdupes -r", "",
                  f"Each tool {JDUPES_ROUNDS} times per folder, alternating, on a warm page "
                  "cache; best wall time and best CPU time (user + system) of each. "
                  "pictwin-scan runs --format json --quiet --recurse --method identical.", ""]
            if hasattr(self, "photo_folder_info"):
                n, copies = self.photo_folder_info
                L += [f"Photo folder: {n} JPEGs from the bench packages' photos in 50 "
                      f"subfolders, {copies} of them byte copies of others (see "
                      "make_photo_folder in bench/peers/run_bench.py).", ""]
            L += ["| folder | files | tool | best wall s | best CPU s | wall / jdupes | "
                  "CPU / jdupes | groups | same groups as jdupes |",
                  "| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: | --- |"]
            for name, files, tool, wall, cpu, wr, cr, groups, same in self.jdupes_rows:
                L.append(f"| {name} | {files} | {tool} | {wall:.3f} | {cpu:.2f} | {wr:.2f} | "
                         f"{'-' if cr is None else f'{cr:.2f}'} | {groups} | "
                         f"{'yes' if same else 'NO'} |")
            L.append("")
        if self.metadata_rows:
            L += ["## Metadata methods", "",
                  "| method | files read | files with the metadata | wall s | files/s |",
                  "| --- | ---: | ---: | ---: | ---: |"]
            L += [f"| {m} | {n} | {k} | {w:.2f} | {r:.0f} |"
                  for m, n, k, w, r in self.metadata_rows]
            L.append("")
        if self.score_tables:
            L += self.score_report()
        if hasattr(self, "edits_truth"):
            L += self.edits_report()
        return "\n".join(L)

    def score_report(self) -> list[str]:
        f = lambda x: "-" if x is None else f"{x:.3f}"  # noqa: E731
        L = ["## Visual set: pair-level precision and recall", "",
             "Predicted pairs: every pair of files in one reported group; true pairs: every pair "
             "in one picture's cluster, at pictwin-scan --similarity P.", "",
             "Groups mixing pictures: reported groups that hold files of more than one picture.",
             "",
             "| tool | threshold | predicted pairs | true pairs | correct | precision | recall "
             "| groups mixing pictures |",
             "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
        for (tool, s), scores in self.score_tables.items():
            a = scores["all"]
            L.append(f"| {tool} | {s} | {a.predicted} | {a.true} | {a.hits} | "
                     f"{f(a.precision)} | {f(a.recall)} | {self.mixed.get((tool, s), '-')} |")
        L.append("")
        tools = list(dict.fromkeys(tool for tool, _ in self.score_tables))
        transforms = [t for t in next(iter(self.score_tables.values())) if t != "all"]
        L += ["Per transform T: recall over the true pairs that hold a T-copy (with its original "
              "and with the other copies of its picture); precision over the predicted pairs that "
              "hold a T-copy. Cells are recall / precision.", ""]
        for s in THRESHOLDS:
            cols = [t for t in tools if (t, s) in self.score_tables]
            L += [f"Threshold {s}:", "", "| transform | " + " | ".join(cols) + " |",
                  "| --- |" + " ---: |" * len(cols)]
            for t in transforms:
                # A run scored without some copies has no row for their transform.
                cells = [self.score_tables[(c, s)].get(t) for c in cols]
                L.append(f"| {t} | " + " | ".join(
                    "-" if x is None else f"{f(x.recall)} / {f(x.precision)}" for x in cells) + " |")
            L.append("")
        return L

    def edits_report(self) -> list[str]:
        f = lambda x: "-" if x is None else f"{x:.2f}"  # noqa: E731
        truth = self.edits_truth
        clusters = len({c for c, _ in truth.values()})
        modes = ["without --crops", "with --crops"]
        L = ["## Edits people make", "",
             f"Edits set: {len(truth)} files, {clusters} photos (not those of the visual set) "
             f"with {len(truth) // max(clusters, 1) - 1} edits each; pictwin-scan cold at "
             f"--similarity {EDITS_COLD_THRESHOLD} with an empty cache, then warm at the other "
             f"thresholds, once without and once with --crops (a cache each). Precision and "
             f"recall over pairs as in the visual set; \"copies found\": the share of the edited "
             f"copies reported in one group with their original.", ""]
        if not self.crops:
            L += [f"--crops: {NOT_AVAILABLE} (pictwin-scan --help does not mention it).", ""]
        L += ["| run | threshold | predicted pairs | true pairs | correct | precision | recall | "
              "copies found | groups mixing photos | false pairs | false pairs of two "
              "screenshots |",
              "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
        for mode in modes:
            for s in THRESHOLDS:
                a = self.edits_tables.get((mode, s), {}).get("all")
                if a is None:
                    if mode == "with --crops" and not self.crops and s == EDITS_COLD_THRESHOLD:
                        L.append(f"| {mode} | {s} | {NOT_AVAILABLE} |" + " |" * 8)
                    continue
                mixed, false, shots = self.edits_extra[(mode, s)]
                hit, copies = self.edits_found[(mode, s)]["all"]
                L.append(f"| {mode} | {s} | {a.predicted} | {a.true} | {a.hits} | "
                         f"{f(a.precision)} | {f(a.recall)} | {f(hit / copies if copies else None)}"
                         f" | {mixed} | {false} | {shots} |")
        L.append("")
        transforms = sorted((t for t in self.edits_family if t != "original"),
                            key=lambda t: (list(dict.fromkeys(self.edits_family.values()))
                                           .index(self.edits_family[t]), t))
        L += ["Per edit: copies found with their original / recall over the pairs that hold a "
              "copy of the edit (with its original and with every other copy of its photo, so "
              "missed crops pull down the figure of every edit) / precision over the predicted "
              "pairs that hold one. Targets with --crops at 90: every crop, straighten and "
              "screenshot edit found at least 0.90, every other at least 0.95.", ""]
        for s in THRESHOLDS:
            L += [f"Threshold {s}:", "", "| edit | family | " + " | ".join(modes) + " |",
                  "| --- | --- |" + " ---: |" * len(modes)]
            for t in transforms:
                cells = []
                for mode in modes:
                    x = self.edits_tables.get((mode, s), {}).get(t)
                    found = self.edits_found.get((mode, s), {}).get(t)
                    if x is None or found is None:
                        cells.append(NOT_AVAILABLE if mode == "with --crops" and not self.crops
                                     else "-")
                    else:
                        cells.append(f"{f(found[0] / found[1])} / {f(x.recall)} / "
                                     f"{f(x.precision)}")
                L.append(f"| {t} | {self.edits_family[t]} | " + " | ".join(cells) + " |")
            L.append("")
        if self.union_rows:
            L += ["Edits and visual sets in one scan (both folders, cold, --similarity "
                  f"{EDITS_COLD_THRESHOLD}); target with --crops: precision at least 0.99 and no "
                  "group mixing photos.", "",
                  "| run | predicted pairs | correct | precision | recall | groups mixing photos "
                  "| false pairs |", "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
            for mode, a, mixed, false in self.union_rows:
                if a is None:
                    L.append(f"| {mode} | {NOT_AVAILABLE} |" + " |" * 5)
                else:
                    L.append(f"| {mode} | {a.predicted} | {a.hits} | {f(a.precision)} | "
                             f"{f(a.recall)} | {mixed} | {false} |")
            L.append("")
        if self.crops_figures:
            L += ["Figures the scanner reports with --crops only:", ""]
            L += [f"- {x}" for x in self.crops_figures] + [""]
        return L

    def detect_crops(self) -> None:
        """Whether this pictwin-scan has the cropped-copies stage (its --help names --crops)."""
        r = subprocess.run([str(self.scan), "--help"], capture_output=True, text=True)
        text = r.stdout + r.stderr
        self.crops = "--crops" in text
        self.no_crops = "--no-crops" in text
        log(f"--crops: {'available' if self.crops else NOT_AVAILABLE}")

    def run(self) -> int:
        start = time.perf_counter()
        self.machine = machine_lines()
        try:
            check_tools(self.scan, self.sets)
            self.detect_crops()
            # The edits set's scan of both folders reads the visual set of --corpus.
            main_sets = self.sets | ({"visual"} if "edits" in self.sets else set())
            if self.edits_corpus == self.corpus:
                corpus_note = ensure_corpus(self.corpus, main_sets, self.args.throughput,
                                            self.args.jobs)
            else:
                corpus_note = ensure_corpus(self.corpus, main_sets - {"edits"},
                                            self.args.throughput, self.args.jobs)
                if "edits" in self.sets:
                    corpus_note += "; edits set " + ensure_corpus(
                        self.edits_corpus, {"edits"}, self.args.throughput, self.args.jobs)
            for name in ALL_SETS:
                if name in self.sets:
                    getattr(self, name)()
            text = self.report(time.perf_counter() - start, corpus_note)
        finally:
            if self.args.keep_temp:
                log(f"temporary files kept in {self.work}")
            else:
                shutil.rmtree(self.work, ignore_errors=True)
        print(text)
        out = Path(self.args.output)
        out.parent.mkdir(parents=True, exist_ok=True)
        out.write_text(text + "\n", encoding="utf-8")
        log(f"results written to {out}; {(time.perf_counter() - start) / 60:.1f} min in all")
        failed = [r for r in self.runner.runs if not r.ok and r.label.startswith("pictwin")]
        return 1 if failed else 0


def parse_args(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--corpus", default=str(DEFAULT_CORPUS),
                   help="corpus folder, made by bench/corpus/make_corpus.py when incomplete "
                        "(default %(default)s)")
    p.add_argument("--edits-corpus", default="",
                   help="corpus folder that holds (or gets) the edits set, when not --corpus")
    p.add_argument("--throughput", type=int, default=2000,
                   help="JPEGs in the throughput set (default %(default)s)")
    p.add_argument("--sets", default=",".join(ALL_SETS),
                   type=lambda s: [x.strip() for x in s.split(",") if x.strip()],
                   help="comma-separated subset of " + ",".join(ALL_SETS) + " (default: all)")
    # Kept so that older command lines still run; only pictwin-scan, the plain read and the
    # decoder floor are measured.
    p.add_argument("--skip-peers", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--output", default=str(DEFAULT_OUTPUT), help="results file (default "
                   "%(default)s)")
    p.add_argument("--scan", default=str(DEFAULT_SCAN), help="the pictwin-scan binary")
    p.add_argument("--scan-before", default="",
                   help="another pictwin-scan binary (an earlier build) that the jdupes set "
                        "runs alongside, for a before and after in one run")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                   help="processes for making the corpus (default: one per CPU)")
    p.add_argument("--keep-temp", action="store_true",
                   help="keep the temporary folder (outputs of every run) for a look afterwards")
    args = p.parse_args(argv)
    unknown = set(args.sets) - set(ALL_SETS)
    if unknown:
        p.error(f"unknown set(s): {', '.join(sorted(unknown))}; choose from {', '.join(ALL_SETS)}")
    return args


def main(argv=None) -> int:
    args = parse_args(argv)
    try:
        return Bench(args).run()
    except BenchError as e:
        print(f"run_bench: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
