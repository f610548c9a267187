#!/usr/bin/python3
"""Independent reference of a cascade of identical cookbook biquads, by scipy's lfilter.

usage: cascade_reference.py TYPE P_FREQUENCY P_Q P_GAIN SAMPLE_RATE STAGES IN.f32 OUT.f32

TYPE is the response index 0..7 (low pass, high pass, band pass, notch, all pass, peaking
EQ, low shelf, high shelf). The three values are the swept filter's 0..1 parameters, mapped
with its formulas in float32 (centre 10^(1 + p log10 2398.8005)); the coefficients are
designed in double from the Audio EQ Cookbook, rounded to float32, and the signal runs
STAGES times through lfilter in double.
"""
import os
import sys

import numpy as np
from scipy.signal import lfilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from biquad_reference import design  # noqa: E402

f32 = np.float32


def log10f(v):
    return f32(np.log10(float(f32(v))))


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
    a = [1.0] + list(a)
    y = np.fromfile(sys.argv[7], dtype=np.float32).astype(np.float64)
    for _ in range(stages):
        y = lfilter(b, a, y)
    y.astype(np.float32).tofile(sys.argv[8])


if __name__ == "__main__":
    main()
