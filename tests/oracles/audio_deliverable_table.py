#!/usr/bin/python3
"""Golden table of the 43 audio deliverables as a VST 2 host sees them.

usage: audio_deliverable_table.py            print the table
       audio_deliverable_table.py --write F  write the table to F
       audio_deliverable_table.py --check F  fail unless F holds exactly the table
       audio_deliverable_table.py --notes    list the texts that hang on the precision

For every deliverable: library name, effect (and product) name, unique id, vendor, vendor
version, plug category, VST version, inputs, outputs and flags; every parameter's name and
label; every program's name; and at every program each parameter's value and display text,
plus each parameter's display at 0, 0.25, 0.5, 0.75 and 1.

The display texts are worked out here, independently of the plug-ins, from the display law
of each block parameter and the chain's display kinds:
  kind -3   "%d" of the integer part of v * 100 (v the host value)
  kind -2   "%.2f" (one decimal in the one-decimal chains) of 10^(1 + v log10(fs / 20)), in float
  kind -1   "%.2f" (or "%.1f") of 20 log10(v^2); "-150" at or below 3.16e-8
  kind k    the display of the k-th control's block parameter, at p = low + (high - low) v (float)
Float laws are computed in float32 (numpy.float32, with the C library's powf and log10f);
truncated "%d" laws in double from the float value; the compander's ratios in double, as
their printed 10000.00:1 at full scale requires. Where a value lies exactly on a binary
half at the printed precision, both roundings are accepted (mark H). Before writing, the
script asserts every display text that the effect and block descriptions print, so a law
transcribed wrongly stops it. With --notes it lists the texts that float and double would
show differently where a law leaves its precision open.

Table lines (tab-separated; empty labels are empty fields):
  deliverable LIB NAME ID VENDOR VENDOR_VERSION CATEGORY VST_VERSION INPUTS OUTPUTS FLAGS PARAMS PROGRAMS
  parameter INDEX NAME LABEL
  program INDEX NAME
  at PROGRAM PARAMETER VALUE MARK TEXT [OTHER]
  sweep PARAMETER VALUE MARK TEXT [OTHER]
MARK is "=" (one text) or "H" (TEXT or OTHER, the two roundings of a binary half).
"""
import ctypes
import math
import sys
from decimal import ROUND_HALF_EVEN, ROUND_HALF_UP, Decimal
from fractions import Fraction

import numpy as np

F32 = np.float32
F64 = np.float64

_libm = ctypes.CDLL("libm.so.6")
_libm.powf.restype = ctypes.c_float
_libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]
_libm.log10f.restype = ctypes.c_float
_libm.log10f.argtypes = [ctypes.c_float]


def f32(text):
    """The float nearest to a decimal literal, as a C compiler reads 0.522f."""
    exact = Fraction(text)
    x = F32(float(exact))
    for y in (np.nextafter(x, F32(-1e30)), np.nextafter(x, F32(1e30))):
        if abs(Fraction(float(y)) - exact) < abs(Fraction(float(x)) - exact):
            x = y
    return x


def c(T, x):
    """A constant in the precision T."""
    return F32(f32(str(x))) if T is F32 else F64(x)


def pow10(T, x):
    return F32(_libm.powf(10.0, float(x))) if T is F32 else F64(math.pow(10.0, float(x)))


def log10(T, x):
    return F32(_libm.log10f(float(x))) if T is F32 else F64(math.log10(float(x)))


def trunc(x):
    return int(x)


class Shown:
    """A number and the printf format that shows it, or a plain text."""

    def __init__(self, fmt, value=None, width=None):
        self.fmt, self.value, self.width = fmt, value, width

    def text(self, rounding=ROUND_HALF_EVEN):
        if self.value is None:
            return self.fmt
        if "%d" in self.fmt:
            out = self.fmt.replace("%d", str(self.value))
        else:
            spec = self.fmt[self.fmt.index("%"):self.fmt.index("f") + 1]
            decimals = int(spec[spec.index(".") + 1:-1])
            number = Decimal(float(self.value)).quantize(Decimal(1).scaleb(-decimals), rounding=rounding)
            # A value that rounds to zero reads as zero, without the sign printf would keep.
            digits = format(abs(number) if number == 0 else number, "f")
            out = self.fmt.replace(spec, digits)
        return out[: self.width] if self.width else out

    def on_half(self):
        """True when the exact value lies halfway between two printable decimals."""
        if self.value is None or "%d" in self.fmt:
            return False
        return self.text(ROUND_HALF_EVEN) != self.text(ROUND_HALF_UP)


class Law:
    """A display law: law(p, T) -> Shown, computed in `primary`; `fixed` when the
    description names the precision, so the other precision is not looked at."""

    def __init__(self, name, fn, primary=F32, fixed=False):
        self.name, self.fn, self.primary, self.fixed = name, fn, primary, fixed

    def texts(self, p):
        """(mark, text, other) for the float block value p."""
        shown = self.fn(p, self.primary)
        text = shown.text()
        if shown.on_half():
            return "H", text, shown.text(ROUND_HALF_UP)
        return "=", text, None

    def other_precision(self, p):
        """The text in the other precision when the law leaves it open and it differs."""
        if self.fixed:
            return None
        other = self.fn(p, F64 if self.primary is F32 else F32).text()
        return other if other != self.fn(p, self.primary).text() else None

    def text(self, p):
        return self.texts(p)[1]


def decibels(p, T):
    return Shown("-150") if float(p) <= 3.16e-8 else Shown("%.2f", c(T, 20) * log10(T, T(p)))


def name_of(names, i):
    return Shown(names[i] if 0 <= i < len(names) else "???")


BIQUAD_TYPES = ["Low Pass", "High Pass", "Band Pass", "Notch", "All Pass", "EQ", "Low Shelf", "High Shelf"]
STEROID_TYPES = ["Low P", "High P", "Band P", "Notch", "All P", "EQ", "Low Sh", "High Sh"]
LFO_SHAPES = ["Sine", "Triangle", "Saw", "Square", "Random"]


def frequency_2400(p, T):
    return pow10(T, c(T, 1) + T(p) * log10(T, c(T, 2400)))


def q_of(p, T):
    exponent = (c(T, 0.7) - T(p)) * c(T, 10)
    two = F32(_libm.powf(2.0, float(exponent))) if T is F32 else F64(math.pow(2.0, float(exponent)))
    return c(T, 4) / two


def ratio(p, T):
    return c(T, 1) / (c(T, 1) - T(p) * c(T, 0.9999))


def sweep_rate(p, T, divisor):
    return pow10(T, c(T, 3) * T(p)) / c(T, divisor)


def centred(p, T):
    return (T(p) - c(T, 0.5)) * c(T, 200)


L = {}


def law(name, fn, primary=F32, fixed=False):
    L[name] = Law(name, fn, primary, fixed)


