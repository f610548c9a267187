#!/usr/bin/python3
"""Independent reference of a cookbook biquad run over a raw float32 signal.

usage: biquad_reference.py TYPE P_FREQUENCY P_Q P_GAIN SAMPLE_RATE IN.f32 OUT.f32

The four values are the block's 0..1 parameters; they are mapped to the response type,
centre frequency, Q and gain with the block's formulas (in float32, as the block does),
the coefficients designed in double from the Audio EQ Cookbook, rounded to float32, and
the signal filtered in double.
"""
import sys

import numpy as np

f32 = np.float32


def design(kind, f0, q, gain_db, fs):
    if f0 >= fs / 2.0:
        f0 = fs / 2.01
    A = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * np.pi * f0 / fs
    c, s = np.cos(w0), np.sin(w0)
    alpha = s / (2.0 * q)
    beta = np.sqrt(A) * s / q
    if kind == 0:
        b, a = [(1 - c) / 2, 1 - c, (1 - c) / 2], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == 1:
        b, a = [(1 + c) / 2, -(1 + c), (1 + c) / 2], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == 2:
        b, a = [alpha, 0.0, -alpha], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == 3:
        b, a = [1.0, -2 * c, 1.0], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == 4:
        b, a = [1 - alpha, -2 * c, 1 + alpha], [1 + alpha, -2 * c, 1 - alpha]
    elif kind == 5:
        b, a = [1 + alpha * A, -2 * c, 1 - alpha * A], [1 + alpha / A, -2 * c, 1 - alpha / A]
    elif kind == 6:
        b = [A * ((A + 1) - (A - 1) * c + beta), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - beta)]
        a = [(A + 1) + (A - 1) * c + beta, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - beta]
    else:
        b = [A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - beta)]
        a = [(A + 1) - (A - 1) * c + beta, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - beta]
    return [float(f32(v / a[0])) for v in b], [float(f32(v / a[0])) for v in a[1:]]


def main():
    p_type, p_freq, p_q, p_gain, fs = (float(v) for v in sys.argv[1:6])
    kind = int(f32(p_type) * f32(7.992))
    f0 = float(f32(10.0) ** (f32(np.log10(f32(2394.01513671875))) * f32(p_freq) + f32(1.0)))
    q = float(f32(4.0) / f32(2.0) ** ((f32(0.7) - f32(p_q)) * f32(10.0)))
    gain = float(f32(p_gain) * f32(80.0) - f32(40.0))
    (b0, b1, b2), (a1, a2) = design(kind, f0, q, gain, fs)
    x = np.fromfile(sys.argv[6], dtype=np.float32).astype(np.float64)
    y = np.zeros_like(x)
    x1 = x2 = y1 = y2 = 0.0
    for i, xi in enumerate(x):
        yi = b0 * xi + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, xi, y1, yi
        y[i] = yi
    y.astype(np.float32).tofile(sys.argv[7])


if __name__ == "__main__":
    main()
