#!/usr/bin/python3
"""Independent references of three effect chains, written from the blocks' formulas (the
echo taps, the compander, the ring modulator, the LFO-swept biquad and its cascade with
feedback), never from their code. Signals are interleaved stereo float32.

usage: effect_chain_reference.py MODE ARGS... IN.f32 OUT.f32
  echo RATE ROOM STRENGTH
      Reverb at reverb Wet 0 / Dry 1: the echo block alone. Taps A and B with delays
      0.007 -> 0.226 and 0.007 -> 0.299 s (Room Size), Feedback 0.372, Damping 0.35, Mix
      0.073 -> 0.401 (Strength). Each tap reads the oldest sample of both lines (a delay of
      trunc(delay * rate) samples), damps it, and only then writes the damped sample times
      the feedback plus the channel's input into the other channel's line.
  phaser RATE P_RATE P_RANGE P_INTENSITY P_LAG
      Phaser: a sine-swept cascade of six identical all-pass sections with feedback around
      it, mixed with the dry signal, then the compander (Compress 0.956, Threshold 0.942).
  underwater RATE P_STRENGTH P_BUBBLES SEED
      Under Water: expander, two ring modulators, the randomly gliding low pass (its picks
      drawn from the run-time generator seeded with SEED right before the chain's Reset),
      then the compander.
"""
import os
import sys

import numpy as np
from scipy.signal import lfilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from biquad_reference import design  # noqa: E402

f32 = np.float32


def log10f(v):
    return f32(np.log10(float(f32(v))))


def driven(low, high, value):
    """A control's value: low + (high - low) * value, in float."""
    return f32(f32(low) + (f32(high) - f32(low)) * f32(value))


