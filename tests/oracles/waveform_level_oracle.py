#!/usr/bin/python3
"""Peak-to-peak level of a sound over 1.2 pitch periods around a time, by numpy.

Usage: waveform_level_oracle.py SAMPLES.s16 RATE TIME F0 OUT.txt
The window holds rate * 1.2 / f0 samples centred on time * rate (f0 below 40 Hz counts as
40 Hz). A window that would start before the first sample starts there, one that would run
past the last sample ends there. The level is 20 log10((max - min) / 32768) in dB.
"""
import sys
import numpy as np

x = np.fromfile(sys.argv[1], dtype=np.int16).astype(np.float64)
rate, t, f0 = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
f0 = max(f0, 40.0)
span = rate * 1.2 / f0
last = len(x) - 1
lo = t * rate - span / 2
if lo < 0:
    a, n = 0, min(int(span), last)
elif int(lo) + int(span) > last:
    a = max(0, int(last - span))
    n = last - a
else:
    a, n = int(lo), int(span)
w = x[a:a + n]
with open(sys.argv[5], "w") as out:
    out.write("%.9f %d %d\n" % (20 * np.log10((w.max() - w.min()) / 32768.0), a, n))
