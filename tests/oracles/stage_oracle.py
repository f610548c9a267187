#!/usr/bin/python3
"""Independent references for the analysis stages, computed with numpy in double precision
from the stages' formulas (never from their code).

usage: stage_oracle.py MODE IN.f32 OUT.f64 ARGS...
  mel IN OUT RATE L HALF
      IN: the window (L values) then the segment (L values). OUT: the 40 triangular band
      energies of the power spectrum of the first L-1 windowed samples in a transform of
      2*HALF points, bands built from the mel edge formula, as 10 log10(v / 2^30)
      (-100 when v <= 0).
  zerophase IN OUT N
      IN: the window (L values, L odd) then the segment (L values, centre at (L-1)/2). The
      segment is windowed and placed zero-phase into N points (the last sample unused).
      OUT: the levels in dB re 32768 of bins 0..N/2.
  banded IN OUT H
      IN: two right-hand sides of H+1 values. OUT: the solutions of the smoothing system
      and of the antisymmetric system built from the 4-term Blackman-Harris main lobe at
      whole-bin offsets (bins mirrored at 0 and H; the antisymmetric one negates mirrored
      imaginary parts).
  voicefeatures IN OUT RATE
      IN: pairs (period in samples, first-peak level in dB) of successive measured frames.
      OUT: per frame pitch, jitter and shimmer by the voice-feature formulas, starting from
      a previous pitch of 1 and a previous amplitude of 0.
"""
import sys

import numpy as np


def read(path):
    return np.fromfile(path, dtype=np.float32).astype(np.float64)


def mel_edges():
    mel = lambda f: 1127.01048 * np.log(1.0 + f / 700.0)
    m0 = mel(40.0)
    step = (mel(5000.0) - m0) / 25.0
    return 700.0 * (np.exp((m0 + np.arange(42) * step) / 1127.01048) - 1.0)


def mel_bands(x, rate, L, half):
    w, seg = x[:L], x[L:2 * L]
    spectrum = np.fft.rfft(seg[:L - 1] * w[:L - 1], 2 * half)
    power = np.abs(spectrum) ** 2
    e = mel_edges()
    f = np.arange(half + 1) * (rate // 2) / half
    out = []
    for b in range(40):
        lo, mid, hi = e[b], e[b + 1], e[b + 2]
        weight = np.where((f > lo) & (f < mid), (f - lo) / (mid - lo), 0.0)
        weight += np.where((f > mid) & (f < hi), (hi - f) / (hi - mid), 0.0)
        weight[0] = 0.0
        weight[half] = 0.0
        v = float(np.sum(weight * power))
        out.append(10.0 * np.log10(v / 2.0 ** 30) if v > 0 else -100.0)
    return out


def zerophase(x, n):
    L = len(x) // 2
    w, seg = x[:L], x[L:]
    m = (L - 1) // 2
    buf = np.zeros(n)
    for j in range(0, m):
        buf[j] += seg[m + j] * w[m + j]
    for j in range(1, m + 1):
        buf[n - j] += seg[m - j] * w[m - j]
    mag = np.abs(np.fft.rfft(buf))
    with np.errstate(divide="ignore"):
        return list(np.where(mag > 0, 20.0 * np.log10(mag / 32768.0), -3.4028234663852886e38))


def banded(x, h):
    lobe = [1.0, 0.6805436, 0.1969059, 0.01627875]
    smooth = np.zeros((h + 1, h + 1))
    anti = np.zeros((h + 1, h + 1))
    for i in range(h + 1):
        for d in range(-3, 4):
            j = abs(i + d)
            if j > h:
                j = 2 * h - j
            k = lobe[abs(d)]
            smooth[i, j] += k
            anti[i, j] += -k if (i + d < 0 or i + d > h) else k
    re, im = x[:h + 1], x[h + 1:2 * h + 2]
    return list(np.linalg.solve(smooth, re)) + list(np.linalg.solve(anti, im))


def voice_features(x, rate):
    prev_pitch, prev_amp = 1.0, 0.0
    out = []
    for period, level in zip(x[0::2], x[1::2]):
        period = int(period)
        pitch = rate // period if 60 <= period <= 1700 else 0
        jitter = abs(prev_pitch - pitch) * 0.5
        shimmer = 0.0
        if prev_amp != 0 and prev_pitch != 0 and level != 0 and pitch != 0:
            shimmer = abs(np.log(abs((prev_pitch * prev_amp) / (level * pitch))))
        prev_pitch, prev_amp = pitch, level
        out += [pitch, jitter, shimmer]
    return out


def main():
    mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    args = sys.argv[4:]
    x = read(src)
    if mode == "mel":
        out = mel_bands(x, int(args[0]), int(args[1]), int(args[2]))
    elif mode == "zerophase":
        out = zerophase(x, int(args[0]))
    elif mode == "banded":
        out = banded(x, int(args[0]))
    elif mode == "voicefeatures":
        out = voice_features(x, int(args[0]))
    else:
        raise SystemExit("unknown mode " + mode)
    np.asarray(out, dtype=np.float64).tofile(dst)


if __name__ == "__main__":
    main()
