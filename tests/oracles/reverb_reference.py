#!/usr/bin/python3
"""Independent float32 model of the reverberator: eight lowpass-feedback combs per channel
in parallel, fed by the sum of both inputs, into four all-passes in series, with width
cross-mix and freeze, from the block's own tables of lengths and gains.

usage: reverb_reference.py MODE ROOM DAMP WIDTH WET DRY IN.f32 OUT.f32

IN holds the left input and then the right input (equal lengths, float32); OUT receives the
left and then the right output.
"""
import sys

import numpy as np

f32 = np.float32
COMBS = [1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617]
ALLPASSES = [556, 441, 341, 225]
SPREAD = 23
TINY = f32(1.17549435e-38)


def zeroed(v):
    """0 for zero, denormal, infinity and NaN (exponent all zeros or all ones)."""
    return f32(0) if not np.isfinite(v) or abs(v) < TINY else v


def main():
    mode, room, damp, width, wet, dry = (f32(float(v)) for v in sys.argv[1:7])
    x = np.fromfile(sys.argv[7], dtype=np.float32)
    n = len(x) // 2
    inl, inr = x[:n], x[n:]
    frozen = mode >= f32(0.5)
    feedback = f32(1) if frozen else f32(room * f32(0.28) + f32(0.7))
    damp1 = f32(0) if frozen else f32(damp * f32(0.4))
    damp2 = f32(f32(1) - damp1)
    gain = f32(0) if frozen else f32(0.015)
    wet1 = f32(wet * f32(width / f32(2) + f32(0.5)))
    wet2 = f32(wet * f32((f32(1) - width) / f32(2)))

    combs = [[np.zeros(length + c * SPREAD, dtype=np.float32) for length in COMBS] for c in range(2)]
    comb_index = [[0] * 8 for _ in range(2)]
    stores = [[f32(0)] * 8 for _ in range(2)]
    allpasses = [[np.zeros(length + c * SPREAD, dtype=np.float32) for length in ALLPASSES] for c in range(2)]
    allpass_index = [[0] * 4 for _ in range(2)]
    out = np.zeros(2 * n, dtype=np.float32)
    for t in range(n):
        s = f32(f32(inl[t] + inr[t]) * gain)
        acc = [f32(0), f32(0)]
        for c in range(2):
            for i in range(8):
                buf, k = combs[c][i], comb_index[c][i]
                y = zeroed(buf[k])
                store = f32(f32(y * damp2) + f32(stores[c][i] * damp1))
                if abs(store) < TINY or not np.isfinite(store) or store > 1000 or store < -1000:
                    store = f32(0)
                stores[c][i] = store
                buf[k] = f32(f32(store * feedback) + s)
                comb_index[c][i] = (k + 1) % len(buf)
                acc[c] = f32(acc[c] + y)
            v = acc[c]
            for i in range(4):
                buf, k = allpasses[c][i], allpass_index[c][i]
                b = buf[k]
                if abs(b) < TINY or b > 1000 or b < -1000:
                    b = f32(0)
                output = f32(b - v)
                buf[k] = f32(v + f32(b * f32(0.5)))
                allpass_index[c][i] = (k + 1) % len(buf)
                v = output
            acc[c] = v
        l, r = acc
        out[t] = f32(f32(f32(l * wet1) + f32(r * wet2)) + f32(inl[t] * dry))
        out[n + t] = f32(f32(f32(r * wet1) + f32(l * wet2)) + f32(inr[t] * dry))
    out.tofile(sys.argv[8])


if __name__ == "__main__":
    main()
