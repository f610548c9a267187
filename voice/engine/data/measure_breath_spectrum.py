#!/usr/bin/python3
"""Measures the breath spectrum of the voice model data (BreathSpectrum.h): the long-term
spectrum of espeak-ng's whispering voice over that of its spoken voice, same text and speed,
in third-octave bands from 250 Hz to 10 kHz (espeak-ng speaks at 22050 Hz). Prints the table
rows. Needs espeak-ng and numpy."""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

TEXT = ("The quick brown fox jumps over the lazy dog, and the early bird sings a long song. "
        "She sells sea shells by the sea shore.")


def speak(voice, path):
    subprocess.run(["espeak-ng", "-v", voice, "-s", "140", "-w", path, TEXT], check=True)
    with wave.open(path) as w:
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float64) / 32768.0
    return x, rate


def long_term_spectrum(x, n=1024):
    window = np.hanning(n)
    total = np.zeros(n // 2 + 1)
    count = 0
    for start in range(0, len(x) - n, n // 2):
        seg = x[start:start + n]
        if np.dot(seg, seg) < 1e-6 * n:  # pauses say nothing of the voice
            continue
        total += np.abs(np.fft.rfft(seg * window)) ** 2
        count += 1
    return total / max(count, 1)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        whisper, rate = speak("en+whisper", os.path.join(tmp, "w.wav"))
        spoken, _ = speak("en", os.path.join(tmp, "s.wav"))
    a, b = long_term_spectrum(whisper), long_term_spectrum(spoken)
    f = np.arange(len(a)) * rate / 1024.0
    for i in range(17):
        centre = 250.0 * 2.0 ** (i / 3.0)
        band = (f >= centre * 2.0 ** (-1 / 6)) & (f < centre * 2.0 ** (1 / 6))
        db = 10.0 * np.log10(a[band].mean() / b[band].mean())
        sys.stdout.write("    {%.0f, %.1f},\n" % (centre, db))


if __name__ == "__main__":
    main()
