#!/usr/bin/python3
"""Test signals and pitch measurement for the voice engine tests, independent of the suite.

vowel OUT [SECONDS] [AM_HZ]   a 150 Hz glottal pulse train through formant resonators at 700,
                              1220 and 2600 Hz, 44.1 kHz, raw float32, peak 0.5; with AM_HZ a
                              slow amplitude modulation of that rate
pitch IN_A IN_B LAG           median ratio of the autocorrelation pitch of B (shifted back by
                              LAG samples) to that of A over frames voiced in both
lag IN_A IN_B                 lag of B behind A from the cross-correlation of their
                              amplitude envelopes
measure IN LAG OUT...         one line per OUT: its envelope lag behind IN, the median pitch
                              ratio of OUT (read LAG samples late) to IN, and OUT's median
                              pitch in Hz
steadiness LAG RATIO IN OUT   median absolute frame-to-frame change, in cents, of OUT's pitch
                              divided by RATIO times IN's pitch (OUT read LAG samples late),
                              over frames voiced in both
"""
import sys
import numpy as np

RATE = 44100


def vowel(seconds=5.0, am_hz=0.0, f0=150.0):
    n = int(seconds * RATE)
    # Glottal pulses: a Rosenberg-like pulse per period, differentiated.
    period = RATE / f0
    t = np.arange(n)
    phase = (t % period) / period
    open_q = 0.6
    pulse = np.where(phase < open_q, 0.5 * (1 - np.cos(np.pi * phase / open_q)),
                     np.cos(0.5 * np.pi * (phase - open_q) / (1 - open_q)) ** 2 * (phase < 1))
    x = np.diff(pulse, prepend=0.0)
    for fc, bw in ((700.0, 90.0), (1220.0, 110.0), (2600.0, 160.0)):
        r = np.exp(-np.pi * bw / RATE)
        a1 = -2 * r * np.cos(2 * np.pi * fc / RATE)
        a2 = r * r
        y = np.zeros(n)
        y1 = y2 = 0.0
        for i in range(n):
            v = x[i] - a1 * y1 - a2 * y2
            y[i] = v
            y2, y1 = y1, v
        x = y
    if am_hz > 0:
        x = x * (0.55 + 0.45 * np.sin(2 * np.pi * am_hz * t / RATE))
    x = x / np.max(np.abs(x)) * 0.5
    return x.astype(np.float32)


def frame_pitch(x, start, size=2048, fmin=40.0, fmax=1000.0, threshold=0.15):
    """YIN: the first lag whose cumulative-mean-normalised difference dips below the
    threshold (its local minimum, parabolically refined); 0 when none does."""
    seg = x[start:start + size].astype(np.float64)
    if len(seg) < size or np.dot(seg, seg) <= 1e-9:
        return 0.0
    w = size // 2
    lo, hi = int(RATE / fmax), min(int(RATE / fmin), w - 2)
    # Difference function d(tau) = sum (x[j] - x[j + tau])^2 over a window of w samples.
    energy = np.cumsum(np.concatenate(([0.0], seg * seg)))
    spec = np.fft.rfft(seg, 2 * size)
    ref = np.fft.rfft(seg[:w][::-1], 2 * size)
    corr = np.fft.irfft(spec * ref, 2 * size)[w - 1:w - 1 + w]
    taus = np.arange(w)
    d = energy[w] + (energy[taus + w] - energy[taus]) - 2.0 * corr
    d[0] = 0.0
    cm = np.cumsum(d[1:])
    dn = np.ones(w)
    dn[1:] = d[1:] * np.arange(1, w) / np.where(cm > 0, cm, 1.0)
    k = 0
    for tau in range(lo, hi):
        if dn[tau] < threshold:
            while tau + 1 < hi and dn[tau + 1] < dn[tau]:
                tau += 1
            k = tau
            break
    if k == 0:
        return 0.0
    a, b, c = dn[k - 1], dn[k], dn[k + 1]
    den = a - 2 * b + c
    offset = 0.5 * (a - c) / den if den != 0 else 0.0
    if abs(offset) < 1.0:
        k = k + offset
    return RATE / k