# Biquad (and its first- and second-generation copies).
law("biquad Filter", lambda p, T: name_of(BIQUAD_TYPES, trunc(T(p) * c(T, 7.992))))
law("biquad Frequency", lambda p, T: Shown("%d", trunc(frequency_2400(p, T))), F64)
law("biquad Q", lambda p, T: Shown("%.2f", q_of(p, T)))
law("biquad Gain", lambda p, T: Shown("%.1f", T(p) * c(T, 80) - c(T, 40)))
# Compander.
law("compander Gain", lambda p, T: Shown("%.1f", T(p) * c(T, 48) - c(T, 24)))
law("compander Compress", lambda p, T: Shown("%.2f:1", ratio(p, T)), F64, fixed=True)
law("compander Threshold", lambda p, T: Shown("%d", trunc(F64(p) * 100.0 - 100.0)), F64, fixed=True)
law("compander Expand", lambda p, T: Shown("1:%.2f", ratio(p, T)), F64, fixed=True)
law("compander Attack", lambda p, T: Shown("%.2f", T(p) * c(T, 10)))
law("compander Release", lambda p, T: Shown("%.2f", T(p) * c(T, 100)))
law("compander Smoothing", lambda p, T: Shown("%.2f", T(p)))
# Mono, gain and fade.
law("mono Pan", lambda p, T: Shown("%d", trunc(c(T, 180.9) * T(p)) - 90), F64)
law("gain Gain", lambda p, T: Shown("%.2f", T(p) * c(T, 40) - c(T, 20)))
law("fade Fade", decibels)
# Multi filter (Wind's copy shows its frequency with two decimals).
law("multi Filter", lambda p, T: name_of(BIQUAD_TYPES, trunc(T(p) * c(T, 7.992))))
law("multi Frequency", lambda p, T: Shown("%d", trunc(frequency_2400(p, T))), F64)
law("multi Frequency %.2f", lambda p, T: Shown("%.2f", frequency_2400(p, T)))
law("multi Q", lambda p, T: Shown("%.2f", q_of(p, T)))
law("multi Gain", lambda p, T: Shown("%.2f", T(p) * c(T, 80) - c(T, 40)))
law("multi LFO", lambda p, T: name_of(LFO_SHAPES, trunc(T(p) * c(T, 5) * c(T, 0.999))))
law("multi Rate", lambda p, T: Shown("%.2f", sweep_rate(p, T, 50)))
law("multi Magnitude", lambda p, T: Shown("%.2f", T(p) * c(T, 100)))
law("multi Phase", lambda p, T: Shown("%.2f", T(p) * c(T, 360)))
law("multi Mix", lambda p, T: Shown("%d", trunc(centred(p, T))), F64)
# Noise and noise reduction.
law("noise Signal", decibels)
law("noise Filter", lambda p, T: Shown("%.1f", T(p) * c(T, 100)))
law("noise reduction", lambda p, T: Shown("%.2f", T(p)))
# Delay.
law("delay Delay", lambda p, T: Shown("Off") if p == 0 else Shown("%d", trunc(T(p) * c(T, 100))), F64)
law("delay Mix", lambda p, T: Shown("%d", trunc(centred(p, T))), F64)
# Reverb.
law("reverb Mode", lambda p, T: Shown("Freeze" if p >= F32(0.5) else "Normal"))
law("reverb Room size", lambda p, T: Shown("%0.3f", c(T, 0.7) + c(T, 0.28) * T(p)))
law("reverb Percent", lambda p, T: Shown("%d", trunc(c(T, 100) * T(p))), F64)
law("reverb Level", lambda p, T: Shown("%0.3f", T(p)))
# Clip.
law("clip Clip", lambda p, T: Shown("%.2f", c(T, 60) * T(p)))
law("clip Level", decibels)
# Tone remover.
law("tone Frequency", lambda p, T: Shown("%.1f", frequency_2400(p, T)))
law("tone Width", lambda p, T: Shown("%.3f", (T(p) * c(T, 1.4142135)) * (T(p) * c(T, 1.4142135))))
law("tone Cut", lambda p, T: Shown("%.1f", T(p) * c(T, 80) - c(T, 40)))
law("tone Harmonics", lambda p, T: Shown("%d", 1 + trunc(c(T, 19) * T(p))), F64)
# Echo.
law("echo Delay", lambda p, T: Shown("Off") if p == 0 else Shown("%d", trunc(T(p) * c(T, 1000))), F64)
law("echo Feedback", lambda p, T: Shown("%.1f", centred(p, T)))
law("echo Damping", lambda p, T: Shown("%.1f", T(p) * c(T, 100)))
law("echo Mix", lambda p, T: Shown("%d", trunc(centred(p, T))), F64)
# Ring modulator (at the test host's 44100 Hz).
HOST_RATE = 44100
law("ring Frequency", lambda p, T: Shown("%.2f", pow10(T, c(T, 1) + T(p) * log10(T, T(HOST_RATE) / c(T, 20)))))
law("ring Amount", decibels)
# Steroid filter.
law("steroid Filter", lambda p, T: name_of(STEROID_TYPES, trunc(T(p) * c(T, 7.992))))
law("steroid LFO", lambda p, T: name_of(LFO_SHAPES, trunc(T(p) * c(T, 4.995))))
law("steroid Rate", lambda p, T: Shown("%.2f", sweep_rate(p, T, 50)))
law("steroid Phase", lambda p, T: Shown("%.2f", T(p) * c(T, 180)))
law("steroid Stages", lambda p, T: Shown("%d", trunc(T(p) * c(T, 7.9992) + c(T, 1))), F64)
law("steroid Feedback", lambda p, T: Shown("%.2f", T(p)))
# Chorus.
law("chorus Layers", lambda p, T: Shown("%d", 1 + trunc(c(T, 3.996) * T(p))), F64)
law("chorus Delay", lambda p, T: Shown("%.2f", c(T, 100) * T(p), width=4))
law("chorus Feedback", lambda p, T: Shown("%.1f", c(T, 200) * (T(p) - c(T, 0.5))))
law("chorus LFO Rate", lambda p, T: Shown("%.2f", sweep_rate(p, T, 100)))
law("chorus LFO Depth", lambda p, T: Shown("%.2f", c(T, 10) * T(p)))
law("chorus Rand", lambda p, T: Shown("%.2f", c(T, 100) * T(p)))
law("chorus Phase Delay", lambda p, T: Shown("%.1f", c(T, 360) * T(p)))
law("chorus Mix", lambda p, T: Shown("%d", trunc(c(T, 200) * (T(p) - c(T, 0.5)))), F64)
# Noise gate.
law("gate Threshold", lambda p, T: Shown("%d", trunc(c(T, 100) * T(p) - c(T, 100))), F64)
law("gate Attack", lambda p, T: Shown("%.2f", c(T, 100) * T(p)))
law("gate Release", lambda p, T: Shown("%d", trunc(c(T, 1000) * T(p))), F64)
# Rectifier.
law("rectifier Rectify", lambda p, T: Shown("%.1f", c(T, 100) * T(p)))


def chain_percent(v, T):
    return Shown("%d", trunc(T(v) * c(T, 100)))


def chain_frequency(v, T, rate, decimals):
    return Shown("%%.%df" % decimals, pow10(F32, F32(1) + F32(v) * log10(F32, F32(rate) / F32(20))))


def chain_decibels(v, T, decimals):
    square = T(v) * T(v)
    if float(square) <= 3.16e-8:
        return Shown("-150")
    return Shown("%%.%df" % decimals, c(T, 20) * log10(T, square))


PERCENT = Law("chain percent", chain_percent, F64)


def chain_law(kind, decimals=2, rate=HOST_RATE):
    """The chain's own kinds -3, -2 and -1, applied to the host value."""
    if kind == -3:
        return PERCENT
    if kind == -2:
        return Law("chain frequency", lambda x, T: chain_frequency(x, T, rate, decimals), F32, True)
    return Law("chain decibels", lambda x, T: chain_decibels(x, T, decimals))


def chain_kind_texts(kind, v, decimals=2, rate=HOST_RATE):
    return chain_law(kind, decimals, rate).texts(v)


