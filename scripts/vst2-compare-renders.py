#!/usr/bin/env python3
"""Compares two folders of renders made by scripts/vst2-render.sh: the sample data of each
pair of WAV files, byte for byte. The headers may differ (libsndfile stamps the time of
writing into a float file's PEAK chunk)."""
import os
import sys


def samples(path):
    data = open(path, "rb").read()
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        if data[at:at + 4] == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise SystemExit(path + ": no data chunk")


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: vst2-compare-renders.py <folder a> <folder b>")
    a, b = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(a) if n.endswith(".wav"))
    if names != sorted(n for n in os.listdir(b) if n.endswith(".wav")):
        raise SystemExit("the folders hold different renders")
    differ = [n for n in names if samples(os.path.join(a, n)) != samples(os.path.join(b, n))]
    for n in differ:
        print("differs:", n)
    print(f"{len(names)} renders compared, {len(differ)} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
