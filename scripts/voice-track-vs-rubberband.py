#!/usr/bin/python3
"""A fifth up (ratio 1.5) by the voice engine's offline pass (voice-track analyze, then
render --transpose 1.5) and by rubberband -p (7.02 semitones, its default engine) on the
same espeak-ng voice and on a vowel made with numpy, both judged by aubio's yin:

- pitch error: the median over the voiced frames of output pitch / input pitch at the same
  time (the lag that pairs the most frames), against 1.5; and the share of frames within 2 %;
- roughness: the mean |log2 f0 step| between consecutive voiced yin frames (in cents) of
  each output, beside that of the input.

usage: scripts/voice-track-vs-rubberband.py BUILD_DIR   (a build with the voice-track target)
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "hosts"))
import voice_track_e2e as e2e  # noqa: E402  the test's material and measures

RATIO = 1.5


def roughness_cents(track):
    """Mean |1200 log2(f[i+1] / f[i])| over consecutive frames of a yin track."""
    step = 256 / e2e.RATE
    index = np.round(track[:, 0] / step).astype(int)
    pairs = np.nonzero(np.diff(index) == 1)[0]
    return float(np.mean(np.abs(1200 * np.diff(np.log2(track[:, 1]))[pairs]))), len(pairs)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = os.path.join(sys.argv[1], "hosts", "vst2", "voice-track")
    for t in ("espeak-ng", "sox", "aubiopitch", "rubberband"):
        if shutil.which(t) is None:
            print("%s is not installed" % t)
            return 1
    work = tempfile.mkdtemp(prefix="voice-track-rb-")
    try:
        e2e.espeak_voice(os.path.join(work, "voice.wav"))
        e2e.vowel(os.path.join(work, "vowel.wav"), 150.0, 2.0)
        semitones = 12 * math.log2(RATIO)
        print("ratio %.2f (%.5f semitones); yin frames of 256 samples" % (RATIO, semitones))
        print("%-6s %-10s %8s %9s %8s %12s" % ("input", "by", "frames", "pitch err", "in 2 %", "roughness"))
        for name, lo, hi in (("voice", 60, 400), ("vowel", 100, 200)):
            wav = os.path.join(work, name + ".wav")
            ours, theirs = (os.path.join(work, name + s) for s in ("-ours.wav", "-rubberband.wav"))
            sms = os.path.join(work, name + ".sms")
            subprocess.run([tool, "analyze", wav, sms, "--quiet"], check=True, capture_output=True)
            subprocess.run([tool, "render", sms, ours, "--transpose", str(RATIO), "--quiet"], check=True,
                           capture_output=True)
            subprocess.run(["rubberband", "-q", "-p", "%.5f" % semitones, wav, theirs], check=True,
                           capture_output=True)
            source = e2e.yin(wav, lo, hi)
            r, n = roughness_cents(source)
            print("%-6s %-10s %8d %9s %8s %9.1f ct" % (name, "(input)", len(source), "", "", r))
            for by, path in (("ours", ours), ("rubberband", theirs)):
                track = e2e.yin(path, lo * RATIO, hi * RATIO)
                ratios = e2e.matched_ratios(source, track)
                error = 100 * (float(np.median(ratios)) / RATIO - 1)
                within = 100 * float(np.mean(np.abs(ratios / RATIO - 1) < 0.02))
                r, n = roughness_cents(track)
                print("%-6s %-10s %8d %+8.2f%% %7.0f%% %9.1f ct" % (name, by, len(ratios), error, within, r))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
