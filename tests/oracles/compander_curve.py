#!/usr/bin/python3
"""Independent static curve of the compander: the steady output level for steady input levels.

usage: compander_curve.py P0 P1 ... P8 IN.f32 OUT.f32

P0..P8 are the block's nine 0..1 parameters (pre gain, compress, compression threshold,
expand, expansion threshold, attack, release, smoothing, post gain). IN holds linear input
levels; OUT receives the output level of each, in dB. Computed in float32 from the block's
parameter laws: decibels from the level, pre gain, compression above its threshold, downward
expansion below its own, 80 % of the compression taken at 0 dB given back, post gain.
"""
import sys

import numpy as np

f32 = np.float32


def main():
    p = [f32(v) for v in sys.argv[1:10]]
    levels = np.fromfile(sys.argv[10], dtype=np.float32)
    pre = p[0] * f32(48) - f32(24)
    slope = f32(1) - p[1]
    # The compression threshold is dragged up to the expansion threshold when it lies below.
    p2 = max(p[2], p[4])
    tc = p2 * f32(100) - f32(100)
    factor = f32(1) / (f32(1) - p[3] * f32(0.999))
    te = p[4] * f32(100) - f32(100)
    post = p[8] * f32(48) - f32(24)
    out = np.empty(len(levels), dtype=np.float64)
    for i, e in enumerate(levels):
        level = f32(-100) if abs(e) <= f32(0.00001) else f32(20) * f32(np.log10(e))
        level = f32(level + pre)
        if level > tc:
            level = f32(level * slope + (f32(1) - slope) * tc)
        elif level < te:
            level = f32(level * factor + te - factor * te)
        level = f32(level - (f32(1) - slope) * tc * f32(0.8) + post)
        out[i] = float(level)
    out.astype(np.float32).tofile(sys.argv[11])


if __name__ == "__main__":
    main()
