#!/usr/bin/env python3
"""Byte-for-byte comparison of every video deliverable's output between two builds.

Usage:
  scripts/video-compare.py record DIR  [options]   # on the reference build (e.g. main before a change)
  scripts/video-compare.py compare DIR [options]   # on the changed build: renders again, compares to DIR

Options:
  --build PATH          build folder holding deliverables.txt and hosts/video/video-host
                        (default: build/release of this tree)
  --only NAME[,NAME]    only these deliverables (names as in deliverables.txt)
  --colour-only NAME[,NAME]
                        compare mode: for these deliverables compare only the B, G, R bytes
                        (for a change meant to alter the alpha bytes alone)
  --keep-raw all|small|none
                        which raw outputs stay on disk (default small: the odd size only;
                        checksums are always kept)
  -j N                  renders at a time (default 3)

Every video deliverable in the build's manifest is rendered through video-host (--raw) over the
generated test clip (300 frames at 30 fps) at 173x97 (odd size, 12 bytes of row padding, which
the host checks stay untouched), 720x480 and 1920x1080, stored top-down and bottom-up, with the
parameters at their defaults and at two other settings worked out from each parameter's range
(about a fifth and about nine tenths of the way up, booleans set, choices at the second and last
item). Frames 0-2 (three in a row, so state carried between frames is covered), 150 and 299
are rendered. Each render is a fresh process, so the thread's random generator starts from the
same state (its first seed) in both builds.

record writes DIR/checksums.txt (one line per output: sha256 of all bytes, sha256 of the colour
bytes with alpha left out, file name) and DIR/raw/... . compare renders into DIR.compare (or
--out PATH), writes its own checksums there and lists every output that differs; it exits 1 on
any difference or failed render. Deliverables only one side has are listed, not counted as
differences, so a baseline recorded before a deliverable is merged stays usable.
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import subprocess
import sys

SIZES = [("173x97", 12), ("720x480", 0), ("1920x1080", 0)]
ORDERS = [("td", []), ("bu", ["--bottom-up"])]
FRAME_GROUPS = [(0, 3), (150, 1), (299, 1)]
CLIP_FRAMES = 300

PARAM_LINE = re.compile(
    r'^\s+(\d+) "(.*)" (number|integer|bool|choice) default (\S+)'
    r'(?: range (\S+)\.\.(\S+) step (\S+))?(?: items (\d+))?')


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["record", "compare"])
    parser.add_argument("dir")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    parser.add_argument("--only", default="")
    parser.add_argument("--colour-only", default="")
    parser.add_argument("--keep-raw", choices=["all", "small", "none"], default="small")
    parser.add_argument("--out", default="")
    parser.add_argument("-j", type=int, default=3)
    return parser.parse_args()


def deliverables(build, only):
    rows = []
    with open(os.path.join(build, "deliverables.txt")) as f:
        for line in f:
            name, kind, path = line.rstrip("\n").split("\t")
            if kind == "video" and (not only or name in only):
                rows.append((name, path))
    return rows


def settings(host, path):
    """The parameter settings for one deliverable: defaults, then two worked out from the ranges."""
    listing = subprocess.run([host, "list", path], capture_output=True, text=True, check=True).stdout
    low, high = [], []
    for line in listing.splitlines():
        m = PARAM_LINE.match(line)
        if not m:
            continue
        pid, _, kind, default, lo, hi, step, items = m.groups()
        if kind == "bool":
            v = 0 if float(default) else 1
            low.append((pid, v))
            high.append((pid, v))
        elif kind == "choice":
            n = int(items or 1)
            low.append((pid, min(1, n - 1)))
            high.append((pid, n - 1))
        elif lo is not None:
            lo, hi, step = float(lo), float(hi), float(step)

            def at(fraction):
                v = lo + fraction * (hi - lo)
                if step > 0:
                    v = lo + round((v - lo) / step) * step
                v = min(max(v, lo), hi)
                return int(round(v)) if kind == "integer" else round(v, 6)

            low.append((pid, at(0.2)))
            high.append((pid, at(0.9)))
    result = [("default", [])]
    for label, values in (("low", low), ("high", high)):
        if values:
            result.append((label, [a for pid, v in values for a in ("--set", f"{pid}={v}")]))
    return result


def jobs(host, rows, out):
    for name, path in rows:
        for label, sets in settings(host, path):
            for size, padding in SIZES:
                for order, order_args in ORDERS:
                    for first, count in FRAME_GROUPS:
                        prefix = os.path.join(out, "raw", name, f"{size}_{order}_{label}")
                        args = [host, "render", path, prefix, "--raw", "--size", size, "--padding", str(padding),
                                "--clip-frames", str(CLIP_FRAMES), "--first", str(first), "--frames", str(count)]
                        yield name, size, prefix, [first + i for i in range(count)], args + order_args + sets


def run(job, keep_raw):
    name, size, prefix, frames, args = job
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        return [], [f"{' '.join(args)}\n  {done.stderr.strip()}"]
    lines = []
    for frame in frames:
        file = f"{prefix}_{frame:04d}.raw"
        with open(file, "rb") as f:
            data = f.read()
        colour = bytearray(data)
        colour[3::4] = bytes(len(colour[3::4]))
        rel = os.path.relpath(file, os.path.dirname(os.path.dirname(os.path.dirname(prefix))))
        lines.append(f"{hashlib.sha256(data).hexdigest()} {hashlib.sha256(colour).hexdigest()} {rel}")
        if keep_raw == "none" or (keep_raw == "small" and size != SIZES[0][0]):
            os.remove(file)
    return lines, []


def render_all(args, out):
    host = os.path.join(args.build, "hosts", "video", "video-host")
    only = set(filter(None, args.only.split(",")))
    rows = deliverables(args.build, only)
    if os.path.isdir(os.path.join(out, "raw")):
        shutil.rmtree(os.path.join(out, "raw"))
    os.makedirs(out, exist_ok=True)
    lines, failures = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.j) as pool:
        for got, failed in pool.map(lambda job: run(job, args.keep_raw), list(jobs(host, rows, out))):
            lines += got
            failures += failed
    lines.sort(key=lambda line: line.split(" ", 2)[2])
    with open(os.path.join(out, "checksums.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(rows)} deliverables, {len(lines)} outputs -> {out}/checksums.txt")
    for failure in failures:
        print("FAILED:", failure)
    return {line.split(" ", 2)[2]: line.split(" ", 2)[:2] for line in lines}, failures, [r[0] for r in rows]


def read_checksums(path):
    with open(path) as f:
        return {p[2]: p[:2] for p in (line.rstrip("\n").split(" ", 2) for line in f if line.strip())}


def main():
    args = parse_args()
    if args.mode == "record":
        _, failures, _ = render_all(args, args.dir)
        return 1 if failures else 0
    baseline = read_checksums(os.path.join(args.dir, "checksums.txt"))
    out = args.out or args.dir.rstrip("/") + ".compare"
    current, failures, names = render_all(args, out)
    colour_only = set(filter(None, args.colour_only.split(",")))
    base_names = {key.split("/")[1] for key in baseline}
    only = set(filter(None, args.only.split(",")))
    differ, same = [], 0
    for key, sums in sorted(current.items()):
        name = key.split("/")[1]
        if key not in baseline:
            continue
        index = 1 if name in colour_only else 0
        if baseline[key][index] == sums[index]:
            same += 1
        else:
            differ.append(key)
    missing = sorted(k for k in baseline if k.split("/")[1] in names and k not in current)
    for name in sorted(set(names) - base_names):
        print(f"no baseline for {name}")
    for name in sorted(base_names - set(names)):
        if not only or name in only:
            print(f"not in this build: {name}")
    for key in differ:
        print("DIFFERS:", key)
    for key in missing:
        print("MISSING:", key)
    print(f"compare: {same} identical, {len(differ)} differ, {len(missing)} missing, {len(failures)} failed renders"
          + (f" (colour bytes only for {', '.join(sorted(colour_only))})" if colour_only else ""))
    return 1 if differ or missing or failures else 0


if __name__ == "__main__":
    sys.exit(main())
