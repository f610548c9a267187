#!/usr/bin/python3
"""Independent reference of the compander's static curve, in float32.

usage: compander_curve.py P0 P1 ... P8 LEVEL_DB...

P0..P8 are the block's nine 0..1 parameters (pre gain, compress, compression threshold,
expand, expansion threshold, attack, release, smoothing, post gain). For each steady input
level (dBFS) the script prints the settled output level in dB: the detector settles at the
input's magnitude e, and the output is the input times OutputLevel(e) / e, where

    L = 20 log10(e) + pre                 (-100 when e <= 0.00001)
    above the compression threshold Tc:   L = L * slope + (1 - slope) * Tc
    below the expansion threshold Te:     L = L * factor + Te - factor * Te
    L = L - (1 - slope) * Tc * 0.8 + post
    OutputLevel = 10^(L / 20)

with slope = 1 - P1, factor = 1 / (1 - P3 * 0.999), Tc = P2 * 100 - 100 (P2 first raised
to P4 when P4 lies above it), Te = P4 * 100 - 100, pre and post = P * 48 - 24.
"""
import sys

import numpy as np

f32 = np.float32


def main():
    p = [f32(v) for v in sys.argv[1:10]]
    levels = [float(v) for v in sys.argv[10:]]
    if p[4] > p[2]:
        p[2] = p[4]
    slope = f32(1) - p[1]
    tc = p[2] * f32(100) - f32(100)
    factor = f32(1) / (f32(1) - p[3] * f32(0.999))
    te = p[4] * f32(100) - f32(100)
    pre = p[0] * f32(48) - f32(24)
    post = p[8] * f32(48) - f32(24)
    for level_db in levels:
        e = f32(10.0 ** (level_db / 20.0))
        level = f32(-100) if abs(e) <= f32(0.00001) else f32(20) * f32(np.log10(e))
        level = level + pre
        if level > tc:
            level = level * slope + (f32(1) - slope) * tc
        elif level < te:
            level = level * factor + te - factor * te
        level = level - (f32(1) - slope) * tc * f32(0.8) + post
        gain = f32(10.0 ** float(level / f32(20))) / e
        print(repr(20.0 * np.log10(float(e * gain))))


if __name__ == "__main__":
    main()