class Rand:
    """The run-time library's generator: state * 214013 + 2531011, result bits 16..30."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def __call__(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


# ---- echo -------------------------------------------------------------------------------


def echo(args, x):
    rate, room, strength = float(args[0]), float(args[1]), float(args[2])
    fs = f32(rate)
    delays = [int(driven(0.007, 0.226, room) * fs), int(driven(0.007, 0.299, room) * fs)]
    # A line of trunc(d) + 1 samples gives back what was written trunc(d) frames earlier.
    delays = [max(1, d) for d in delays]
    mix = float(driven(0.073, 0.401, strength))
    dry = float(f32(1.0) - f32(mix))
    feedback = float((f32(0.372) - f32(0.5)) * f32(1.99))
    root = f32(1.0) - f32(0.99) * f32(0.35)
    c = float(root * root)
    n = x.shape[0]
    written = np.zeros((2, 2, n))  # tap, line, frame
    damped = np.zeros((2, 2, n))
    state = np.zeros((2, 2))
    # Within a run of frames shorter than the shorter delay every read comes from earlier
    # runs, so a run is computed at once: the damping is a one-pole low pass.
    run = min(delays)
    for start in range(0, n, run):
        end = min(n, start + run)
        for tap in range(2):
            d = delays[tap]
            for a in range(2):
                r = np.zeros(end - start)
                lo = max(start, d)
                if lo < end:
                    r[lo - start:] = written[tap, a, lo - d:end - d]
                s, zi = lfilter([c], [1.0, -(1.0 - c)], r, zi=[(1.0 - c) * state[tap, a]])
                assert np.all(np.abs(s) < 1000.0)
                damped[tap, a, start:end] = s
                state[tap, a] = s[-1]
            for a in range(2):
                written[tap, (a + 1) % 2, start:end] = damped[tap, a, start:end] * feedback + x[start:end, a]
    y = np.zeros_like(x)
    for a in range(2):
        y[:, a] = damped[0, a] * mix + damped[1, a] * mix + dry * x[:, a]
    return y


# ---- blocks -----------------------------------------------------------------------------


class Compander:
    def __init__(self, p, fs):
        p = [f32(v) for v in p]
        if p[4] > p[2]:
            p[2] = p[4]
        self.slope = float(f32(1.0) - p[1])
        self.tc = float(p[2] * f32(100.0) - f32(100.0))
        self.factor = float(f32(1.0) / (f32(1.0) - p[3] * f32(0.999)))
        self.te = float(p[4] * f32(100.0) - f32(100.0))
        self.attack = float(f32(10.0) / (max(p[5], f32(0.0001)) * f32(fs)))
        self.release = float(f32(1.0) / (max(p[6], f32(0.001)) * f32(fs)))
        self.post = float(p[8] * f32(48.0) - f32(24.0))
        self.pre = float(p[0] * f32(48.0) - f32(24.0))
        self.smoothing = float(p[7] * f32(0.99))
        self.rest = 1.0 - self.smoothing
        self.envelope = 0.0
        self.previous = [0.0, 0.0]

    def level(self, e):
        L = -100.0 if abs(e) <= 0.00001 else 20.0 * np.log10(e)
        L += self.pre
        if L > self.tc:
            L = L * self.slope + (1.0 - self.slope) * self.tc
        elif L < self.te:
            L = L * self.factor + self.te - self.factor * self.te
        L = L - (1.0 - self.slope) * self.tc * 0.8 + self.post
        return 10.0 ** (L / 20.0)

    def step(self, ch, x):
        a = abs(x)
        k = self.release if a < self.envelope else self.attack
        e = self.envelope + (a - self.envelope) * k
        e = self.smoothing * self.previous[ch] + e * self.rest
        self.previous[ch] = e
        if e <= 0.0:
            e = 0.0001
        elif e > 20.0:
            e = 20.0 + (e - 20.0) * 0.9
        self.envelope = e
        return x * self.level(e) / e


class RingMod:
    def __init__(self, p_frequency, amount, fs):
        self.depth = float(f32(amount) * f32(amount))
        f = f32(10.0 ** float(f32(1.0) + f32(p_frequency) * log10f(f32(fs) / f32(20.01))))
        self.increment = float(f) * 2.0 * np.pi / fs
        self.phase = 0.0

    def advance(self):
        self.phase += self.increment
        self.carrier = float(np.sin(f32(self.phase)))

    def step(self, x):
        return (self.carrier * self.depth + 1.0) * x


def lfo_points(shape, magnitude, p_type, p_freq, p_q, p_gain, fs):
    """The 16-point table of the swept biquad: each point's key and coefficients."""
    k = np.arange(16)
    if shape == 0:
        keys = np.sin(2.0 * np.pi * k / 16.0)
    else:  # saw and random
        keys = 2.0 * k / 16.0 - 1.0
    keys = [f32(f32(v) * f32(magnitude)) for v in keys]
    f0 = f32(10.0 ** float(f32(log10f(2398.8005) * f32(p_freq) + f32(1.0))))
    q = float(f32(4.0) / f32(2.0) ** ((f32(0.7) - f32(p_q)) * f32(10.0)))
    gain = float(f32(p_gain) * f32(80.0) - f32(40.0))
    kind = int(f32(p_type) * f32(8.0))
    points = []
    for key in keys:
        f = f32(10.0 ** float(f32(log10f(8.0) * key + log10f(f0))))
        f = min(float(f), float(f32(f32(fs) / f32(2.01))))
        b, a = design(kind, f, q, gain, fs)
        points.append((float(key), np.array(b + a)))
    return points


def blend(a, b, fraction):
    if a[0] == b[0]:
        return a[1]
    return (a[1] + (b[1] - a[1]) * float(f32(fraction))).astype(np.float32).astype(np.float64)


def section(c, s, x):
    """One guarded biquad step; s = [x1, x2, y1, y2]."""
    y = c[0] * x + c[2] * s[1] + c[1] * s[0] - c[3] * s[2] - c[4] * s[3]
    if abs(y) < 1.1754944e-38:
        y = 0.0
    elif y > 100.0 or y < -100.0:
        s[0] = s[2] = 0.0
        y = 0.0
    s[1], s[0], s[3], s[2] = s[0], x, s[2], y
    return y


# ---- phaser -----------------------------------------------------------------------------


