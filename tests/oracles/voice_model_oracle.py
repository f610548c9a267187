#!/usr/bin/python3
"""Independent values for the voice model tests, from the formulas alone (Python math and
numpy). Each command prints its results separated by spaces, in full precision.

  db2amp DB...             32768 * 10^(dB/20)
  amp2db A...              20 log10(a / 32768)
  hz2cents F...            1200 log2(f / 440)
  cents2hz C...            440 * 2^(c / 1200)
  resonance BW DIST ...    power and phase of the resonator response for (bandwidth, distance)
                           pairs, rounded to 8 decimals
  linefit N X... Y...      least-squares intercept and slope (numpy.polyfit)
  centroid X... ; Y...     centroid and area of a piecewise-linear curve by fine trapezoids
  frm2-sample COMPACT      hex of the "FRM2" chunk of the sample frame (see sample_frame),
                           written from the body layout table with struct; COMPACT 0 or 1
  fuzz-seeds DIR           seeds of the model body fuzzer: a selector byte, then a body
  eprfit JSON              the excitation fit of the EpR estimation from its written rule:
                           {"x": Hz offsets, "levels": dB, "low": L0, "offset": dB,
                            "anchor": Hz, "old": [gain, depth, slope], "resonances": [[fc, g]]}
                           -> gain depth slope, then each resonance's rebased gain
"""
import math
import struct
import sys

import numpy as np

RATE = 22050.0


def resonance(bw, dist):
    rho = math.exp(-math.pi * bw / RATE)
    delta = 2.0 * math.pi * dist / RATE
    power = 1.00000007 * (1 - rho) ** 2 / (1 - 2 * rho * math.cos(delta) + rho * rho) * math.exp(-(dist / 2000.0) ** 2)
    phase = -2.0 * math.atan2(rho * math.sin(delta), 1 - rho * math.cos(delta))
    return round(power, 8), round(phase, 8)


def u8_trunc(v):
    """Low 8 bits of the value truncated toward zero."""
    return int(math.trunc(v)) & 0xFF


def frm2_sample(compact):
    """The FRM2 chunk of the frame the body tests build: 3 peaks, a residual of 4 values
    with phases, a waveform, pitch (Hz, stored as such), levels, a feature block with value
    groups 0, 10, 14 and 15, voice features, the triple block, voice-type weights, the three
    arrays, codebook indices, window type and length, 2 resonances and an excitation with one
    excitation resonance on channel 0."""
    pk = (0x7 | 0x10 | 0x20 | 0x40 | 0x200 | 0x100000 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000000
          | 0x4000 | 0x10000 | 0x40000 | 0x80000 | 0x200000 | 0x400000)
    if compact:
        pk |= 0x40000000 | 0x20000000
    high = 0x1 | 0x2 | 0x4 | 0x8
    freqs = [1.0, 2.02, 2.9]
    mags = [-3.5, 10000.0, -60.25]
    phases = [0.5, -1.0, 3.0]
    rmags = [-20.0, -40.0, -55.5, -99.0]
    rphases = [0.25, -0.5, 1.5, -3.0]
    b = struct.pack("<Id", 7, 1.5) + struct.pack("<II", pk & 0xFFFFFFFF, high)
    b += struct.pack("<i", 3)
    if compact:
        b += bytes(u8_trunc((f - i) * 127.5) for i, f in enumerate(freqs))
        b += bytes(255 if m == 10000.0 else (u8_trunc((m + 100) * 1.27) if -100 < m <= 100 else 0) for m in mags)
        b += bytes(u8_trunc((p + 2 * math.pi if p < 0 else p) * 255 / (2 * math.pi)) for p in phases)
    else:
        b += struct.pack("<3f", *freqs) + struct.pack("<3f", *mags) + struct.pack("<3f", *phases)
    b += struct.pack("<i", 4)
    if compact:
        b += bytes(255 if m == 10000.0 else (u8_trunc((m + 100) * 1.27) if -100 < m <= 100 else 0) for m in rmags)
        b += bytes(u8_trunc((p + 2 * math.pi if p < 0 else p) * 255 / (2 * math.pi)) for p in rphases)
    else:
        b += struct.pack("<4f", *rmags) + struct.pack("<4f", *rphases)
    b += struct.pack("<i3h", 3, 100, -200, 300)
    b += struct.pack("<fffff", 220.0, 0.75, -12.0, -30.0, 512.0)
    # Feature record: word with bits 0, 10, 14, 15, then value 1, values 11..50, 131, 133.
    w = (1 << 0) | (1 << 10) | (1 << 14) | (1 << 15)
    b += struct.pack("<I", w) + struct.pack("<f", 1.0) + struct.pack("<40f", *[float(v) for v in range(11, 51)])
    b += struct.pack("<ff", 131.0, 133.0) + b"\0"
    b += struct.pack("<13f", *[0.5 * k for k in range(13)])
    b += struct.pack("<93f", *[float(k) for k in range(93)]) + struct.pack("<19f", *[-float(k) for k in range(19)])
    b += struct.pack("<19f", *[2.0 * k for k in range(19)])
    b += struct.pack("<7f", *[0.1 * k for k in range(7)]) + bytes(range(1, 8))
    b += struct.pack("<i2f", 2, 1.25, 2.5)
    b += struct.pack("<i", 1) + struct.pack("<f", 9.0) + struct.pack("<f", -9.0) + struct.pack("<24I", *range(24))
    b += struct.pack("<II", 0xDEADBEEF, 42)
    b += struct.pack("<i3f", 3, 7.0, 8.0, 9.0)
    b += struct.pack("<i5i", 5, 0, -1, 3, 2, 1)
    b += struct.pack("<B", 11) + struct.pack("<I", 1024)
    b += struct.pack("<i", 2) + struct.pack("<3d", 500.0, -6.0, 80.0) + struct.pack("<3d", 1500.0, -12.0, 120.0)
    b += struct.pack("<fff", -8.0, 45.0, -0.0005) + struct.pack("<i", 1) + struct.pack("<3d", 250.0, -3.0, 60.0)
    return b"FRM2" + struct.pack("<I", 8 + len(b)) + b


