#!/usr/bin/python3
"""Breath measures of the voice plug-in's output, independent of the suite (numpy).

vowel OUT SECONDS       a sung vowel: 220 Hz glottal pulses through five formants (700 to
                        4500 Hz) and a breath of noise above 2 kHz 30 dB under the voice,
                        peak 0.5
share IN OUT LAG        energy above 7 kHz as a share of the total (dB) of IN and of OUT
                        (OUT read LAG samples late), over the 50 ms frames where IN is within
                        30 dB of its loudest; prints "in_db out_db"
loopstep OUT START PERIOD
                        the level above 7 kHz in 10 ms frames, averaged over the loop's passes
                        (loop points START + j PERIOD): the change across the loop point and
                        the largest change between neighbouring frames inside the loop; prints
                        "at_loop_db inside_db"
Raw float32 files at 44.1 kHz.
"""
import sys

import numpy as np

RATE = 44100
EDGE = 7000.0


def vowel(seconds):
    n = int(seconds * RATE)
    t = np.arange(n)
    phase = (t * 220.0 / RATE) % 1.0
    open_q = 0.7
    # Rosenberg pulse: a smooth opening and an abrupt closure, whose derivative excites the
    # formants up to the top of the band.
    flow = np.where(phase < 0.6 * open_q, 0.5 * (1 - np.cos(np.pi * phase / (0.6 * open_q))),
                    np.where(phase < open_q, np.cos(0.5 * np.pi * (phase - 0.6 * open_q) / (0.4 * open_q)), 0.0))
    x = np.diff(flow, prepend=0.0)
    # Two-pole resonators applied in the frequency domain (the pulse train is periodic, so
    # the circular wrap only joins the end to the start).
    z = np.exp(-1j * 2 * np.pi * np.fft.rfftfreq(n, 1.0 / RATE) / RATE)
    spectrum = np.fft.rfft(x)
    for fc, bw in ((700.0, 90.0), (1220.0, 110.0), (2600.0, 160.0), (3500.0, 250.0), (4500.0, 300.0)):
        r = np.exp(-np.pi * bw / RATE)
        spectrum = spectrum / (1 - 2 * r * np.cos(2 * np.pi * fc / RATE) * z + r * r * z * z)
    x = np.fft.irfft(spectrum, n)
    rng = np.random.default_rng(7)
    noise = np.fft.irfft(np.fft.rfft(rng.standard_normal(n)) * (np.fft.rfftfreq(n, 1.0 / RATE) > 2000.0), n)
    x = x + noise * np.sqrt(np.mean(x * x) / np.mean(noise * noise)) * 10 ** (-30 / 20)
    return (x / np.max(np.abs(x)) * 0.5).astype(np.float32)


def band_energies(x, n):
    frames = len(x) // n
    seg = x[:frames * n].reshape(frames, n) * np.hanning(n)
    power = np.abs(np.fft.rfft(seg, axis=1)) ** 2
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    return power.sum(axis=1), power[:, f >= EDGE].sum(axis=1)


def share(a, b, lag):
    n = 2205
    b = b[lag:lag + len(a)]
    ta, ha = band_energies(a, n)
    tb, hb = band_energies(b, n)
    m = min(len(ta), len(tb))
    ta, ha, tb, hb = ta[:m], ha[:m], tb[:m], hb[:m]
    loud = ta > ta.max() * 1e-3
    return 10 * np.log10(ha[loud].sum() / ta[loud].sum()), 10 * np.log10(hb[loud].sum() / tb[loud].sum())


def level_db(x, at, n=441):
    seg = x[at:at + n] * np.hanning(n)
    power = np.abs(np.fft.rfft(seg)) ** 2
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    return 10 * np.log10(power[f >= EDGE].sum() + 1e-30)


def loopstep(x, start, period):
    # The level of each 10 ms frame of the loop, averaged over the loop's repetitions, so that
    # the noise's own frame-to-frame scatter does not hide (or fake) a step.
    n = 441
    frames = period // n
    loops = [p for p in range(start, len(x) - period - n, period)]
    profile = np.array([np.mean([level_db(x, p + k * n) for p in loops]) for k in range(frames)])
    # Across the loop point: the frame that ends one pass against the frame that starts the next.
    at_loop = abs(profile[0] - np.mean([level_db(x, p - n) for p in loops[1:]] or [profile[-1]]))
    inside = float(np.max(np.abs(np.diff(profile))))
    return at_loop, inside


def main():
    cmd = sys.argv[1]
    if cmd == "vowel":
        vowel(float(sys.argv[3])).tofile(sys.argv[2])
    elif cmd == "share":
        a = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
        b = np.fromfile(sys.argv[3], dtype=np.float32).astype(np.float64)
        print("%.3f %.3f" % share(a, b, int(sys.argv[4])))
    elif cmd == "loopstep":
        x = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
        print("%.3f %.3f" % loopstep(x, int(sys.argv[3]), int(sys.argv[4])))


if __name__ == "__main__":
    main()