def control_value(low, high, v):
    """A driven block parameter: low + (high - low) * v, in float."""
    low, high = f32(low), f32(high)
    return F32(low + F32(F32(high - low) * F32(v)))


# ---------------------------------------------------------------------------------------
# Printed examples: every display text the effect and block descriptions print, each
# checked against the laws above before anything is written.

def check(cond, what):
    if not cond:
        raise AssertionError(what)


def expect(law_name, value, text):
    got = L[law_name].texts(f32(value))
    check(text in (got[1], got[2]), "%s at %s shows %r, the description prints %r" % (law_name, value, got[1:], text))


def expect_range(law_name, low, high, low_text, high_text):
    expect(law_name, low, low_text)
    expect(law_name, high, high_text)


def expect_near(law_name, value, number, tolerance):
    got = float(L[law_name].text(f32(value)))
    check(abs(got - number) <= tolerance, "%s at %s shows %s, about %s expected" % (law_name, value, got, number))


def check_printed_examples():
    # Chain display kinds (full chain: two decimals; compact and first generation: one).
    check(chain_kind_texts(-1, F32(0))[1] == "-150", "kind -1 at 0")
    check(chain_kind_texts(-1, F32(1))[1] == "0.00", "kind -1 at 1")
    check(chain_kind_texts(-3, f32("0.522"))[1] == "52", "kind -3 at 0.522")
    check(chain_kind_texts(-2, F32(0), rate=48000)[1] == "10.00", "kind -2 at 0")
    half_rate = float(chain_kind_texts(-2, F32(1), rate=48000)[1])
    check(abs(half_rate - 24000.0) <= 0.01, "kind -2 at 1 shows %s" % half_rate)
    check(chain_kind_texts(-1, F32(0.5), decimals=1)[1] == "-12.0", "one-decimal kind -1 at 0.5")
    check(chain_kind_texts(-1, F32(0.5), decimals=2)[1] == "-12.04", "two-decimal kind -1 at 0.5")

    # A binary half at the printed precision offers both roundings; other values one text.
    check(Shown("%.2f", F32(0.125)).on_half() and Shown("%.2f", F32(0.125)).text(ROUND_HALF_UP) == "0.13",
          "0.125 at two decimals is a half")
    check(Shown("%.1f", F32(-0.25)).text() == "-0.2" and Shown("%.1f", F32(-0.25)).text(ROUND_HALF_UP) == "-0.3",
          "-0.25 at one decimal is a half")
    check(not Shown("%.2f", F32(0.1)).on_half(), "0.1f is not a half")

    # Biquad: defaults, range ends and the 7.992 factor.
    for name, value, text in [("Filter", "0", "Low Pass"), ("Frequency", "0.6", "1066"), ("Q", "0.5", "1.00"),
                              ("Gain", "0.5", "0.0"), ("Frequency", "1", "24000"), ("Filter", "1", "High Shelf"),
                              ("Filter", "0.125", "Low Pass")]:
        expect("biquad " + name, value, text)
    # Compander defaults and the full ratio.
    for name, value, text in [("Gain", "0.5", "0.0"), ("Compress", "0", "1.00:1"), ("Threshold", "0.8", "-19"),
                              ("Expand", "0", "1:1.00"), ("Threshold", "0.4", "-59"), ("Attack", "0.02", "0.20"),
                              ("Release", "0.04", "4.00"), ("Smoothing", "0.5", "0.50"), ("Compress", "1", "10000.00:1")]:
        expect("compander " + name, value, text)
    # Radio and mono pan; gain; fade.
    for value, text in [("0.5", "0"), ("0", "-90"), ("1", "90")]:
        expect("mono Pan", value, text)
    for value, text in [("0", "-20.00"), ("0.5", "0.00"), ("1", "20.00")]:
        expect("gain Gain", value, text)
    for value, text in [("1", "0.00"), ("0.5", "-6.02"), ("0", "-150")]:
        expect("fade Fade", value, text)
    # Multi filter.
    expect("multi Phase", "0.5", "180.00")
    for value, text in [("1", "100"), ("0.5", "0"), ("0", "-100")]:
        expect("multi Mix", value, text)
    expect("multi Filter", "0.125", "Low Pass")
    expect_near("multi Rate", "0.5", 0.63, 0.005)
    # Noise; delay; reverb; clip; ring modulator.
    expect("noise Signal", "1", "0.00")
    expect("noise Signal", "0.5", "-6.02")
    expect("delay Delay", "0", "Off")
    expect("delay Delay", "0.1", "10")
    expect("delay Delay", "0.485", "48")  # Slap Back's "Bright Slap"
    expect("reverb Mode", "0.5", "Freeze")
    expect("reverb Mode", "0.4999", "Normal")
    expect("reverb Mode", "0", "Normal")  # Slap Back, Audio Polish and Reverb
    expect("reverb Room size", "0", "0.700")
    expect("reverb Room size", "1", "0.980")
    expect("reverb Percent", "0.999", "99")
    expect("clip Level", "0.5", "-6.02")
    expect("clip Level", "3.16e-8", "-150")
    expect("ring Amount", "0.5", "-6.02")
    expect("ring Amount", "0", "-150")
    expect("ring Frequency", "0", "10.00")  # Fizzwarble's Frabble Factor 1: the carrier at 10 Hz
    # Tone remover: the display reads 24000 at the top.
    expect("tone Frequency", "1", "24000.0")
    # Steroid filter stages; chorus layers and delay text.
    for value, text in [("0", "1"), ("1", "8"), ("0.25", "2")]:
        expect("steroid Stages", value, text)
    for value, text in [("0", "1"), ("1", "4")]:
        expect("chorus Layers", value, text)
    expect("chorus Delay", "1", "100.")
    expect("chorus Delay", "0.455", "45.5")
    # Noise gate threshold ends.
    expect("gate Threshold", "1", "0")
    expect("gate Threshold", "0", "-100")

    # Slap Back: the echo level from about -12.1 dB to +12.1 dB.
    expect_near("gain Gain", "0.197", -12.1, 0.05)
    expect_near("gain Gain", "0.803", 12.1, 0.05)
    # Audio Polish: the shelf near 6.1 kHz at -6 dB and near 2.5 kHz at +24 dB; "Flatten".
    expect_near("biquad Frequency", "0.825", 6100, 100)
    expect("biquad Gain", "0.425", "-6.0")
    expect_near("biquad Frequency", "0.708", 2500, 50)
    expect("biquad Gain", "0.8", "24.0")
    check(abs(float(control_value("0", "0.905", f32("0.963"))) - 0.8715) < 0.0001, "Flatten's Compress")
    check(abs(float(control_value("0.891", "0.774", f32("0.963"))) - 0.7783) < 0.0001, "Flatten's Threshold")
    # Sharpener: the crossover about 550 Hz and 10 kHz; the clip's drive 0.3491 x 60 and level 0.358.
    expect_near("biquad Frequency", "0.515", 550, 5)
    expect_near("biquad Frequency", "0.888", 10000, 100)
    expect_near("clip Clip", "0.3491", 0.3491 * 60, 0.01)
    expect_near("clip Clip", "0.3491", 20.9, 0.06)
    check(abs(0.358 ** 2 - 0.128) < 0.001, "Sharpener's level gain")
    # Tin Haze: Warp moves the harmonics from 8 to 17 sections; Flange's Intensity 1 gives 3 layers.
    expect("tone Harmonics", "0.38", "8")
    expect("tone Harmonics", "0.847", "17")
    expect("chorus Layers", "0.525", "3")
    # Cleaner: Hum Frequency 0.56 about 60 Hz, 0.209 about 50 Hz; Hum Cut's ends.
    expect_near("tone Frequency", str(control_value("0.1932", "0.2589", f32("0.56"))), 60, 0.5)
    expect_near("tone Frequency", str(control_value("0.1932", "0.2589", f32("0.209"))), 50, 0.5)
    expect("tone Cut", "0", "-40.0")
    expect("tone Cut", "0.575", "6.0")
    # Hum Remover: 0.6438 gives about 0.2301 (60 Hz), 0.3536 about 0.2067 (50 Hz).
    check(abs(float(control_value("0.1781", "0.2589", f32("0.6438"))) - 0.2301) < 0.0001, "Remove 60 Hz")
    check(abs(float(control_value("0.1781", "0.2589", f32("0.3536"))) - 0.2067) < 0.0001, "Remove 50 Hz")
    expect_near("tone Frequency", "0.2301", 60, 0.5)
    expect_near("tone Frequency", "0.2067", 50, 0.5)
    # Chorus effect: the Delay shows 90.0 at 1.0 (its block value 0.9).
    expect("chorus Delay", "0.9", "90.0")

    # The block texts in parentheses of the effect tables.
    biquad_examples = [
        # Remove Lows, Remove Highs, Adjust Highs, Adjust Lows
        ("Filter", "0.19", "High Pass"), ("Frequency", "0", "10"), ("Frequency", "1", "24000"), ("Q", "0", "0.03"),
        ("Q", "1", "32.00"), ("Gain", "0.5", "0.0"), ("Filter", "0", "Low Pass"), ("Filter", "0.978", "High Shelf"),
        ("Q", "0.5", "1.00"), ("Gain", "0.125", "-30.0"), ("Gain", "0.875", "30.0"), ("Filter", "0.839", "Low Shelf"),
        # Bass Boost and Crisper
        ("Filter", "0.84", "Low Shelf"), ("Frequency", "0.205", "49"), ("Frequency", "0.92", "12876"),
        ("Q", "0.475", "0.84"), ("Gain", "0.505", "0.4"), ("Gain", "1", "40.0"), ("Filter", "0.94", "High Shelf"),
        ("Frequency", "0.3", "103"),
        # Graphic EQ
        ("Filter", "0.81", "Low Shelf"), ("Frequency", "0.2344", "61"), ("Gain", "0.2", "-24.0"),
        ("Gain", "0.8", "24.0"), ("Filter", "0.693", "EQ"), ("Frequency", "0.3245", "124"),
        ("Frequency", "0.4136", "250"), ("Q", "0.496", "0.97"), ("Frequency", "0.5026", "499"),
        ("Filter", "0.679", "EQ"), ("Frequency", "0.5917", "1000"), ("Frequency", "0.6807", "1999"),
        ("Filter", "0.672", "EQ"), ("Frequency", "0.7698", "4000"), ("Frequency", "0.8588", "7996"),
        ("Filter", "0.964", "High Shelf"), ("Frequency", "0.9479", "15999"),
        # Dual Compressor, Tone Compressor, Dual Expander
        ("Filter", "0.168", "High Pass"), ("Q", "0.577", "1.71"), ("Filter", "0.482", "Notch"),
        ("Filter", "0.343", "Band Pass"), ("Filter", "0.197", "High Pass"), ("Frequency", "0.949", "16136"),
        ("Q", "0.489", "0.93"), ("Gain", "0", "-40.0"), ("Frequency", "0.058", "15"),
        # Phone, Insectoid, Stereoizer
        ("Filter", "0.36", "Band Pass"), ("Frequency", "0.78", "4330"), ("Frequency", "0.635", "1400"),
        ("Q", "0.81", "8.57"), ("Q", "0.6", "2.00"), ("Gain", "0.46", "-3.2"), ("Filter", "0.32", "Band Pass"),
        ("Frequency", "0.365", "171"), ("Frequency", "0.935", "14470"), ("Q", "0.075", "0.05"), ("Q", "0.74", "5.28"),
        ("Frequency", "0.56", "781"), ("Q", "0.526", "1.20"), ("Frequency", "0.599", "1058"),
        # Radio, Slap Back, Audio Polish and Sharpener name their types
        ("Filter", "0.934", "High Shelf"), ("Filter", "0.898", "High Shelf"), ("Filter", "0.949", "High Shelf"),
        ("Filter", "0.175", "High Pass"),
    ]
    for name, value, text in biquad_examples:
        expect("biquad " + name, value, text)
    compander_examples = [
        ("Gain", "0.505", "0.2"), ("Gain", "0.095", "-19.4"), ("Compress", "1", "10000.00:1"),
        ("Threshold", "0.95", "-5"), ("Expand", "0.49", "1:1.96"), ("Threshold", "0.465", "-53"),
        ("Attack", "0", "0.00"), ("Release", "0.125", "12.50"), ("Smoothing", "0.68", "0.68"), ("Gain", "0.51", "0.5"),
        ("Attack", "0.005", "0.05"), ("Release", "0.035", "3.50"), ("Smoothing", "0.115", "0.12"),
        # Compactor
        ("Compress", "0", "1.00:1"), ("Compress", "0.995", "196.10:1"), ("Threshold", "0.965", "-3"),
        ("Threshold", "0.735", "-26"), ("Expand", "0", "1:1.00"), ("Threshold", "0.4", "-59"),
        ("Release", "0.045", "4.50"), ("Smoothing", "0.455", "0.46"), ("Gain", "0.44", "-2.9"),
        # Dual Compressor
        ("Gain", "0.5", "0.0"), ("Compress", "0.956", "22.68:1"), ("Threshold", "1", "0"),
        ("Threshold", "0.679", "-32"), ("Threshold", "0.672", "-32"), ("Attack", "0.02", "0.20"),
        ("Release", "0.04", "4.00"), ("Smoothing", "0.5", "0.50"), ("Gain", "0", "-24.0"), ("Gain", "0.628", "6.1"),
        # Tone Compressor and Tone Expander
        ("Gain", "0.562", "3.0"), ("Gain", "1", "24.0"), ("Gain", "0.438", "-3.0"),
        ("Expand", "1", "1:10000.00"), ("Threshold", "0.803", "-19"), ("Attack", "0.066", "0.66"),
        ("Release", "0.197", "19.70"), ("Smoothing", "0.956", "0.96"),
        # Dual Expander
        ("Gain", "0.5018", "0.1"), ("Gain", "0.739", "11.5"), ("Compress", "0.825", "5.71:1"),
        ("Expand", "0.891", "1:9.17"), ("Threshold", "0.854", "-14"), ("Threshold", "0.971", "-2"),
        ("Attack", "0.029", "0.29"), ("Release", "0.051", "5.10"), ("Smoothing", "0.825", "0.82"),
        ("Gain", "0.496", "-0.2"), ("Gain", "0.482", "-0.9"), ("Gain", "0.745", "11.8"), ("Release", "0.058", "5.80"),
        ("Smoothing", "0.847", "0.85"), ("Gain", "0.423", "-3.7"),
        # Sound Expander and Background Fader
        ("Gain", "0.465", "-1.7"), ("Gain", "0.555", "2.6"), ("Expand", "0.82", "1:5.55"), ("Threshold", "0.985", "-1"),
        ("Attack", "0.03", "0.30"), ("Release", "0.095", "9.50"), ("Release", "0.265", "26.50"),
        ("Smoothing", "0.71", "0.71"), ("Gain", "0.52", "1.0"), ("Threshold", "0.52", "-48"),
        ("Release", "0.235", "23.50"), ("Smoothing", "0.635", "0.63"),
        # Phone
        ("Compress", "0.91", "11.10:1"), ("Threshold", "0.81", "-18"), ("Expand", "0.65", "1:2.86"),
        ("Threshold", "0", "-100"), ("Smoothing", "0.36", "0.36"),
    ]
    for name, value, text in compander_examples:
        expect("compander " + name, value, text)
    tone_examples = [
        # Parametric EQ, Hum Remover, Tone Eliminator, Resonator
        ("Frequency", "0", "10.0"), ("Frequency", "1", "24000.0"), ("Width", "0", "0.000"), ("Width", "1", "2.000"),
        ("Cut", "0", "-40.0"), ("Cut", "1", "40.0"), ("Harmonics", "0", "1"), ("Frequency", "0.1781", "40.0"),
        ("Frequency", "0.2589", "75.0"), ("Width", "0.022", "0.001"), ("Width", "0.263", "0.138"),
        ("Cut", "0.5", "0.0"), ("Harmonics", "0.796", "16"), ("Harmonics", "1", "20"), ("Width", "0.029", "0.002"),
        ("Width", "0.212", "0.090"), ("Cut", "0.489", "-0.9"),
    ]
    for name, value, text in tone_examples:
        expect("tone " + name, value, text)
    expect("noise reduction", "0", "0.00")
    expect("noise reduction", "1", "1.00")
    chorus_examples = [
        ("Layers", "0", "1"), ("Layers", "1", "4"), ("Delay", "0.015", "1.50"), ("Delay", "0.9", "90.0"),
        ("Feedback", "0.445", "-11.0"), ("Feedback", "0.25", "-50.0"), ("LFO Rate", "0.65", "0.89"),
        ("LFO Depth", "1", "10.00"), ("Rand", "0.825", "82.50"), ("Rand", "0.845", "84.50"),
        ("Phase Delay", "0.505", "181.8"), ("Mix", "0.365", "-26"), ("Mix", "0.855", "71"),
    ]
    for name, value, text in chorus_examples:
        expect("chorus " + name, value, text)
    echo_examples = [
        ("Delay", "0", "Off"), ("Delay", "1", "1000"), ("Feedback", "0.505", "1.0"), ("Feedback", "0.09", "-82.0"),
        ("Damping", "0", "0.0"), ("Damping", "0.655", "65.5"), ("Mix", "0.505", "0"), ("Mix", "0.395", "-20"),
        ("Feedback", "0.569", "13.8"), ("Damping", "0.5", "50.0"), ("Mix", "0.246", "-50"), ("Mix", "1", "100"),
    ]
    for name, value, text in echo_examples:
        expect("echo " + name, value, text)
    multi_examples = [
        # Filter Sweep and Wah
        ("Filter", "0", "Low Pass"), ("Filter", "0.482", "Notch"), ("Frequency", "0", "10"),
        ("Frequency", "1", "24000"), ("Q", "0", "0.03"), ("Q", "1", "32.00"), ("Gain", "0.5", "0.00"),
        ("LFO", "0", "Sine"), ("LFO", "0.774", "Square"), ("Rate", "0", "0.02"), ("Rate", "1", "20.00"),
        ("Magnitude", "0", "0.00"), ("Magnitude", "1", "100.00"), ("Phase", "0", "0.00"), ("Mix", "1", "100"),
        ("Filter", "0.03", "Low Pass"), ("Frequency", "0.635", "1400"), ("Q", "0.49", "0.93"), ("LFO", "0.05", "Sine"),
        ("Phase", "0.51", "183.60"), ("Mix", "0", "-100"),
        # Swirl, Wind, Under Water, Radio name their types and shapes
        ("Filter", "0.102", "Low Pass"), ("Filter", "0.212", "High Pass"), ("LFO", "1", "Random"),
        ("LFO", "0.98", "Random"), ("LFO", "0.905", "Random"),
    ]
    for name, value, text in multi_examples:
        expect("multi " + name, value, text)
    # Phone's gain block, Insectoid's rectifier and gain, Distortion's clip, Monofier's pan,
    # Stereoizer's delays, Auto Mute's gate.
    for value, text in [("0.665", "6.60"), ("0.52", "0.80"), ("0.51", "0.40"), ("0.795", "11.80")]:
        expect("gain Gain", value, text)
    expect("rectifier Rectify", "0", "0.0")
    expect("rectifier Rectify", "1", "100.0")
    expect_range("clip Clip", "0", "1", "0.00", "60.00")
    expect_range("clip Level", "1", "0.775", "0.00", "-2.21")
    expect_range("mono Pan", "0", "1", "-90", "90")
    expect_range("delay Delay", "0.022", "0.197", "2", "19")
    expect_range("delay Delay", "0.029", "0.204", "2", "20")
    expect_range("delay Mix", "0", "1", "-100", "100")
    expect_range("gate Threshold", "0", "1", "-100", "0")
    expect_range("gate Attack", "0.005", "0.03", "0.50", "3.00")
    expect_range("gate Release", "0.015", "0.175", "14", "174")
    # Phaser's steroid filter names its type and shape and its 6 stages.
    expect("steroid Filter", "0.606", "All P")
    expect("steroid LFO", "0", "Sine")
    expect("steroid Stages", "0.672", "6")


