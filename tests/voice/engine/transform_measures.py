#!/usr/bin/python3
"""Outside measurements for the spectral transformation and choir tests (numpy).

peaks FILE FLOOR_DB
    FILE holds float32 levels in dB, one per bin of a spectrum over 0..22050 Hz. Prints one
    line "frequency level" per local maximum within FLOOR_DB of the strongest, its position
    and level refined by a parabola through the three bins around it (unless a neighbour
    lies 20 dB or more under it).

vowel FILE BINS
    FILE holds frames of float32 residual levels in dB, BINS per frame. For the mean power
    spectrum: the pitch (cepstrum peak between 80 and 400 Hz, refined by a parabola) and the
    first two formants (LPC of order 10 on the autocorrelation of the power spectrum, roots
    of bandwidth under 600 Hz above 200 Hz), as "pitch f1 f2"; then, for the octave bands
    from 1 to 8 kHz, "low high ratio": the bins halfway between the harmonics (the breath
    there) against the mean level of the two harmonics beside each, in dB, averaged.

shape FILE BINS
    The mean level (dB) of every bin in each octave band from 1 to 8 kHz, as "low high level"
    lines.
"""
import sys

import numpy as np


def read(path, bins):
    x = np.fromfile(path, dtype=np.float32).astype(np.float64)
    return x.reshape(-1, bins)


def peaks(path, floor):
    db = np.fromfile(path, dtype=np.float32).astype(np.float64)
    n = len(db)
    top = db.max()
    for b in range(1, n - 1):
        if db[b] > db[b - 1] and db[b] >= db[b + 1] and db[b] > top - floor:
            a, c, e = db[b - 1], db[b], db[b + 1]
            d = a - 2 * c + e
            # A neighbour far under the peak (an empty bin) says nothing of its shape.
            p = 0.5 * (a - e) / d if d != 0 and min(a, e) > c - 20 else 0.0
            level = c - 0.25 * (a - e) * p
            print("%.4f %.4f" % ((b + p) * 22050.0 / (n - 1), level))


def vowel(path, bins):
    frames = read(path, bins)
    power = np.mean(10.0 ** (frames / 10.0), axis=0)
    db = 10.0 * np.log10(power)
    rate = 2.0 * 22050.0
    cepstrum = np.fft.irfft(np.log(power))
    q0, q1 = int(rate / 400), int(rate / 80)
    i = q0 + int(np.argmax(cepstrum[q0:q1]))
    a, c, e = cepstrum[i - 1], cepstrum[i], cepstrum[i + 1]
    pitch = rate / (i + 0.5 * (a - e) / (a - 2 * c + e))
    order = 10
    r = np.fft.irfft(power)[:order + 1]
    lpc = np.zeros(order + 1)
    lpc[0] = 1.0
    err = r[0]
    for m in range(1, order + 1):
        k = -(r[m] + np.dot(lpc[1:m], r[m - 1:0:-1])) / err
        lpc[1:m + 1] = lpc[1:m + 1] + k * lpc[m - 1::-1][:m]
        err *= 1.0 - k * k
    formants = sorted(np.angle(z) * rate / (2 * np.pi) for z in np.roots(lpc)
                      if z.imag > 0 and 0 < -np.log(abs(z)) * rate / np.pi < 600
                      and np.angle(z) * rate / (2 * np.pi) > 200)
    print("%.3f %.1f %.1f" % (pitch, formants[0], formants[1]))
    at = lambda hz: int(round(hz * (bins - 1) / 22050.0))
    lo = 1000.0
    while lo < 8000:
        harmonics = [h for h in np.arange(pitch, 22050, pitch) if lo <= h < 2 * lo]
        # Each midpoint against the mean level (dB) of the two harmonics beside it.
        ratios = [db[at(h + pitch / 2)] - (db[at(h)] + db[at(h + pitch)]) / 2.0 for h in harmonics]
        print("%.0f %.0f %.3f" % (lo, 2 * lo, np.mean(ratios)))
        lo *= 2


def shape(path, bins):
    power = np.mean(10.0 ** (read(path, bins) / 10.0), axis=0)
    f = np.arange(bins) * 22050.0 / (bins - 1)
    lo = 1000.0
    while lo < 8000:
        sel = (f >= lo) & (f < 2 * lo)
        print("%.0f %.0f %.3f" % (lo, 2 * lo, 10.0 * np.log10(np.mean(power[sel]))))
        lo *= 2


def main():
    if sys.argv[1] == "peaks":
        peaks(sys.argv[2], float(sys.argv[3]))
    elif sys.argv[1] == "vowel":
        vowel(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "shape":
        shape(sys.argv[2], int(sys.argv[3]))


if __name__ == "__main__":
    main()
