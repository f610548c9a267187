#!/usr/bin/python3
"""The voice-track tool run as a user runs it, on an espeak-ng voice, a vowel made with numpy
and glides made with sox; the outputs judged by outside tools: soxi (format and length),
aubio's yin pitch tracker (the pitch of every rendered voice) and numpy.

usage: voice_track_e2e.py TOOL DATA_DIR CASE
CASE is one of: analysis, failures, length, transpose, chord, harmony, quantize, layers, level,
edges, inputs, ranges, writes, messages, corrupt, choir, stretch, memory. Exit status 77 (a skip) when an outside tool the case
needs is missing.
"""
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

SKIP = 77
RATE = 44100
HOP = 512
PERIOD = HOP / RATE          # the analysis frame period and the pass's output step
SENTENCE = "Sing to me of the long road home."


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        sys.exit(SKIP)


def run_tool(tool, *args):
    """The tool's status, standard output and standard error; never a crash."""
    p = subprocess.run([tool] + [str(a) for a in args], capture_output=True, text=True, timeout=600)
    check(p.returncode in (0, 1, 2), "%s ended by signal or crash (%d):\n%s" % (args, p.returncode, p.stderr))
    check("Sanitizer" not in p.stderr, "%s: sanitizer report:\n%s" % (args, p.stderr))
    return p.returncode, p.stdout, p.stderr


def tool_ok(tool, *args):
    rc, out, err = run_tool(tool, *args)
    check(rc == 0, "%s failed (%d):\n%s" % (args, rc, err))
    return out, err


# ---- input material ----

def write_wav(path, x):
    """Mono 16-bit at 44.1 kHz from floats in -1..1."""
    pcm = np.clip(np.round(x * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        check(w.getnchannels() == 1 and w.getsampwidth() == 2, path + ": not 16-bit mono")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0


def espeak_voice(path, voice="en"):
    raw = path + ".espeak.wav"
    subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", raw, SENTENCE], check=True)
    subprocess.run(["sox", raw, "-r", str(RATE), "-c", "1", "-b", "16", path, "norm", "-6"], check=True)


def vowel(path, f0, seconds):
    """A sung /a/: the harmonics of f0 under three formant peaks (700, 1220, 2600 Hz), with
    20 ms fades."""
    t = np.arange(int(seconds * RATE)) / RATE
    x = np.zeros_like(t)
    for k in range(1, int(8000 / f0) + 1):
        f = k * f0
        level = sum(a / (1.0 + ((f - fc) / bw) ** 2) for fc, bw, a in ((700, 130, 1.0), (1220, 150, 0.5),
                                                                          (2600, 250, 0.25)))
        x += level / k ** 0.5 * np.sin(2 * math.pi * f * t + 0.3 * k * k)
    fade = np.minimum(1.0, np.minimum(t, t[-1] - t) / 0.02)
    write_wav(path, 0.5 * x * fade / np.max(np.abs(x)))


def glide(path, f_from, f_to, seconds):
    """A sawtooth sweeping linearly from f_from to f_to, made by sox."""
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth", str(seconds),
                    "sawtooth", "%g:%g" % (f_from, f_to), "vol", "0.4", "lowpass", "4000", "fade", "0.02",
                    str(seconds), "0.02"], check=True)


# ---- outside measures ----

def soxi(path):
    def ask(flag):
        return subprocess.run(["soxi", flag, path], capture_output=True, text=True, check=True).stdout.strip()
    return int(ask("-r")), int(ask("-b")), int(ask("-c")), int(ask("-s"))


def yin(path, lo, hi):
    """aubio's yin pitch track (seconds, Hz) at 256-sample steps, frames outside lo..hi Hz or
    below -45 dB dropped."""
    out = subprocess.run(["aubiopitch", "-p", "yin", "-B", "2048", "-H", "256", "-s", "-45", "-i", path],
                         capture_output=True, text=True, check=True).stdout
    track = np.array([[float(v) for v in line.split()] for line in out.splitlines() if line.strip()])
    keep = (track[:, 1] >= lo) & (track[:, 1] <= hi)
    return track[keep]


def matched_ratios(reference, other):
    """Pitch ratios other / reference of the frames both tracks hold, at the lag (within
    +-12 aubio steps) that pairs the most frames within 10 % of their median ratio."""
    step = 256 / RATE
    ref = {int(round(t / step)): f for t, f in reference}
    best = np.array([])
    for lag in range(-12, 13):
        ratios = np.array([f / ref[i - lag] for i, f in ((int(round(t / step)), f) for t, f in other) if i - lag in ref])
        if len(ratios) == 0:
            continue
        close = ratios[np.abs(ratios / np.median(ratios) - 1) < 0.1]
        if len(close) > len(best):
            best = close
    return best


# ---- the expected output length, from the pass's own rules ----

def analysed_frames(samples):
    """Frames of the analysis of a whole sound: until a frame's time plus one period reaches
    the selection, which ends on the last sample."""
    return math.ceil(((samples - 1) / RATE - 1e-8) / PERIOD)


def output_samples(track_seconds, start=0.0, end=None, stretch=1.0):
    """Samples the pass writes: one step per output period over the range (the time settings
    are single-precision floats; no end: the whole track), the first step writing nothing.
    Several counts when the range ends within rounding of a step."""
    start = math.trunc(float(np.float32(start)) / PERIOD) * PERIOD
    end = track_seconds if end is None else float(np.float32(end))
    if start < 0 or start > track_seconds:
        start = 0.0
    if end > track_seconds:
        end = track_seconds
        if end < start:
            end = track_seconds
    step = PERIOD / float(np.float32(stretch))
    counts = set()
    for length in ((end - start) * (1 - 1e-12), (end - start) * (1 + 1e-12)):
        elapsed, steps = 0.0, 0
        while elapsed < length:
            steps += 1
            elapsed += step
        counts.add(max(steps - 1, 0) * HOP)
    return counts


