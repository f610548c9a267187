#!/usr/bin/python3
"""Independent reference spectra for the voice analyser, from numpy's rfft in double.

usage:
  rfft_reference.py transform IN.f32 OUT.f64 N...
      IN holds the signals of lengths N one after another. For each, OUT receives the
      interleaved layout (n values: X0.re, X(n/2).re, then re, im of bins 1..n/2-1) and the
      half-complex layout (n values: re of bins 0..n/2, then im of bins n/2-1 down to 1).
  rfft_reference.py frame IN.f32 OUT.f64 FACTOR SIZE...
      IN holds frames of SIZE samples one after another. Each is windowed by the 4-term
      Blackman-Harris window over SIZE points (coefficients in single precision), scaled to
      sum 2, placed zero-phase (sample c = (SIZE-1)//2 at index 0, samples c..2c-1 forward,
      samples 0..c-1 at the end) into N points, N = 2^bits(trunc((SIZE-1)*FACTOR - 1)).
      OUT receives N, the interleaved spectrum (N values), the levels in dB re 32768 of bins
      0..N/2 and their phases.
"""
import sys

import numpy as np


def layouts(x):
    n = len(x)
    X = np.fft.rfft(x.astype(np.float64))
    if n == 1:
        return [X[0].real], [X[0].real]
    inter = [X[0].real, X[n // 2].real]
    for k in range(1, n // 2):
        inter += [X[k].real, X[k].imag]
    half = [X[k].real for k in range(n // 2 + 1)] + [X[k].imag for k in range(n // 2 - 1, 0, -1)]
    return inter, half


def bh4(n):
    a = [float(np.float32(v)) for v in (0.35875, 0.48829, 0.14128, 0.01168)]
    x = 2.0 * np.pi * np.arange(n) / (n - 1)
    w = a[0] - a[1] * np.cos(x) + a[2] * np.cos(2 * x) - a[3] * np.cos(3 * x)
    return w * 2.0 / w.sum()


def frame(samples, factor):
    size = len(samples)
    v = int((size - 1) * factor + 1.0 - 2.0)
    n = 1 << v.bit_length()
    c = (size - 1) // 2
    y = samples.astype(np.float64) * bh4(size)
    b = np.zeros(n)
    b[:c] = y[c:2 * c]
    if c:
        b[n - c:] = y[:c]
    X = np.fft.rfft(b)
    inter, _ = layouts(b)
    mag = np.abs(X)
    with np.errstate(divide='ignore'):
        db = 20.0 * np.log10(mag / 32768.0)
    db[mag == 0] = -3.4028234663852886e38
    phase = np.angle(X)
    phase[0] = np.pi if X[0].real < 0 else 0.0
    phase[-1] = np.pi if X[-1].real < 0 else 0.0
    return [n] + inter + list(db) + list(phase)


def main():
    mode, src, dst = sys.argv[1:4]
    data = np.fromfile(src, dtype=np.float32)
    out = []
    at = 0
    if mode == 'transform':
        for n in map(int, sys.argv[4:]):
            inter, half = layouts(data[at:at + n])
            out += inter + half
            at += n
    else:
        factor = float(sys.argv[4])
        for size in map(int, sys.argv[5:]):
            out += frame(data[at:at + size], factor)
            at += size
    np.array(out, dtype=np.float64).tofile(dst)


main()
