#!/usr/bin/env python3
"""Source frame indexes of the strobe effects, worked out in Python doubles from the
effects' own formulas, as an oracle for the tests.

  strobe_indexes.py EFFECT FPS CLIP_FRAMES FIRST COUNT [PARAM=VALUE ...]

prints one line per timeline frame t = FIRST .. FIRST+COUNT-1: "t index [gain]" where
index is the clip index fetched and gain (Strobe Light) the 16.16 gain applied. The
current time is the record {t, FPS, 1}; its frame number is (FPS / 1) x (t / FPS),
truncated, which for some t is t - 1."""
import math
import sys


def clamp(f, last):
    # The clip starts at frame 0 here.
    r = f
    if min(r, last) < 1:
        return 0
    if r >= last:
        return last
    return r


def freeze(n, d, p):
    interval = p.get("interval", 0.5)
    return int(math.floor(n * d / interval) * (interval / d)), None


def warp(n, d, p):
    interval = p.get("interval", 0.5)
    warp_duration = p.get("warp", 90.0)
    fps = 1.0 / d
    per = fps * interval
    seg_start = int(math.floor(n * d / interval) * per)
    warp_end = seg_start + int(math.floor(fps * warp_duration * interval * 0.01))
    seg_end = seg_start + int(math.ceil(per))
    if warp_end >= n:
        return seg_start, None
    return seg_start + int((seg_end - seg_start) * (n - warp_end) / (seg_end - warp_end)), None


def flash(n, d, p):
    interval = p.get("interval", 0.5)
    duration = p.get("duration", 1.0)
    brightness = p.get("brightness", 50.0) * 0.01
    darkness = p.get("darkness", 50.0) * 0.01
    hold_flash = p.get("holdflash", 1.0) != 0
    hold_scene = p.get("holdscene", 1.0) != 0
    fps = 1.0 / d
    flash_start = int(math.floor((n + 0.99999) * d / interval) * fps * interval)
    flash_end = flash_start + int(math.ceil(duration * interval * 0.01 * fps))
    if n < flash_end:
        return (flash_start if hold_flash else n), int((1 + 4 * brightness * brightness) * 65536)
    return (flash_end if hold_scene else n), int(1 / (1 + 8 * darkness * darkness) * 65536)


def main():
    effect, fps, clip_frames, first, count = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    params = {k: float(v) for k, v in (a.split("=") for a in sys.argv[6:])}
    d = 1.0 / fps
    rule = {"freeze": freeze, "warp": warp, "flash": flash}[effect]
    for t in range(first, first + count):
        n = int((fps / 1.0) * (t / fps))
        f, gain = rule(n, d, params)
        index = clamp(f, clip_frames - 1)
        print(t, index, gain if gain is not None else "")


main()