def reported_frames(stdout):
    # "<file>: N frames (V voiced) over D s, ..."
    words = stdout.split(": ", 1)[1].split()
    return int(words[0]), int(words[2].lstrip("(")), float(words[5])


# ---- the cases ----

def case_analysis(tool, work):
    need("espeak-ng", "sox")
    espeak_voice(os.path.join(work, "voice.wav"))
    vowel(os.path.join(work, "vowel.wav"), 150.0, 1.0)
    for name in ("voice", "vowel"):
        wav, sms = os.path.join(work, name + ".wav"), os.path.join(work, name + ".sms")
        out, err = tool_ok(tool, "analyze", wav, sms)
        samples = soxi(wav)[3]
        frames, voiced, seconds = reported_frames(out)
        check(frames == analysed_frames(samples), "%s: %d frames, expected %d" % (name, frames,
                                                                                  analysed_frames(samples)))
        check(abs(seconds - frames * PERIOD) < 1e-6, "%s: track of %g s for %d frames" % (name, seconds, frames))
        # The analyser's progress marks, every fifth percentage once, on standard error.
        marks = " ".join("%d%%" % p for p in range(0, 101, 5))
        check(marks in err, "%s: progress marks missing from:\n%s" % (name, err))
        check(os.path.getsize(sms) > 0, sms + " is empty")
        if name == "vowel":
            # Everything but the fades is voiced.
            check(voiced >= frames - 8, "vowel: only %d of %d frames voiced" % (voiced, frames))
    # Quiet: nothing on standard error.
    rc, out, err = run_tool(tool, "analyze", os.path.join(work, "vowel.wav"), os.path.join(work, "q.sms"), "--quiet")
    check(rc == 0 and err == "", "--quiet still wrote:\n" + err)


def case_failures(tool, work):
    need("sox")
    vowel(os.path.join(work, "vowel.wav"), 150.0, 0.3)
    tool_ok(tool, "analyze", os.path.join(work, "vowel.wav"), os.path.join(work, "vowel.sms"), "--quiet")
    with open(os.path.join(work, "text.wav"), "w") as f:
        f.write("not a sound\n")
    with open(os.path.join(work, "truncated.sms"), "wb") as f, open(os.path.join(work, "vowel.sms"), "rb") as g:
        f.write(g.read()[:40])
    w = lambda name: os.path.join(work, name)
    cases = [
        (["analyze", w("missing.wav"), w("x.sms")], 1, "cannot open"),
        (["analyze", w("text.wav"), w("x.sms")], 1, "not a sound file"),
        (["analyze", w("vowel.wav"), w("no-such-folder/x.sms")], 1, "cannot write"),
        (["render", w("missing.sms"), w("x.wav")], 1, "cannot open"),
        (["render", w("vowel.wav"), w("x.wav")], 1, "not a track document"),
        (["render", w("text.wav"), w("x.wav")], 1, "not a track document"),
        (["render", w("truncated.sms"), w("x.wav")], 1, "truncated.sms"),
        (["render", w("vowel.sms"), w("x.xyz")], 1, "cannot create"),
        # One step: it only fills the overlap.
        (["render", w("vowel.sms"), w("one.wav"), "--start", "0.2", "--end", "0.205"], 1, "nothing to write"),
        (["render", w("vowel.sms"), w("x.wav"), "--transpose", "0"], 2, "--transpose"),
        (["render", w("vowel.sms"), w("x.wav"), "--harmony", "5"], 2, "--harmony"),
        (["render", w("vowel.sms"), w("x.wav"), "--harmony-factor", "2"], 2, "must follow --harmony"),
        (["render", w("vowel.sms"), w("x.wav"), "--stretch"], 2, "needs a value"),
        (["render", w("vowel.sms"), w("x.wav"), "--chord", "1.5"], 2, "whole number"),
        (["render", w("vowel.sms")], 2, "expected two files"),
        (["analyze", w("vowel.wav"), w("x.sms"), "--transpose", "2"], 2, "unknown option"),
        (["transmogrify"], 2, "unknown command"),
    ]
    for args, status, words in cases:
        rc, out, err = run_tool(tool, *args)
        check(rc == status, "%s: status %d, expected %d\n%s" % (args, rc, status, err))
        check(words in err, "%s: message without %r:\n%s" % (args, words, err))
    check(not os.path.exists(w("one.wav")), "a render of one step left a file")
    rc, out, err = run_tool(tool, "--help")
    for flag in ("--transpose", "--harmony", "--harmony-factor", "--chord", "--key", "--quantize", "--breath",
                 "--whisper", "--robot", "--choir", "--start", "--end", "--stretch", "--gain"):
        check(flag in out, "--help does not describe " + flag)


