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
"""
import math
import sys

import numpy as np

RATE = 22050.0


def resonance(bw, dist):
    rho = math.exp(-math.pi * bw / RATE)
    delta = 2.0 * math.pi * dist / RATE
    power = 1.00000007 * (1 - rho) ** 2 / (1 - 2 * rho * math.cos(delta) + rho * rho) * math.exp(-(dist / 2000.0) ** 2)
    phase = -2.0 * math.atan2(rho * math.sin(delta), 1 - rho * math.cos(delta))
    return round(power, 8), round(phase, 8)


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
    else:
        sys.exit("unknown command " + cmd)
    print(" ".join(repr(float(v)) for v in out))


if __name__ == "__main__":
    main(sys.argv[1:])