def phaser(args, x):
    fs, p_rate, p_range, p_intensity, p_lag = (float(v) for v in args[:5])
    rate = f32(f32(10.0) ** (f32(3.0) * driven(0.0, 0.569, p_rate)) / f32(50.0))
    increment = float(rate) * 16.0 / fs
    offset = int(driven(0.0, 1.0, p_lag) * f32(8.0))
    mix = driven(0.328, 0.504, p_intensity)
    wet, dry = float(mix), float(f32(1.0) - mix)
    feedback = float(driven(0.0, 1.0, p_intensity) * f32(0.95))
    stages = int(f32(0.672) * f32(7.9992) + f32(1.0))
    points = lfo_points(0, driven(0.0, 1.0, p_range), 0.606, 0.504, driven(0.511, 0.365, p_intensity), 0.5, fs)
    squash = Compander([0.5, 0.956, 0.942, 0.0, 0.4, 0.02, 0.04, 0.5, 0.5], fs)
    states = [[[0.0] * 4 for _ in range(stages)] for _ in range(2)]
    loop = [0.0, 0.0]
    phase = 0.0
    y = np.zeros_like(x)
    for t in range(x.shape[0]):
        phase += increment
        n = int(phase)
        fraction = phase - n
        for ch in range(2):
            k = (n + offset * ch) % 16
            c = blend(points[k], points[(k + 1) % 16], fraction)
            v = x[t, ch] + loop[ch]
            for s in states[ch]:
                v = section(c, s, v)
            loop[ch] = v * feedback
            y[t, ch] = dry * x[t, ch] + wet * v
        for ch in range(2):
            y[t, ch] = squash.step(ch, y[t, ch])
    return y


# ---- under water ------------------------------------------------------------------------


def underwater(args, x):
    fs, p_strength, p_bubbles = float(args[0]), float(args[1]), float(args[2])
    rand = Rand(int(args[3]))
    expander = Compander([0.5, 0.0, 0.8, 0.511, driven(0.723, 0.905, p_strength), 0.02, 0.04, 0.5, 0.5], fs)
    rings = [RingMod(0.015, driven(0.457, 1.0, p_strength), fs), RingMod(0.058, driven(0.4536, 1.0, p_strength), fs)]
    rate = f32(f32(10.0) ** (f32(1.0) * f32(3.0)) / f32(50.0))
    increment = float(rate) * 16.0 / fs
    points = lfo_points(4, driven(0.299, 0.956, p_bubbles), 0.066, driven(0.679, 0.438, p_strength),
                        driven(0.46, 0.832, p_bubbles), 0.5, fs)
    wet = float(f32(0.891))
    dry = float(f32(1.0) - f32(0.891))
    squash = Compander([0.5, 0.985, 0.964, 0.0, 0.4, 0.02, 0.04, 0.5, 0.467], fs)
    # The glide's Reset: both channels from point 0 towards a random point.
    current, following = [0, 0], [0, 0]
    for ch in range(2):
        following[ch] = rand() % 16
    states = [[0.0] * 4 for _ in range(2)]
    phase, pick_phase, last, countdown = 0.0, 0.0, 0, 16
    y = np.zeros_like(x)
    for t in range(x.shape[0]):
        v = [expander.step(ch, x[t, ch]) for ch in range(2)]
        for ring in rings:
            ring.advance()
            v = [ring.step(s) for s in v]
        phase += increment
        n = int(phase)
        if n != last:
            countdown -= 1
            if countdown < 1:
                for ch in range(2):
                    current[ch] = following[ch]
                    following[ch] = rand() % 16
                countdown = 16
                pick_phase = phase
        last = n
        for ch in range(2):
            c = blend(points[current[ch]], points[following[ch]], (phase - pick_phase) / 16.0)
            v[ch] = v[ch] * dry + section(c, states[ch], v[ch]) * wet
        for ch in range(2):
            y[t, ch] = squash.step(ch, v[ch])
    return y


def main():
    mode, args = sys.argv[1], sys.argv[2:-2]
    x = np.fromfile(sys.argv[-2], dtype=np.float32).astype(np.float64).reshape(-1, 2)
    y = {"echo": echo, "phaser": phaser, "underwater": underwater}[mode](args, x)
    y.astype(np.float32).tofile(sys.argv[-1])


if __name__ == "__main__":
    main()