def case_length(tool, work):
    need("sox", "soxi")
    vowel(os.path.join(work, "vowel.wav"), 150.0, 1.0)
    out, _ = tool_ok(tool, "analyze", os.path.join(work, "vowel.wav"), os.path.join(work, "vowel.sms"), "--quiet")
    seconds = reported_frames(out)[2]
    renders = [
        ("whole", [], {}),
        ("range", ["--start", "0.2", "--end", "0.71"], {"start": 0.2, "end": 0.71}),
        ("stretched", ["--stretch", "2", "--end", "0.5"], {"end": 0.5, "stretch": 2.0}),
        ("compressed", ["--stretch", "0.5"], {"stretch": 0.5}),
        ("end beyond", ["--end", "50"], {"end": 50.0}),
        ("layers", ["--breath", "--whisper"], {}),
    ]
    for name, args, rule in renders:
        wav = os.path.join(work, "out.wav")
        out, err = tool_ok(tool, "render", os.path.join(work, "vowel.sms"), wav, *args)
        rate, bits, channels, samples = soxi(wav)
        check((rate, bits, channels) == (RATE, 16, 1), "%s: %d Hz, %d bits, %d channels" % (name, rate, bits,
                                                                                           channels))
        expected = output_samples(seconds, **rule)
        check(samples in expected, "%s: %d samples, expected %s" % (name, samples, sorted(expected)))
        check(err.startswith("rendering ") and "0% " in err, "%s: no progress marks:\n%s" % (name, err))
        x = read_wav(wav)
        check(np.sqrt(np.mean(x ** 2)) > 0.01, "%s: the render is silent" % name)
    rc, out, err = run_tool(tool, "render", os.path.join(work, "vowel.sms"), os.path.join(work, "q.wav"), "--quiet")
    check(rc == 0 and err == "", "render --quiet still wrote:\n" + err)


def case_transpose(tool, work):
    need("espeak-ng", "sox", "aubiopitch")
    espeak_voice(os.path.join(work, "voice.wav"))
    vowel(os.path.join(work, "vowel.wav"), 150.0, 1.0)
    for name, lo, hi in (("voice", 60, 400), ("vowel", 100, 200)):
        wav, sms, up = (os.path.join(work, name + s) for s in (".wav", ".sms", "-up.wav"))
        tool_ok(tool, "analyze", wav, sms, "--quiet")
        tool_ok(tool, "render", sms, up, "--transpose", "1.5", "--quiet")
        ratios = matched_ratios(yin(wav, lo, hi), yin(up, lo * 1.5, hi * 1.5))
        check(len(ratios) >= 20, "%s: only %d voiced frames matched" % (name, len(ratios)))
        ratio = float(np.median(ratios))
        print("%s: pitch ratio %.4f over %d frames" % (name, ratio, len(ratios)))
        check(abs(ratio / 1.5 - 1) < 0.02, "%s: pitch ratio %.4f, expected 1.5 within 2 %%" % (name, ratio))


def chord_tone(pitch, factor, chord, key):
    """Where a harmony voice sits in chord mode: the chord tone nearest to the voice's pitch
    class (taken from the quantiser's note of the pitch), placed within half an octave of its
    own pitch; notes count semitones above 55 Hz."""
    chords = {0: (0, 4, 7), 1: (0, 3, 7), 2: (0, 4, 7, 11)}
    s = math.trunc(12 * math.log2(factor) + 0.5)
    note = math.trunc(12 * math.log2(pitch * 2 ** (1 / 24) / 55) + 0.5)
    c = (note + s - key + 12) % 12
    best, tone = 100, 0
    for o in chords[chord]:
        for d in (abs(c - o), abs(c - 12 - o)):
            if d < best:
                best, tone = d, o
    y = 12 * math.log2(pitch / 55) + s
    z = key + tone
    while z > y + 6:
        z -= 12
    while z < y - 6:
        z += 12
    return 55 * 2 ** (z / 12)


def case_chord(tool, work):
    need("aubiopitch")
    # A steady 150 Hz vowel: the quantiser's note is 18 (155.6 Hz, pitch class 6 above A).
    vowel(os.path.join(work, "vowel.wav"), 150.0, 1.0)
    sms = os.path.join(work, "vowel.sms")
    tool_ok(tool, "analyze", os.path.join(work, "vowel.wav"), sms, "--quiet")
    # The lead voice always sounds in this pass: it goes down to a tenth (15 Hz, 20 dB down),
    # below the range yin searches, and the harmony voice alone sits above it at 6 dB. Every
    # voice, three chords on five keys, intervals up and down, chord tones below, near and
    # above the sung pitch (110 Hz and 155.6 Hz among them).
    cases = [(0, 0, 1, 1.25), (0, 0, 2, 1.5), (0, 0, 3, 0.75), (0, 0, 4, 2.0), (0, 6, 2, 1.0), (1, 3, 2, 1.5),
             (1, 3, 3, 0.75), (1, 8, 1, 1.1), (2, 10, 1, 1.25), (2, 10, 4, 2.0)]
    for chord, key, voice, factor in cases:
        alone = os.path.join(work, "alone.wav")
        tool_ok(tool, "render", sms, alone, "--transpose", "0.1", "--chord", chord, "--key", key,
                "--harmony", voice, "--harmony-factor", factor, "--harmony-gain", "2", "--quiet")
        expected = chord_tone(150.0, factor, chord, key)
        track = yin(alone, expected / 1.2, expected * 1.2)
        check(len(track) >= 20, "chord %d key %d voice %d: only %d voiced frames near %.1f Hz" %
              (chord, key, voice, len(track), expected))
        got = float(np.median(track[:, 1]))
        print("chord %d key %d voice %d factor %g: %.2f Hz, chord tone %.2f Hz" % (chord, key, voice, factor, got,
                                                                                 expected))
        check(abs(got / expected - 1) < 0.02, "chord %d key %d voice %d: %.2f Hz, expected %.2f Hz within 2 %%" %
              (chord, key, voice, got, expected))


