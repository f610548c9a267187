#!/usr/bin/python3
"""Independent reference of the compander's static curve, in float32.

usage: compander_curve.py P0 P1 ... P8 IN.f32 OUT.f32

The nine values are the compander's 0..1 block parameters (pre gain, compress, compression
threshold, expand, expansion threshold, attack, release, smoothing, post gain). IN holds
steady linear input levels; OUT receives the output level the curve gives each of them:
above the compression threshold the level in dB grows by (1 - compress) per dB, below the
expansion threshold by 1 / (1 - 0.999 expand) per dB, in between by 1; pre gain before,
post gain and 80 % of the compression threshold back as make-up after. A compression
threshold below the expansion threshold is raised to it.
"""
import sys

import numpy as np

f32 = np.float32


def curve(p, levels):
    p = [f32(v) for v in p]
    slope = f32(1) - p[1]
    if p[4] > p[2]:
        p[2] = p[4]
    tc = p[2] * f32(100) - f32(100)
    te = p[4] * f32(100) - f32(100)
    factor = f32(1) / (f32(1) - p[3] * f32(0.999))
    pre = p[0] * f32(48) - f32(24)
    post = p[8] * f32(48) - f32(24)
    out = []
    for e in levels:
        e = f32(e)
        level = f32(-100) if abs(e) <= f32(0.00001) else f32(20) * f32(np.log10(e))
        level = level + pre
        if level > tc:
            level = level * slope + (f32(1) - slope) * tc
        elif level < te:
            level = level * factor + te - factor * te
        level = level - (f32(1) - slope) * tc * f32(0.8) + post
        out.append(f32(10.0) ** (level / f32(20)))
    return np.array(out, dtype=np.float32)


def main():
    params = [float(v) for v in sys.argv[1:10]]
    levels = np.fromfile(sys.argv[10], dtype=np.float32)
    with np.errstate(under="ignore"):
        curve(params, levels).tofile(sys.argv[11])


if __name__ == "__main__":
    main()