# ---------------------------------------------------------------------------------------
# The deliverables. A parameter is (name, label, kind, law, low, high): kind -3 shows the
# host value as a percentage; kind k >= 0 shows its k-th control's block parameter, driven
# from low to high, through the named law.

def pct(name, label=""):
    return (name, label, -3, None, None, None)


def shows(name, label, kind, law_name, low, high):
    return (name, label, kind, law_name, low, high)


def deliverable(lib, name, uid, decimals, parameters, programs):
    return dict(lib=lib, name=name, id=uid, decimals=decimals, parameters=parameters, programs=programs)


FULL, COMPACT_TWO, ONE = 2, 2, 1  # decimals of the chain's kinds -2 and -1


def graphic_bands():
    return [shows(n, "dB", 0, "biquad Gain", "0.2", "0.8")
            for n in ["62 Hz", "125 Hz", "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz", "16 kHz"]]


DELIVERABLES = [
    deliverable("QuarlithRadio", "Quarlith Radio", "QLrd", FULL,
                [pct("Speaker Size"), pct("Hiss"), shows("Pan", "", 0, "mono Pan", "0", "1")],
                [("AM Table Radio", "0.522 0.366 0.5"), ("Far Far Away", "0 0.858 0.821"),
                 ("Best Reception", "1 0 0.5")]),
    deliverable("QuarlithSlapBack", "Quarlith Slap Back", "QLsl", FULL,
                [shows("Delay", "ms", 0, "delay Delay", "0", "1"),
                 shows("Echo Strength", "dB", 2, "gain Gain", "0.197", "0.803"),
                 shows("Brightness", "dB", 0, "biquad Gain", "0.25", "0.75")],
                [("Bright Slap", "0.485 0.821 0.642"), ("Ambience", "0.164 0.537 0.537"),
                 ("Soft Echoes", "0.731 0.537 0.239")]),
    deliverable("QuarlithSwirl", "Quarlith Swirl", "QLsw", FULL,
                [shows("Tone", "Hz", 0, "multi Frequency", "0.314", "0.8446"),
                 shows("Resonance", "", 0, "multi Q", "0", "1"), pct("Movement")],
                [("Swirl", "0.507 0.269 0.754"), ("Evil Critters", "1 1 1"), ("Bad Connection", "0.134 0 0.806"),
                 ("Howling", "0.418 0.948 0.164")]),
    deliverable("QuarlithAudioPolish", "Quarlith Audio Polish", "QLpl", ONE,
                [pct("Noise Reduction"), shows("Compression", "", 0, "compander Compress", "0", "0.905"),
                 pct("Brightness"), pct("Presence")],
                [("Remove Noise", "0.896 0.642 0.5 0.388"), ("Add Ambience", "0.179 0.634 0.313 0.91"),
                 ("Flatten", "0.366 0.963 0.104 0.396"), ("Overall Improvement", "0.478 0.47 0.455 0.463"),
                 ("Brighten", "0.522 0.53 0.925 0.358")]),
    deliverable("QuarlithSharpener", "Quarlith Sharpener", "QLsh", ONE,
                [shows("Range", "Hz", 0, "biquad Frequency", "0.515", "0.888"), pct("Sharpness"),
                 shows("Compression", "", 0, "compander Compress", "0", "0.788"), pct("Noise Reduction")],
                [("Enhance Highs", "0.746 0.515 0.649 0.537"), ("Distortion", "0 1 0.843 0.993"),
                 ("Add Clarity", "0.672 0.567 0 0.679")]),
    deliverable("QuarlithFizzwarble", "Quarlith Fizzwarble", "QLgl", ONE,
                [pct("Frabble Factor", "FF"), pct("Pain", "Arghs")],
                [("Tremolo", "1 0.873"), ("Pipes", "0.201 1"), ("Shrill", "0.664 1")]),
    deliverable("QuarlithReverb", "Quarlith Reverb", "QLrv", ONE,
                [pct("Room Size"), pct("Strength")],
                [("Subtle Ambience", "0.366 0.418"), ("Cavern", "1 1"), ("Large Room", "0.59 0.799")]),
    deliverable("QuarlithTinHaze", "Quarlith Tin Haze", "QLrf", ONE,
                [shows("Tone", "Hz", 0, "tone Frequency", "0.1604", "0.858"), pct("Warp"),
                 shows("Drone", "dB", 0, "tone Cut", "0.5001", "1")],
                [("Dark Menace", "0.022 0.209 0.888"), ("Shredding Metal", "0.56 0.701 0.455"),
                 ("Steel Cave", "0.261 0.933 0.537")]),
    deliverable("QuarlithFlange", "Quarlith Flange", "QLfl", ONE,
                [shows("Rate", "Hz", 0, "chorus LFO Rate", "0", "1"), pct("Range", "%"), pct("Intensity", "%")],
                [("Flange", "0.225 0.5 0.48"), ("Laser", "1 0.26 0.94"), ("Aliens", "0.65 0.185 0.97"),
                 ("Water Pipes", "0.155 0.5 1")]),
    deliverable("QuarlithWind", "Quarlith Wind", "QLwn", FULL,
                [shows("Wind", "dB", 0, "noise Signal", "0", "0.745"), pct("Intensity"),
                 shows("Dialog", "dB", 0, "fade Fade", "0", "1"),
                 shows("Echo", "", 0, "echo Feedback", "0.545", "0.98")],
                [("Gale", "0.875 0.85 0.91 0.67"), ("Tunnel", "0.875 0.5 0.91 1"), ("Blizzard", "0.875 0.7 0.91 0.065"),
                 ("Santa Ana", "0.875 0.155 0.91 0.365")]),
    deliverable("QuarlithCleaner", "Quarlith Cleaner", "QLcL", COMPACT_TWO,
                [pct("Noise Reduction"), shows("Hum Frequency", "Hz", 0, "tone Frequency", "0.1932", "0.2589"),
                 shows("Hum Cut", "dB", 1, "tone Cut", "0.575", "0"), pct("Hum Harmonics")],
                [("Remove Noise", "1 0 0 0"), ("Remove 60 Hz Hum", "0 0.56 0.5 0.134"),
                 ("Remove 50 Hz Hum", "0 0.209 0.679 0.127"), ("Hum & Noise Begone!", "0.507 0.567 0.41 0.455")]),
    deliverable("QuarlithUnderWater", "Quarlith Under Water", "QLuw", COMPACT_TWO,
                [pct("Strength"), pct("Bubbles")],
                [("Deep Under", "1 0.485"), ("Wacky Bubbles", "0.299 0.888"), ("Wet", "0.299 0.246")]),
    deliverable("QuarlithPhaser", "Quarlith Phaser", "QLph", FULL,
                [shows("Rate", "Hz", 0, "steroid Rate", "0", "0.569"), pct("Range"), pct("Intensity"),
                 pct("Stereo Lag")],
                [("Jet", "0.112 0.664 0.985 0.149"), ("Stereo Phasing", "0.343 0.933 0.381 1"),
                 ("Queasy", "1 0.784 0.418 0.336"), ("Subtle", "0.53 0.157 0.291 0.522")]),
    # Equalisers and tone filters.
    deliverable("QuarlithHighOnly", "Quarlith Remove Lows", "QLhp", FULL,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0", "1"),
                 shows("Resonance", "", 0, "biquad Q", "0", "1")],
                [("Bright", "0.65 0.36"), ("Cheesy Radio", "0.595 0.86"), ("Lose Lows", "0.343 0")]),
    deliverable("QuarlithLowOnly", "Quarlith Remove Highs", "QLlp", FULL,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0", "1"),
                 shows("Resonance", "", 0, "biquad Q", "0", "1")],
                [("Lose Highs", "0.642 0.5"), ("Rumble", "0.299 0.649"), ("Muted", "0.843 0"),
                 ("Resonating", "0.612 0.888")]),
    deliverable("QuarlithAdjustHighs", "Quarlith Adjust Highs", "QLhs", FULL,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0", "1"),
                 shows("Gain/Cut", "dB", 0, "biquad Gain", "0.125", "0.875")],
                [("Brighten", "0.746 0.627"), ("Remove Hiss", "0.731 0.388"), ("Keep Lows", "0.209 0.187")]),
    deliverable("QuarlithAdjustLows", "Quarlith Adjust Lows", "QLls", FULL,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0", "1"),
                 shows("Gain/Cut", "dB", 0, "biquad Gain", "0.125", "0.875")],
                [("Bass Boost", "0.306 0.59"), ("Brights Only", "0.679 0"), ("Rumble Filter", "0.291 0.09")]),
    deliverable("QuarlithBassBoost", "Quarlith Bass Boost", "QLbb", FULL,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0.205", "0.92"),
                 shows("Strength", "dB", 0, "biquad Gain", "0.505", "1")],
                [("More Bass", "0.3 0.225"), ("Reduce Highs", "0.82 0.405"), ("Muffle", "0.41 0.77"),
                 ("Low Low Low", "0.201 0.903")]),
    deliverable("QuarlithCrisper", "Quarlith Crisper", "QLcr", FULL,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0.3", "0.92"),
                 shows("Strength", "dB", 0, "biquad Gain", "0.505", "1")],
                [("Crispety", "0.67 0.305"), ("Chrunchety", "0.575 0.515"), ("Chrunched", "0.36 0.635")]),
    deliverable("QuarlithGraphicEQ", "Quarlith Graphic EQ", "QLgq", FULL, graphic_bands(),
                [("Flat", "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5"),
                 ("Clear", "0.507 0.433 0.41 0.493 0.567 0.552 0.478 0.537 0.56"),
                 ("Soft", "0.41 0.478 0.567 0.582 0.545 0.5 0.44 0.448 0.639"),
                 ("Hard", "0.56 0.53 0.507 0.455 0.478 0.522 0.53 0.575 0.639"),
                 ("Filtered", "0.104 0.91 0.104 0.91 0.104 0.925 0.134 0.918 0.157"),
                 ("Rumble", "0.806 0.813 0.104 0.097 0.104 0.149 0.172 0.09 0.291"),
                 ("Long Distance", "0.104 0.134 0.104 0.545 0.94 0.672 0.172 0.09 0.157")]),
    deliverable("QuarlithParametricEQ", "Quarlith Parametric EQ", "QLpq", FULL,
                [shows("Frequency", "Hz", 0, "tone Frequency", "0", "1"), shows("Width", "", 0, "tone Width", "0", "1"),
                 shows("Gain/Cut", "dB", 0, "tone Cut", "0", "1")],
                [("Boost Low", "0.157 0.963 0.642"), ("Brighten", "0.896 0.963 0.619"),
                 ("Hum Be Gone", "0.2303 0.134 0.06"), ("Lower Da Chit Chat", "0.5 0.754 0")]),
    # Dynamics.
    deliverable("QuarlithCompactor", "Quarlith Compactor", "QLcp", FULL,
                [shows("Compression", "", 0, "compander Compress", "0", "0.995")],
                [("Moderate", "0.635"), ("Intense", "1"), ("Slight", "0.185")]),
    deliverable("QuarlithDualCompressor", "Quarlith Dual Compressor", "QLdc", ONE,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0", "1"),
                 shows("Compress Low", "", 0, "compander Compress", "0", "0.956"),
                 shows("Compress High", "", 0, "compander Compress", "0", "0.956"),
                 shows("Low Level", "dB", 0, "compander Gain", "0", "0.628"),
                 shows("High Level", "dB", 0, "compander Gain", "0", "0.628")],
                [("Compress Highs", "0.537 0 1 0.791 0.403"), ("Heavy Compression", "0 1 1 0.366 0.366"),
                 ("Compress Lows", "0.418 1 0 0.291 0.769")]),
    deliverable("QuarlithToneCompressor", "Quarlith Tone Compressor", "QLtc", FULL,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0", "1"), pct("Width"),
                 shows("Compression", "", 0, "compander Compress", "0", "1"),
                 shows("Threshold", "dB", 1, "compander Gain", "0.438", "0")],
                [("Compress Mids", "0.41 1 1 1"), ("Compress Highs", "0.948 0.761 0.925 1"),
                 ("Compress Lows", "0.306 0.731 0.933 0.687")]),
    deliverable("QuarlithDualExpander", "Quarlith Dual Expander", "QLde", FULL,
                [shows("Frequency", "Hz", 1, "biquad Frequency", "0.058", "1"),
                 shows("Expand Low", "", 0, "compander Expand", "0", "0.891"),
                 shows("Expand High", "", 0, "compander Expand", "0", "0.891"),
                 shows("Low Level", "dB", 0, "compander Gain", "0.482", "0.745"),
                 shows("High Level", "dB", 0, "compander Gain", "0.5018", "0.739")],
                [("ExpandHighs", "0.388 0 0.866 0 0.955"), ("Explosive", "0.351 1 1 0.709 0.806"),
                 ("Expand Lows", "0.41 1 0 0.791 0")]),
    deliverable("QuarlithToneExpander", "Quarlith Tone Expander", "QLtx", FULL,
                [shows("Frequency", "Hz", 0, "biquad Frequency", "0", "1"), pct("Width"),
                 shows("Expansion", "", 0, "compander Expand", "0", "1"),
                 shows("Threshold", "dB", 1, "compander Gain", "0", "0.562")],
                [("Hiss Reduction", "0.843 0.903 0.94 0.276"), ("Dynamic Bass", "0.187 0.873 0.94 0.306"),
                 ("Voice Auto Mute", "0.5 0.933 0.948 0.351")]),
    deliverable("QuarlithSoundExpander", "Quarlith Sound Expander", "QLex", ONE,
                [shows("Expansion", "", 1, "compander Expand", "0", "0.82"),
                 shows("Gain", "dB", 0, "compander Gain", "0.5", "1")],
                [("Moderate", "0.545 0.284"), ("Explosive", "1 0.285"), ("Subtle", "0.201 0.03")]),
    deliverable("QuarlithBackgroundFader", "Quarlith Background Fader", "QLdn", ONE,
                [shows("Threshold", "dB", 0, "compander Threshold", "0.52", "1"), pct("Fade")],
                [("Moderate", "0.59 0.335"), ("Stronger", "0.76 0.42"), ("Noise Gate", "0.725 1")]),
    deliverable("QuarlithAutoMute", "Quarlith Auto Mute", "QLgt", ONE,
                [shows("Min Level", "dB", 0, "gate Threshold", "0", "1"),
                 shows("Decay", "ms", 1, "gate Release", "0.015", "0.175")],
                [("Conversation", "0.74 0.195"), ("Minimal", "0.665 0.39"), ("Extreme", "0.91 0.35")]),
    # Tone and noise.
    deliverable("QuarlithHumRemover", "Quarlith Hum Remover", "QLhr", FULL,
                [shows("Frequency", "Hz", 0, "tone Frequency", "0.1781", "0.2589"),
                 shows("Strength", "dB", 1, "tone Cut", "0.5", "0"), pct("Hum Distortion")],
                [("Remove 60 Hz", "0.6438 0.851 0.761"), ("Remove 50 Hz", "0.3536 0.873 0.769")]),
    deliverable("QuarlithToneEliminator", "Quarlith Tone Eliminator", "QLte", ONE,
                [shows("Frequency", "Hz", 0, "tone Frequency", "0", "1"), pct("Width"),
                 shows("Cut/Boost", "dB", 0, "tone Cut", "0", "1"),
                 shows("Harmonics", "", 0, "tone Harmonics", "0", "1")],
                [("Remove 60 Hz", "0.231 0.261 0.097 0.134"), ("Find Tone", "0.343 0.112 1 0.022")]),
    deliverable("QuarlithResonator", "Quarlith Resonator", "QLrz", ONE,
                [shows("Tone", "Hz", 0, "tone Frequency", "0", "1"), pct("Spread"),
                 shows("Strength", "dB", 0, "tone Cut", "0.489", "1")],
                [("Pipe", "0.381 1 0.746"), ("Rumble", "0.082 0.619 0.537"), ("Tone", "0.522 0.149 1"),
                 ("Elastic Band", "0.284 0.679 0.575")]),
    deliverable("QuarlithNoiseReduction", "Quarlith Noise Reduction", "QLnr", ONE,
                [pct("Strength")],
                [("Moderate", "0.418"), ("Just a Touch", "0.082"), ("Overboard", "0.94")]),
    # Time and modulation.
    deliverable("QuarlithChorus", "Quarlith Chorus", "QLch", FULL,
                [pct("Intensity"), shows("Delay", "ms", 0, "chorus Delay", "0.015", "0.9")],
                [("Light Chorus", "0.21 0.215"), ("Strong Chorus", "0.955 0.245"), ("Weird Echoes", "0.955 0.89")]),
    deliverable("QuarlithEcho", "Quarlith Echo", "QLec", FULL,
                [shows("Delay A", "ms", 0, "echo Delay", "0", "1"), shows("Delay B", "ms", 0, "echo Delay", "0", "1"),
                 pct("Intensity", "%")],
                [("Slap Back", "0.065 0.065 0.245"), ("Arena", "0.125 0 0.65"), ("Rhythm", "0.45 0.15 0.335"),
                 ("Hello Hello Hello", "0.45 0.48 0.635"), ("Long Longer Longest", "0.396 0.799 0.896")]),
    deliverable("QuarlithDelay", "Quarlith Delay", "QLdl", FULL,
                [shows("Delay A", "ms", 0, "echo Delay", "0", "1"), shows("Delay B", "ms", 0, "echo Delay", "0", "1"),
                 pct("Mix")],
                [("Staggered Echo", "0.119 0.358 0.679"), ("Long Delay", "1 1 0.507"),
                 ("Short Delay", "0.082 0.03 0.642")]),
    deliverable("QuarlithFilterSweep", "Quarlith Filter Sweep", "QLfs", FULL,
                [shows("Filter", "", 0, "multi Filter", "0", "0.482"),
                 shows("Center Frequency", "Hz", 0, "multi Frequency", "0", "1"),
                 shows("Resonance", "", 0, "multi Q", "0", "1"),
                 shows("Sweep Shape", "", 0, "multi LFO", "0", "0.774"),
                 shows("Sweep Rate", "Hz", 0, "multi Rate", "0", "1"),
                 shows("Sweep Range", "", 0, "multi Magnitude", "0", "1")],
                [("Low Rising", "0 0.649 0.522 0.567 0.276 0.851"), ("Wet", "0.284 0.649 0.709 0.216 0.858 0.455"),
                 ("Alien Helicopter", "0.037 0.53 0.463 0.799 0.94 1"), ("Garbled", "0.888 0.522 0.597 0 1 0.799")]),
    deliverable("QuarlithWah", "Quarlith Wah", "QLwa", FULL,
                [pct("Wee Factor"), shows("Speed", "Hz", 0, "multi Rate", "0", "1"),
                 shows("Range", "", 0, "multi Magnitude", "0", "1"), pct("Mix")],
                [("Wow", "0.805 0.395 1 1"), ("Mermaid", "0 0.925 0.905 0.65"), ("UFO", "0.61 0.865 0.505 0.715"),
                 ("Wind", "0.61 0.41 0.21 1")]),
    # Character and stereo.
    deliverable("QuarlithPhone", "Quarlith Phone", "QLtp", ONE,
                [pct("Size"), shows("Mute", "dB", 0, "compander Threshold", "0", "1")],
                [("Desk Phone", "0.395 0.195"), ("Cel Phone", "0.135 0.14"), ("Speaker", "0.805 0.62")]),
    deliverable("QuarlithInsectoid", "Quarlith Insectoid", "QLin", FULL,
                [pct("Mutate"), pct("Pitch")],
                [("Gnat", "0.89 0.755"), ("Swamp Thing", "0.665 0.165"), ("Fly", "0.565 0.48")]),
    deliverable("QuarlithDistortion", "Quarlith Distortion", "QLdt", ONE,
                [pct("Distortion")],
                [("Slight", "0.215"), ("Moderate", "0.545"), ("Pain", "1")]),
    deliverable("QuarlithMonoizer", "Quarlith Monofier", "QLmf", FULL,
                [shows("Pan", "", 0, "mono Pan", "0", "1")],
                [("Center", "0.5"), ("Left", "0"), ("Right", "1")]),
    deliverable("QuarlithStereoizer", "Quarlith Stereoizer", "QLst", COMPACT_TWO,
                [pct("Expansion")],
                [("Stereo", "1"), ("Subtle", "0.261")]),
]