def harmonic_share(x, f0):
    """numpy's share of the energy from half f0 to 5 kHz that lies within a quarter of f0 of
    a harmonic of f0, over 4096-sample Hann windows every 1024 samples of the middle three
    fifths of x."""
    n = 4096
    window = np.hanning(n)
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    band = (f > 0.5 * f0) & (f < 5000)
    near = band & (np.abs(f / f0 - np.round(f / f0)) * f0 < 0.25 * f0)
    on, total = 0.0, 0.0
    for start in range(len(x) // 5, len(x) * 4 // 5 - n, 1024):
        power = np.abs(np.fft.rfft(x[start:start + n] * window)) ** 2
        on += power[near].sum()
        total += power[band].sum()
    return on / total


def case_harmony(tool, work):
    need("aubiopitch")
    # One harmony voice over a steady 150 Hz vowel, the lead voice down to a tenth (20 dB
    # down, below yin's range) as in the chord case, the voice's factor below, at and just
    # above the sung pitch and a third up: every one keeps a steady pitch (yin) and its
    # energy on its own harmonics (numpy).
    vowel(os.path.join(work, "vowel.wav"), 150.0, 1.0)
    sms = os.path.join(work, "vowel.sms")
    tool_ok(tool, "analyze", os.path.join(work, "vowel.wav"), sms, "--quiet")
    for factor in (0.73, 0.95, 1.0, 1.25):
        voice = os.path.join(work, "voice.wav")
        tool_ok(tool, "render", sms, voice, "--transpose", "0.1", "--harmony", "1", "--harmony-factor", factor,
                "--harmony-gain", "2", "--quiet")
        expected = 150.0 * factor
        track = yin(voice, expected / 1.2, expected * 1.2)
        near = track[np.abs(track[:, 1] / expected - 1) < 0.02] if len(track) else track
        share = harmonic_share(read_wav(voice), expected)
        print("factor %g: %d of %d yin frames within 2 %% of %.1f Hz, harmonic share %.3f" %
              (factor, len(near), len(track), expected, share))
        check(len(near) >= 100, "factor %g: only %d yin frames within 2 %% of %.1f Hz" % (factor, len(near),
                                                                                       expected))
        check(share > 0.9, "factor %g: harmonic share %.3f, expected above 0.9" % (factor, share))


def grid_offsets(track):
    """Each frame's distance in semitones from the nearest note 55 * 2^(n/12)."""
    n = 12 * np.log2(track[:, 1] / 55.0)
    return n - np.round(n), np.round(n).astype(int)


def case_quantize(tool, work):
    need("sox", "aubiopitch")
    wav, sms, out = (os.path.join(work, s) for s in ("glide.wav", "glide.sms", "quantized.wav"))
    # Five semitones in two seconds: a note change about every 0.4 s.
    glide(wav, 150.0, 200.0, 2.0)
    tool_ok(tool, "analyze", wav, sms, "--quiet")
    tool_ok(tool, "render", sms, out, "--quantize", "--quiet")
    before, _ = grid_offsets(yin(wav, 120, 250))
    offsets, notes = grid_offsets(yin(out, 120, 250))
    check(len(offsets) >= 100, "only %d voiced frames" % len(offsets))
    on_grid = float(np.mean(np.abs(offsets) < 0.17))   # 1 %
    print("within 1 %% of a note: glide %.2f, quantised %.2f" % (np.mean(np.abs(before) < 0.17), on_grid))
    check(np.mean(np.abs(before) < 0.17) < 0.6, "the glide itself sits on the grid: no test")
    check(on_grid >= 0.85, "only %.0f %% of the frames within 1 %% of a note" % (100 * on_grid))
    # Every note the glide passes is held: 150 Hz is note 17 (146.8 Hz) + 0.37, 200 Hz note 22 + 0.35.
    held = set(int(n) for n in notes[np.abs(offsets) < 0.17])
    check(set(range(18, 22)) <= held, "notes held: %s" % sorted(held))


def level_db(x):
    return 20 * math.log10(max(float(np.sqrt(np.mean(x ** 2))), 1e-12))


def case_layers(tool, work):
    need("espeak-ng", "sox")
    # The engine switches each layer on at any amount above 0: the tool's options are
    # switches, and an amount after one is refused.
    espeak_voice(os.path.join(work, "voice.wav"))
    sms = os.path.join(work, "voice.sms")
    tool_ok(tool, "analyze", os.path.join(work, "voice.wav"), sms, "--quiet")
    renders = {}
    for name, args in (("plain", []), ("breath", ["--breath"]), ("whisper", ["--whisper"]), ("robot", ["--robot"]),
                       ("both", ["--whisper", "--robot"])):
        wav = os.path.join(work, name + ".wav")
        tool_ok(tool, "render", sms, wav, "--quiet", *args)
        renders[name] = read_wav(wav)
    x = read_wav(os.path.join(work, "voice.wav"))
    for name in ("breath", "whisper", "robot"):
        difference = level_db(renders[name] - renders["plain"]) - level_db(renders["plain"])
        print("%s: %+.1f dB against the input, the change %+.1f dB against the plain render" %
              (name, level_db(renders[name]) - level_db(x), difference))
        check(difference > -40, "--%s changes nothing (%.1f dB)" % (name, difference))
    check(not np.array_equal(renders["whisper"], renders["robot"]), "--whisper and --robot give one sound")
    # Whisper and robot both on: only the whisper layer.
    check(np.array_equal(renders["both"], renders["whisper"]), "--whisper --robot differs from --whisper")
    for option in ("--breath", "--whisper", "--robot"):
        rc, out, err = run_tool(tool, "render", sms, os.path.join(work, "x.wav"), option, "0.01")
        check(rc == 2 and "takes no amount" in err, "%s 0.01: status %d\n%s" % (option, rc, err))
    rc, out, err = run_tool(tool, "--help")
    for option in ("--breath", "--whisper", "--robot"):
        line = [l for l in out.splitlines() if l.strip().startswith(option)]
        check(line and " X" not in line[0] and "0..1" not in line[0], "--help gives %s an amount: %s" % (option, line))


def triad(sms, out, *extra):
    return ["render", sms, out, "--quiet", "--chord", "0", "--key", "3", "--harmony", "1", "--harmony-factor", "1.25",
            "--harmony", "2", "--harmony-factor", "1.5"] + list(extra)


def case_level(tool, work):
    need("espeak-ng", "sox")
    # A loud take (-0.5 dBFS): the README's triad clips; the clipped samples are counted on
    # standard error, and --gain -6 (the README's example) renders it unclipped.
    raw = os.path.join(work, "raw.wav")
    subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", raw, SENTENCE], check=True)
    loud = os.path.join(work, "loud.wav")
    subprocess.run(["sox", raw, "-r", str(RATE), "-c", "1", "-b", "16", loud, "norm", "-0.5"], check=True)
    sms = os.path.join(work, "loud.sms")
    tool_ok(tool, "analyze", loud, sms, "--quiet")
    out = os.path.join(work, "triad.wav")
    rc, _, err = run_tool(tool, *triad(sms, out))
    check(rc == 0, "triad failed:\n" + err)
    y = read_wav(out)
    at_limit = int(np.sum(np.abs(y) >= 32765 / 32768))
    print("triad: %+.1f dB against the input, %d samples at the limit; reported: %s" %
          (level_db(y) - level_db(read_wav(loud)), at_limit, err.strip()))
    check(at_limit > 0, "the triad of a loud take no longer reaches the limit: no test")
    words = err.split()
    check("clipped" in words, "clipping not reported:\n" + err)
    reported = int(words[words.index("clipped") - 4])
    check(abs(reported - at_limit) <= at_limit // 20 + 2, "reported %d clipped, %d at the limit" % (reported,
                                                                                                   at_limit))
    lower = os.path.join(work, "lower.wav")
    rc, _, err = run_tool(tool, *triad(sms, lower, "--gain", "-6"))
    check(rc == 0 and err == "", "--gain -6 still clips or speaks:\n" + err)
    z = read_wav(lower)
    check(np.max(np.abs(z)) < 32765 / 32768, "--gain -6 reaches the limit")
    # The README's fifth with --gain -2 does not clip the loud take either.
    rc, _, err = run_tool(tool, "render", sms, os.path.join(work, "fifth.wav"), "--quiet", "--transpose", "1.5",
                          "--gain", "-2")
    check(rc == 0 and err == "", "the fifth with --gain -2 clips or speaks:\n" + err)
    # The gain scales the output exactly: -6 dB is a factor 0.501, within rounding, where
    # the ungained render did not clip.
    keep = np.abs(y) < 32000 / 32768
    error = np.max(np.abs(z[keep] - y[keep] * 10 ** (-6 / 20)))
    check(error <= 1.6 / 32768, "--gain -6 is not the render scaled by 0.501 (off by %g)" % error)


