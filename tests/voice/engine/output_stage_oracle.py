#!/usr/bin/python3
"""The first hop of the engine's output stage from a frame's residual, by numpy.

IN holds n float32 real parts then n float32 imaginary parts (bins 0..n-1); writes the
expected first hop of 16-bit samples (int16) to OUT: the half-complex spectrum (ends
negated by the phase test) through an unnormalised inverse real transform of N = 2(n-1),
the second half times the rising fade of the synthesis window over the rectangular analysis
window, sin^2(pi/2 * k/H) / g with g = 2 * 2 * fftSize / L = 4 (window type 10 sets the gain
numerator to 2; L = fftSize), limited to +-32765 and rounded half away from zero.
"""
import sys
import numpy as np

data = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
n = len(data) // 2
A, P = data[:n], data[n:]
N = 2 * (n - 1)
X = A + 1j * P
X[0] = -A[0] if abs(P[0]) >= np.pi / 2 else A[0]
X[n - 1] = -A[n - 1] if abs(P[n - 1]) >= np.pi / 2 else A[n - 1]
t = np.fft.irfft(X, N) * N
H = N // 2
k = np.arange(H)
fade = np.sin(np.pi / 2 * k / H) ** 2 / 4.0
hop = np.clip(t[H:] * fade, -32765, 32765)
out = np.where(hop >= 0, np.floor(hop + 0.5), np.ceil(hop - 0.5)).astype(np.int16)
out.tofile(sys.argv[2])