# What every deliverable's plug-in object declares: vendor, vendor version, plug category
# (an effect), VST version, two inputs and outputs, and the flags of a VU meter (4) and
# replacing processing (16); no editor flag, as no component is installed beside the tests.
VENDOR, VENDOR_VERSION, CATEGORY, VST_VERSION, INPUTS, OUTPUTS, FLAGS = "Quarlith, Inc.", 1000, 1, 2300, 2, 2, 4 | 16
SWEEP = ["0", "0.25", "0.5", "0.75", "1"]


def parameter_law(parameter, decimals):
    """The law of a parameter's display and the value it is applied to."""
    name, label, kind, law_name, low, high = parameter
    if kind < 0:
        return chain_law(kind, decimals), lambda v: v
    return L[law_name], lambda v: control_value(low, high, v)


def parameter_texts(parameter, v, decimals):
    law_of, value_of = parameter_law(parameter, decimals)
    return law_of.texts(value_of(v))


def precision_notes():
    """Where a law leaves its precision open and float and double show different texts."""
    notes = []
    for d in DELIVERABLES:
        for i, parameter in enumerate(d["parameters"]):
            values = sorted({v for _, vs in d["programs"] for v in vs.split()[i:i + 1]} | set(SWEEP), key=float)
            law_of, value_of = parameter_law(parameter, d["decimals"])
            for v in values:
                other = law_of.other_precision(value_of(f32(v)))
                if other is not None:
                    notes.append("%s %s at %s: %s, %s in the other precision" % (
                        d["lib"], parameter[0], v, law_of.text(value_of(f32(v))), other))
    return notes