def case_edges(tool, work):
    need("espeak-ng", "sox")
    # A range starting and ending inside words: faded in and out over 5 ms, not cut.
    espeak_voice(os.path.join(work, "voice.wav"))
    sms = os.path.join(work, "voice.sms")
    tool_ok(tool, "analyze", os.path.join(work, "voice.wav"), sms, "--quiet")
    fade = int(0.005 * RATE)
    for start, end in ((0.5, 1.2), (0.31, 0.9)):
        out = os.path.join(work, "range.wav")
        tool_ok(tool, "render", sms, out, "--start", start, "--end", end, "--quiet")
        x = read_wav(out)
        print("%g..%g s: first sample %.5f, last %.5f" % (start, end, x[0], x[-1]))
        check(abs(x[0]) <= 1 / 32768 and abs(x[-1]) <= 1 / 32768, "%g..%g s: begins at %.5f, ends at %.5f" %
              (start, end, x[0], x[-1]))
        # Within the fade the level rises: the first millisecond well below the one after the fade.
        ms = RATE // 1000
        check(np.max(np.abs(x[:ms])) < 0.25 * max(np.max(np.abs(x[fade:fade + 4 * ms])), 1e-3),
              "%g..%g s: no fade in" % (start, end))
    # A whole render is not faded: its first samples are the pass's own.
    whole = os.path.join(work, "whole.wav")
    tool_ok(tool, "render", sms, whole, "--quiet")
    tail = os.path.join(work, "tail.wav")
    tool_ok(tool, "render", sms, tail, "--start", "0", "--quiet")
    check(np.array_equal(read_wav(whole), read_wav(tail)), "--start 0 is not the whole render")