def pitch_ratio(a, b, lag, hop=1024):
    ratios = []
    for start in range(0, len(a) - 4096, hop):
        if start + lag + 2048 > len(b):
            break
        pa = frame_pitch(a, start)
        pb = frame_pitch(b, start + lag)
        if pa > 0 and pb > 0:
            ratios.append(pb / pa)
    if len(ratios) < 5:
        return 0.0, len(ratios)
    return float(np.median(ratios)), len(ratios)


def envelope(x, width=1024):
    e = np.abs(x.astype(np.float64))
    k = np.ones(width) / width
    return np.convolve(e, k, mode="same")


def lag_of(a, b):
    ea, eb = envelope(a), envelope(b)
    ea -= ea.mean()
    eb -= eb.mean()
    n = len(ea) + len(eb)
    size = 1 << (n - 1).bit_length()
    c = np.fft.irfft(np.fft.rfft(eb, size) * np.conj(np.fft.rfft(ea, size)), size)
    maxlag = min(len(b) - 1, 20000)
    return int(np.argmax(c[:maxlag + 1]))


def pitch_track(x, offset=0, count=None, hop=512):
    n = (len(x) - offset - 2048) // hop if count is None else count
    return np.array([frame_pitch(x, offset + i * hop) for i in range(max(n, 0))])


def steadiness(a, b, lag, ratio, hop=512):
    count = min((len(a) - 2048) // hop, (len(b) - lag - 2048) // hop)
    pa = pitch_track(a, 0, count, hop)
    pb = pitch_track(b, lag, count, hop)
    ok = (pa > 0) & (pb > 0)
    cents = np.where(ok, 1200.0 * np.log2(np.where(ok, pb, 1.0) / (ratio * np.where(ok, pa, 1.0))), np.nan)
    steps = np.abs(np.diff(cents))
    steps = steps[np.isfinite(steps)]
    return float(np.median(steps)) if len(steps) else float("nan"), len(steps)


def main():
    cmd = sys.argv[1]
    if cmd == "vowel":
        secs = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
        am = float(sys.argv[4]) if len(sys.argv) > 4 else 0.0
        vowel(secs, am).tofile(sys.argv[2])
    elif cmd == "pitch":
        a = np.fromfile(sys.argv[2], dtype=np.float32)
        b = np.fromfile(sys.argv[3], dtype=np.float32)
        r, n = pitch_ratio(a, b, int(sys.argv[4]))
        print("%.6f %d" % (r, n))
    elif cmd == "measure":
        a = np.fromfile(sys.argv[2], dtype=np.float32)
        lag = int(sys.argv[3])
        starts = range(0, len(a) - 4096, 1024)
        pa = [frame_pitch(a, s) for s in starts]
        for path in sys.argv[4:]:
            b = np.fromfile(path, dtype=np.float32)
            pb = [frame_pitch(b, s + lag) if s + lag + 2048 <= len(b) else 0.0 for s in starts]
            ratios = [y / x for x, y in zip(pa, pb) if x > 0 and y > 0]
            hz = [y for y in pb if y > 0]
            r = float(np.median(ratios)) if len(ratios) >= 5 else 0.0
            print("%d %.6f %.3f" % (lag_of(a, b), r, float(np.median(hz)) if hz else 0.0))
    elif cmd == "steadiness":
        a = np.fromfile(sys.argv[4], dtype=np.float32)
        b = np.fromfile(sys.argv[5], dtype=np.float32)
        m, n = steadiness(a, b, int(sys.argv[2]), float(sys.argv[3]))
        print("%.4f %d" % (m, n))
    elif cmd == "lag":
        a = np.fromfile(sys.argv[2], dtype=np.float32)
        b = np.fromfile(sys.argv[3], dtype=np.float32)
        print(lag_of(a, b))


if __name__ == "__main__":
    main()
