#!/usr/bin/python3
"""Independent reference of a cascade of identical cookbook biquads, by scipy's lfilter.

usage: cascade_reference.py TYPE P_FREQUENCY P_Q P_GAIN SAMPLE_RATE STAGES IN.f32 OUT.f32

TYPE is the response index 0..7 (low pass, high pass, band pass, notch, all pass, peaking
EQ, low shelf, high shelf). The three values are the swept filter's 0..1 parameters, mapped
with its formulas in float32 (centre 10^(1 + p log10 2398.8005)); the coefficients are
designed in double from the Audio EQ Cookbook, rounded to float32, and the signal runs
STAGES times through lfilter in double.
"""
import sys

import numpy as np
from scipy.signal import lfilter

f32 = np.float32


def log10f(v):
    return f32(np.log10(float(f32(v))))


def design(kind, f0, q, gain_db, fs):
    A = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * np.pi * f0 / fs
    c, s = np.cos(w0), np.sin(w0)
    alpha = s / (2.0 * q)
    beta = np.sqrt(A) * s / q
    a = [1 + alpha, -2 * c, 1 - alpha]
    if kind == 0:
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    elif kind == 1:
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    elif kind == 2:
        b = [alpha, 0.0, -alpha]
    elif kind == 3:
        b = [1.0, -2 * c, 1.0]
    elif kind == 4:
        b = [1 - alpha, -2 * c, 1 + alpha]
    elif kind == 5:
        b, a = [1 + alpha * A, -2 * c, 1 - alpha * A], [1 + alpha / A, -2 * c, 1 - alpha / A]
    elif kind == 6:
        b = [A * ((A + 1) - (A - 1) * c + beta), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - beta)]
        a = [(A + 1) + (A - 1) * c + beta, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - beta]
    else:
        b = [A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - beta)]
        a = [(A + 1) - (A - 1) * c + beta, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - beta]
    bn = [float(f32(v / a[0])) for v in b]
    an = [1.0] + [float(f32(v / a[0])) for v in a[1:]]
    return bn, an


def main():
    kind = int(sys.argv[1])
    p_freq, p_q, p_gain, fs = (float(v) for v in sys.argv[2:6])
    stages = int(sys.argv[6])
    # Float32 steps as the swept filter takes them, each function rounded once from double
    # (as the C library's float functions are): the centre, then each LFO point at
    # f0 * 8^value, value 0 here, through the logarithms.
    f0 = f32(10.0 ** float(f32(f32(log10f(2398.8005)) * f32(p_freq) + f32(1.0))))
    f0 = f32(10.0 ** float(f32(f32(log10f(8.0)) * f32(0.0) + log10f(f0))))
    f0 = min(float(f0), float(f32(fs / 2.01)))
    q = float(f32(4.0) / f32(2.0) ** ((f32(0.7) - f32(p_q)) * f32(10.0)))
    gain = float(f32(p_gain) * f32(80.0) - f32(40.0))
    b, a = design(kind, f0, q, gain, fs)
    y = np.fromfile(sys.argv[7], dtype=np.float32).astype(np.float64)
    for _ in range(stages):
        y = lfilter(b, a, y)
    y.astype(np.float32).tofile(sys.argv[8])


if __name__ == "__main__":
    main()