def write_fuzz_seeds(folder):
    """Selector 0 frame, 2 codebook, 3 model, 4 scene array, 5 scene item; bit 4 sequential."""
    import os
    seeds = {}
    for compact in (0, 1):
        seeds["frame%d" % compact] = bytes([0]) + frm2_sample(compact)[8:]
    # A frame with resonances on both channels and an excitation, in an "SMS " document.
    body = struct.pack("<IdII", 0, 0.0, 0x200000 | 0x400000 | 0x1000000, 0)
    body += struct.pack("<i", 2) + struct.pack("<6d", 500, -6, 80, 1500, -12, 120)
    body += struct.pack("<ffi", -4.0, -0.001, 1) + struct.pack("<3d", 300, -3, 50)
    body += struct.pack("<i", 1) + struct.pack("<3d", 2500, -20, 300)
    seeds["channels"] = bytes([8]) + body
    books = b""
    for q in range(5):
        d, k = (q % 3), (q + 1)
        books += struct.pack("<i", d) + struct.pack("<%dd" % d, *[1.0 + j for j in range(d)])
        books += struct.pack("<i", k) + struct.pack("<%dd" % (d * k), *[0.5 * j for j in range(d * k)])
    seeds["codebook"] = bytes([2]) + books
    seeds["model"] = bytes([3]) + struct.pack("<iii", 2, 1, 3) + struct.pack("<4d", 0.5, 0.5, 0.1, 0.9) + \
        struct.pack("<6d", *[1 / 3.0] * 6) + struct.pack("<2d", 1.0, 0.0)
    item = struct.pack("<i", 4) + b"left" + struct.pack("<ddi", 1.5, 2.5, 3)
    seeds["scenes"] = bytes([4]) + struct.pack("<i", 2) + (b"SCNT" + struct.pack("<I", 8 + len(item)) + item) * 2
    seeds["item"] = bytes([5]) + item
    seeds["item-sequential"] = bytes([21]) + item
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def epr_fit(spec):
    """Levels fitted as ln(L + 100) by the line through (0, ln(L0 + 100)) and the centroid of
    the points; the curve E(f) + 100 = (L0 + 100) exp(slope (f - anchor)); then the limits,
    and resonance gains moved by the old curve less the new one at their centres."""
    off = spec["offset"]
    xs = spec["x"]
    ys = [math.log(max(l + off, -99.999) + 100.0) for l in spec["levels"]]
    start = spec["low"] + off + 100.0
    slope = (sum(ys) / len(ys) - math.log(start)) / (sum(xs) / len(xs))
    a = start * math.exp(-spec["anchor"] * slope)
    gain, depth = a - 100.0, a
    f32 = lambda v: struct.unpack("<f", struct.pack("<f", v))[0]
    gain, depth, slope = min(f32(gain), f32(-3.0)), min(max(f32(depth), 20.0), 100.0), min(max(f32(slope), f32(-0.0009)), f32(-0.00003))
    old = spec["old"]
    curve = lambda g, d, s, f: g + d * (math.exp(s * f) - 1.0)
    out = [gain, depth, slope]
    for fc, g in spec["resonances"]:
        out.append(g + curve(*old, fc) - curve(gain, depth, slope, fc))
    return out


def main(argv):
    cmd, args = argv[0], argv[1:]
    out = []
    if cmd == "db2amp":
        out = [32768.0 * 10.0 ** (float(v) / 20.0) for v in args]
    elif cmd == "amp2db":
        out = [20.0 * math.log10(float(v) / 32768.0) for v in args]
    elif cmd == "hz2cents":
        out = [1200.0 * math.log2(float(v) / 440.0) for v in args]
    elif cmd == "cents2hz":
        out = [440.0 * 2.0 ** (float(v) / 1200.0) for v in args]
    elif cmd == "resonance":
        for i in range(0, len(args), 2):
            out.extend(resonance(float(args[i]), float(args[i + 1])))
    elif cmd == "linefit":
        n = int(args[0])
        x = np.array([float(v) for v in args[1:1 + n]])
        y = np.array([float(v) for v in args[1 + n:1 + 2 * n]])
        slope, intercept = np.polyfit(x, y, 1)
        out = [intercept, slope]
    elif cmd == "centroid":
        split = args.index(";")
        xs = [float(v) for v in args[:split]]
        ys = [float(v) for v in args[split + 1:]]
        grid = np.linspace(xs[0], xs[-1], 2_000_001)
        values = np.interp(grid, xs, ys)
        area = np.trapezoid(values, grid) if hasattr(np, "trapezoid") else np.trapz(values, grid)
        moment = np.trapezoid(values * grid, grid) if hasattr(np, "trapezoid") else np.trapz(values * grid, grid)
        out = [moment / area, area]
    elif cmd == "eprfit":
        import json
        out = epr_fit(json.loads(args[0]))
    elif cmd == "fuzz-seeds":
        write_fuzz_seeds(args[0])
        return
    elif cmd == "frm2-sample":
        print(frm2_sample(args[0] == "1").hex())
        return
    else:
        sys.exit("unknown command " + cmd)
    print(" ".join(repr(float(v)) for v in out))


if __name__ == "__main__":
    main(sys.argv[1:])