def text_fields(texts):
    mark, text, other = texts
    return [mark, text] + ([other] if other is not None else [])


def table_lines():
    check(len(DELIVERABLES) == 43, "43 deliverables")
    check(len({d["lib"] for d in DELIVERABLES}) == 43 and len({d["id"] for d in DELIVERABLES}) == 43, "unique rows")
    lines = ["# Generated by tests/oracles/audio_deliverable_table.py; do not edit."]
    for d in DELIVERABLES:
        parameters, programs = d["parameters"], d["programs"]
        check(len(d["name"]) <= 29 and len(d["id"]) == 4, d["lib"])
        lines.append("\t".join(map(str, ["deliverable", d["lib"], d["name"], d["id"], VENDOR, VENDOR_VERSION, CATEGORY,
                                          VST_VERSION, INPUTS, OUTPUTS, FLAGS, len(parameters), len(programs)])))
        for i, (name, label, *_rest) in enumerate(parameters):
            check(len(name) <= 19 and len(label) <= 19, name)
            lines.append("\t".join(["parameter", str(i), name, label]))
        for k, (name, values) in enumerate(programs):
            check(len(name) <= 23, name)
            lines.append("\t".join(["program", str(k), name]))
            values = values.split()
            check(len(values) == len(parameters), "%s %s: one value per parameter" % (d["lib"], name))
            for i, value in enumerate(values):
                texts = parameter_texts(parameters[i], f32(value), d["decimals"])
                lines.append("\t".join(["at", str(k), str(i), value] + text_fields(texts)))
        for i, parameter in enumerate(parameters):
            for value in SWEEP:
                texts = parameter_texts(parameter, f32(value), d["decimals"])
                lines.append("\t".join(["sweep", str(i), value] + text_fields(texts)))
    return lines


def main(argv):
    check_printed_examples()
    text = "\n".join(table_lines()) + "\n"
    if len(argv) == 3 and argv[1] == "--write":
        with open(argv[2], "w") as out:
            out.write(text)
    elif len(argv) == 3 and argv[1] == "--check":
        with open(argv[2]) as held:
            if held.read() != text:
                print("%s differs from the table the script computes; rerun it with --write" % argv[2])
                return 1
    elif len(argv) == 2 and argv[1] == "--notes":
        print("\n".join(precision_notes()))
    elif len(argv) == 1:
        sys.stdout.write(text)
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
