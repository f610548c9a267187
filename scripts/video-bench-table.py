#!/usr/bin/env python3
"""The video benchmark as a table: ms per frame of each video deliverable and of its frei0r peer,
and their ratio, at 720x480, 1920x1080 and 3840x2160, with our time per pixel at 3840x2160
over that at 1920x1080.

Usage:
  scripts/video-bench-table.py [--build PATH] [--filter REGEX] [--json OUT.json]
        runs PATH/bench/video_deliverables_bench (default build/release) once and prints the table
  scripts/video-bench-table.py --from RESULT.json
        prints the table of an earlier run (--benchmark_out=RESULT.json --benchmark_out_format=json)
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

SIZES = ["720x480", "1920x1080", "3840x2160"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    parser.add_argument("--filter", default="")
    parser.add_argument("--json", default="")
    parser.add_argument("--from", dest="source", default="")
    args = parser.parse_args()
    source = args.source
    if not source:
        source = args.json or tempfile.mktemp(suffix=".json")
        command = [os.path.join(args.build, "bench", "video_deliverables_bench"),
                   f"--benchmark_out={source}", "--benchmark_out_format=json"]
        if args.filter:
            command.append(f"--benchmark_filter={args.filter}")
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(source) as f:
        runs = json.load(f)["benchmarks"]
    rows = {}
    for run in runs:
        parts = run["name"].split("/")
        if len(parts) < 2 or parts[1] not in SIZES or parts[0] == "memcpy":
            continue
        rows.setdefault(parts[0], {})[parts[1]] = run
    print(f"{'deliverable':26} {'peer':14}" + "".join(f" {s:>27}" for s in SIZES[:2]) +
          f" {'3840x2160 ms':>13} {'px/1080':>8}")
    print(f"{'':26} {'':14}" + "".join(f" {'ours':>8} {'peer':>8} {'ratio':>9}" for _ in SIZES[:2]))
    worst = 0.0
    for name, sizes in rows.items():
        peer = next((r.get("label", "") for r in sizes.values() if r.get("label")), "-")
        line = f"{name:26} {peer:14}"
        for size in SIZES[:2]:
            r = sizes.get(size, {})
            ratio = r.get("ratio")
            if ratio is not None:
                worst = max(worst, ratio)
            line += (f" {r.get('ours_ms', float('nan')):8.3f} {r.get('peer_ms', float('nan')):8.3f}"
                     f" {ratio if ratio is not None else float('nan'):9.2f}")
        big = sizes.get(SIZES[2], {})
        line += f" {big.get('ours_ms', float('nan')):13.2f} {big.get('px_vs_1080', float('nan')):8.2f}"
        print(line)
    copies = {r["name"].split("/")[1]: r["real_time"] for r in runs if r["name"].startswith("memcpy/")}
    if "1920x1080" in copies and "3840x2160" in copies:
        print(f"{'memcpy of a frame':41}" + "".join(f" {copies.get(s, float('nan')):8.3f} {'':18}" for s in SIZES[:2]) +
              f" {copies['3840x2160']:13.2f} {copies['3840x2160'] / (4 * copies['1920x1080']):8.2f}")
    print(f"largest ratio: {worst:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