def case_inputs(tool, work):
    need("espeak-ng", "sox")
    # Any sound file a user has: 24-bit (WAVE_FORMAT_EXTENSIBLE, as sox writes it) and float
    # WAVs of the same samples give the same document as the 16-bit file; AIFF and FLAC, a
    # stereo take and other rates are read, mixed and converted.
    wav = os.path.join(work, "voice.wav")
    espeak_voice(wav)
    reference = os.path.join(work, "voice.sms")
    out, _ = tool_ok(tool, "analyze", wav, reference, "--quiet")
    frames, voiced, _ = reported_frames(out)
    with open(reference, "rb") as f:
        document = f.read()
    same = [("24.wav", ["-b", "24"]), ("float.wav", ["-e", "floating-point", "-b", "32"]), (".aiff", []),
            (".flac", []), ("-stereo.wav", ["-c", "2"])]
    for suffix, args in same:
        name = os.path.join(work, "voice" + suffix)
        subprocess.run(["sox", wav] + args + [name], check=True)
        sms = name + ".sms"
        tool_ok(tool, "analyze", name, sms, "--quiet")
        with open(sms, "rb") as f:
            check(f.read() == document, suffix + ": another document than the 16-bit file's")
    for rate in (48000, 22050):
        name = os.path.join(work, "voice-%d.flac" % rate)
        subprocess.run(["sox", wav, "-r", str(rate), "-c", "2", name], check=True)
        out, err = tool_ok(tool, "analyze", name, name + ".sms", "--quiet")
        f2, v2, _ = reported_frames(out)
        print("%d Hz stereo FLAC: %d frames (%d voiced), 44100 Hz WAV: %d (%d)" % (rate, f2, v2, frames, voiced))
        check(abs(f2 - frames) <= 1, "%d Hz: %d frames, expected %d" % (rate, f2, frames))
        check(abs(v2 - voiced) <= max(3, voiced // 20), "%d Hz: %d voiced frames, expected %d" % (rate, v2, voiced))
    # A rate the file gives that no converter takes: what the file says, unsigned.
    with open(wav, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"fmt ") + 12
    data[at:at + 4] = b"\xff\xff\xff\xff"
    bad = os.path.join(work, "rate.wav")
    with open(bad, "wb") as f:
        f.write(data)
    rc, _, err = run_tool(tool, "analyze", bad, os.path.join(work, "x.sms"))
    check(rc == 1 and "4294967295 Hz" in err and "-2147483648" not in err, "rate 0xFFFFFFFF:\n" + err)


def case_ranges(tool, work):
    need("sox")
    vowel(os.path.join(work, "vowel.wav"), 150.0, 1.0)
    sms = os.path.join(work, "vowel.sms")
    tool_ok(tool, "analyze", os.path.join(work, "vowel.wav"), sms, "--quiet")
    out = os.path.join(work, "x.wav")
    for args, words in ((["--start", "20"], "beyond the end"), (["--start", "5", "--end", "2"], "not after"),
                        (["--start", "0.5", "--end", "0.5"], "not after"), (["--start", "-1"], "--start"),
                        (["--end", "-0.5"], "--end"), (["--start", "nan"], "--start"), (["--end", "inf"], "--end")):
        rc, _, err = run_tool(tool, "render", sms, out, "--quiet", *args)
        check(rc == 2 and words in err, "%s: status %d\n%s" % (args, rc, err))
        check(len(err.strip().splitlines()) <= 2, "%s: more than one message:\n%s" % (args, err))
        check(not os.path.exists(out), "%s: wrote %s" % (args, out))


def limited(bytes_):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (bytes_, bytes_))
    return apply


def case_writes(tool, work):
    need("sox")
    w = lambda name: os.path.join(work, name)
    vowel(w("vowel.wav"), 150.0, 1.0)
    tool_ok(tool, "analyze", w("vowel.wav"), w("vowel.sms"), "--quiet")
    with open(w("vowel.wav"), "rb") as f:
        recording = f.read()
    # The output is the input file: by its name, another spelling or a link; refused, the
    # recording kept.
    os.symlink(w("vowel.wav"), w("link.wav"))
    for args in (["analyze", w("vowel.wav"), w("vowel.wav")], ["analyze", w("vowel.wav"), w("link.wav")],
                 ["analyze", w("vowel.wav"), work + "/./vowel.wav"], ["render", w("vowel.sms"), w("vowel.sms")]):
        rc, _, err = run_tool(tool, *(args + ["--quiet"]))
        check(rc == 2 and "input file" in err, "%s: status %d\n%s" % (args, rc, err))
    with open(w("vowel.wav"), "rb") as f:
        check(f.read() == recording, "the recording was changed")
    # A write that fails (a 64 KB file-size limit) is a failure: status 1, nothing under the
    # name, no temporary file left, and a file there before kept as it was.
    for command, source, name in (("analyze", "vowel.wav", "big.sms"), ("render", "vowel.sms", "big.wav")):
        with open(w(name), "wb") as f:
            f.write(b"kept")
        p = subprocess.run([tool, command, w(source), w(name), "--quiet"], capture_output=True, text=True,
                           preexec_fn=limited(65536), timeout=600)
        check(p.returncode == 1 and "File too large" in p.stderr, "%s under a size limit: status %d\n%s" %
              (command, p.returncode, p.stderr))
        with open(w(name), "rb") as f:
            check(f.read() == b"kept", "%s: the file under the name was changed" % command)
        left = [n for n in os.listdir(work) if n.startswith(".")]
        check(not left, "%s: left %s" % (command, left))
    if os.path.exists("/dev/full"):
        rc, _, err = run_tool(tool, "analyze", w("vowel.wav"), "/dev/full", "--quiet")
        check(rc == 1 and "No space" in err, "analyze to a full disk: status %d\n%s" % (rc, err))
    # A whole write is readable by Python's wave module and keeps the usual permissions.
    tool_ok(tool, "render", w("vowel.sms"), w("ok.wav"), "--quiet")
    check(len(read_wav(w("ok.wav"))) > 0, "the render is empty")
    check(os.stat(w("ok.wav")).st_mode & 0o044 == os.stat(w("vowel.wav")).st_mode & 0o044,
          "the render's permissions differ from a file the user made")


def case_messages(tool, work):
    need("sox")
    w = lambda name: os.path.join(work, name)
    vowel(w("vowel.wav"), 150.0, 0.3)
    tool_ok(tool, "analyze", w("vowel.wav"), w("vowel.sms"), "--quiet")
    # One message per failure, naming the real cause.
    for args, words in ((["render", w("vowel.wav"), w("x.wav")], "not a track document"),
                        (["render", w("vowel.sms"), w("none/x.wav")], "does not exist"),
                        (["analyze", w("vowel.wav"), w("none/x.sms")], "does not exist")):
        rc, _, err = run_tool(tool, *(args + ["--quiet"]))
        lines = err.strip().splitlines()
        check(rc == 1 and len(lines) == 1 and words in lines[0] and "Unknown file format" not in err and
              "must end in" not in err, "%s: status %d\n%s" % (args, rc, err))


def case_corrupt(tool, work):
    need("sox")
    # A track document whose upper harmonics' frequencies (the floats of 9 to 10 kHz: no level,
    # phase or time takes such values) are corrupt: far beyond the spectrum, not a number,
    # negative; in one place or in every place. The render is refused or made; under the
    # sanitizers, no undefined behaviour (their reports reach standard error without --quiet).
    wav, sms = os.path.join(work, "glide.wav"), os.path.join(work, "glide.sms")
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", wav, "synth", "0.07", "sawtooth", "200:260",
                    "lowpass", "3000", "vol", "0.4"], check=True)
    tool_ok(tool, "analyze", wav, sms, "--quiet")
    with open(sms, "rb") as f:
        document = f.read()
    places = []
    for shift in range(4):
        floats = np.frombuffer(document[shift:shift + (len(document) - shift) // 4 * 4], dtype="<f4")
        places += [shift + 4 * int(i) for i in np.where((floats > 9000) & (floats < 10000))[0]]
    check(len(places) >= 10, "only %d upper harmonics found in the document" % len(places))
    for value in (1e16, float("nan"), -3e9):
        for chosen in (places[len(places) // 2:len(places) // 2 + 1], places):
            data = bytearray(document)
            for at in chosen:
                data[at:at + 4] = np.array([value], dtype="<f4").tobytes()
            bad = os.path.join(work, "bad.sms")
            with open(bad, "wb") as f:
                f.write(data)
            rc, _, err = run_tool(tool, "render", bad, os.path.join(work, "bad.wav"), "--harmony", "1",
                                  "--harmony-factor", "1.25")
            check(rc in (0, 1) and "runtime error" not in err, "%g in %d places: status %d\n%s" %
                  (value, len(chosen), rc, err[-2000:]))

def step_click_db(x):
    """How far the sample-to-sample jump across the pass's step boundaries stands above the
    median jump, in dB, over the blocks of one step within 40 dB of the loudest."""
    blocks = (len(x) - 1) // HOP
    jumps = np.abs(np.diff(x[:blocks * HOP + 1])).reshape(blocks, HOP)
    rms = np.sqrt(np.mean(x[:blocks * HOP].reshape(blocks, HOP) ** 2, axis=1))
    active = jumps[rms > 0.01 * np.max(rms)]
    return 20 * math.log10(np.mean(active[:, HOP - 1]) / np.median(active))


def median_pitch(path, lo, hi):
    track = yin(path, lo, hi)
    check(len(track) > 20, "%s: only %d pitched frames" % (path, len(track)))
    return float(np.median(track[:, 1]))


def case_choir(tool, work):
    need("espeak-ng", "sox", "aubiopitch")
    # A female voice sung by the choir: the singers follow the voice's pitch, and their steps
    # join as smoothly as the voice's own.
    wav, sms = os.path.join(work, "voice.wav"), os.path.join(work, "voice.sms")
    espeak_voice(wav, "en+f3")
    tool_ok(tool, "analyze", wav, sms, "--quiet")
    renders = {}
    for name, args in (("plain", []), ("choir", ["--choir"])):
        renders[name] = os.path.join(work, name + ".wav")
        tool_ok(tool, "render", sms, renders[name], "--quiet", *args)
    clicks = {name: step_click_db(read_wav(path)) for name, path in renders.items()}
    sung, choir = median_pitch(wav, 100, 500), median_pitch(renders["choir"], 60, 500)
    print("step clicks %.1f dB with the choir, %.1f dB without; yin %.1f Hz sung, %.1f Hz by the choir" %
          (clicks["choir"], clicks["plain"], sung, choir))
    check(clicks["choir"] - clicks["plain"] <= 2.0, "the choir clicks at its steps: %.1f dB against %.1f dB" %
          (clicks["choir"], clicks["plain"]))
    check(abs(choir / sung - 1) <= 0.02, "the choir sings at %.1f Hz, the voice at %.1f Hz" % (choir, sung))


def lag_correlation(x, lag):
    x = x - np.mean(x)
    a, b = x[:-lag], x[lag:]
    return float(np.dot(a, b) / math.sqrt(np.dot(a, a) * np.dot(b, b)))


def stretched_pitch_ratio(original, stretched, factor):
    """The median pitch ratio, by aubio's yin, of a render stretched by factor against the
    original over the original's voiced frames: those whose neighbours read within 3 %."""
    a, b = yin(original, 0, 1e9)[:, 1], yin(stretched, 0, 1e9)[:, 1]
    ratios = []
    for i in range(1, len(a) - 1):
        j = int(round(i * factor))
        if 60 <= a[i] <= 400 and abs(a[i - 1] / a[i] - 1) < 0.03 and abs(a[i + 1] / a[i] - 1) < 0.03 and \
                j < len(b) and 60 <= b[j] <= 400:
            ratios.append(b[j] / a[i])
    check(len(ratios) > 20, "only %d voiced frames" % len(ratios))
    return float(np.median(ratios))


def case_stretch(tool, work):
    need("espeak-ng", "sox", "aubiopitch")
    # Speech in pink noise, after half a second of the noise alone. Stretched, noise stays
    # noise: no step repeats the one before, and the voice keeps its pitch.
    speech, noise, wav = (os.path.join(work, n + ".wav") for n in ("speech", "noise", "noisy"))
    espeak_voice(speech)
    seconds = soxi(speech)[3] / RATE + 0.5
    subprocess.run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", noise, "synth", "%.3f" % seconds,
                    "pinknoise", "vol", "0.08"], check=True)
    subprocess.run(["sox", "-m", noise, "|sox %s -p pad 0.5" % speech, wav], check=True)
    sms = os.path.join(work, "noisy.sms")
    tool_ok(tool, "analyze", wav, sms, "--quiet")
    slow, twice = os.path.join(work, "slow.wav"), os.path.join(work, "twice.wav")
    tool_ok(tool, "render", sms, slow, "--quiet", "--start", "0.1", "--end", "0.22", "--stretch", "20")
    tool_ok(tool, "render", sms, twice, "--quiet", "--stretch", "2")
    repeat = lag_correlation(read_wav(slow), HOP)
    # Twice as slow, the noise alone fills the first second: no closer to its own last step than
    # pink noise is to itself a step earlier.
    repeat_twice = lag_correlation(read_wav(twice)[:RATE], HOP)
    pink = lag_correlation(read_wav(wav)[:RATE // 2], HOP)
    ratio = stretched_pitch_ratio(wav, twice, 2.0)
    print("noise stretched 20 times: autocorrelation %.2f at one step; stretched twice %.2f, the input's %.2f; the "
          "voiced frames' pitch stretched twice x %.3f" % (repeat, repeat_twice, pink, ratio))
    check(repeat < 0.2, "noise stretched 20 times repeats itself every step (autocorrelation %.2f)" % repeat)
    check(repeat_twice < pink + 0.1, "noise stretched twice repeats itself every step (autocorrelation %.2f, the "
          "input's %.2f)" % (repeat_twice, pink))
    check(abs(ratio - 1) <= 0.02, "stretched twice the voice's pitch moves by x %.3f" % ratio)


def peak_memory(tool, *args):
    """Status and peak resident memory (MB) of one run of the tool, measured from outside."""
    env = dict(os.environ)
    # Under AddressSanitizer freed memory waits in a quarantine of 256 MB by default, which a
    # long run fills and a short one does not; a small one keeps the comparison to the tool's.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=4"
    p = subprocess.Popen([tool] + [str(a) for a in args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         env=env)
    _, status, usage = os.wait4(p.pid, 0)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    check(p.returncode == 0, "%s failed (%d):\n%s" % (args, p.returncode, err))
    return usage.ru_maxrss / 1024.0


def case_memory(tool, work):
    # An analysis nine times as long takes no more memory: frames go to the document as they
    # are made and the sound is read as it is needed. Holding them took about 2.6 MB a second.
    need("espeak-ng", "sox")
    voice = os.path.join(work, "voice.wav")
    espeak_voice(voice)
    peaks = {}
    for seconds in (10, 90):
        wav = os.path.join(work, "voice-%d.wav" % seconds)
        subprocess.run(["sox", voice, wav, "repeat", str(seconds // 2 + 1), "trim", "0", str(seconds)], check=True)
        peaks[seconds] = peak_memory(tool, "analyze", wav, os.path.join(work, "voice.sms"), "--quiet")
    print("peak memory of analyze: %.1f MB for 10 s, %.1f MB for 90 s" % (peaks[10], peaks[90]))
    check(peaks[90] - peaks[10] < 24.0, "analyze of 90 s took %.1f MB, of 10 s %.1f MB" % (peaks[90], peaks[10]))


CASES = {"analysis": case_analysis, "failures": case_failures, "length": case_length,
         "transpose": case_transpose, "chord": case_chord, "harmony": case_harmony, "quantize": case_quantize,
         "layers": case_layers, "level": case_level, "edges": case_edges,
         "inputs": case_inputs, "ranges": case_ranges, "writes": case_writes, "messages": case_messages,
         "corrupt": case_corrupt, "choir": case_choir,
         "stretch": case_stretch, "memory": case_memory}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__)
        return 2
    tool, data, case = sys.argv[1:]
    os.environ["MELKORA_DATA_DIR"] = data
    work = tempfile.mkdtemp(prefix="voice-track-")
    try:
        CASES[case](tool, work)
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
