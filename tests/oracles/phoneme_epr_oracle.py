#!/usr/bin/python3
"""Independent oracles of the phoneme dictionary and EpR fitting tests, written from the
file layouts and the response formula alone (Python struct and numpy).

  phdc FILE        reads a file holding one "PHDC" chunk (seek mode) and prints one line per
                   item: "phoneme NAME VALUE FIRST SECOND VOICING", "chunk TYPE SIZE" for
                   every nested chunk, "group NAME|- COUNT", "member INDEX NAME",
                   "template NAME X Y X Y ...", "end OFFSET SIZE"
  shape JSON       the levels (dB) of an EpR model at f = k * step for k = 0 .. n - 1:
                   {"step": Hz, "n": N, "gain": G, "depth": D, "slope": S,
                    "resonances": [[fc, gain, bandwidth], ...]}; the excitation curve
                   G + D (exp(S f) - 1) plus 20 log10 of the summed resonance magnitudes
"""
import json
import struct
import sys

import numpy as np

RATE = 22050.0


class Reader:
    def __init__(self, data, at=0):
        self.data, self.at = data, at

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values

    def bytes(self, n):
        b = self.data[self.at:self.at + n]
        self.at += n
        return b

    def string(self):
        (n,) = self.take("i")
        return None if n <= 0 else self.bytes(n).decode("latin-1")


def text(name):
    return "-" if name is None else (name if name else "''")


def phdc(path):
    data = open(path, "rb").read()
    r = Reader(data)
    tag, size = r.bytes(4), r.take("I")[0]
    assert tag == b"PHDC", tag
    flags, n = r.take("Ii")
    lines = ["flags %d %d" % (flags, n)]
    entries = []
    for _ in range(n):
        name = r.bytes(18).split(b"\0")[0].decode("latin-1")
        value, first, second = r.take("iii")
        (voicing,) = r.take("B")
        entries.append((first, second))
        lines.append("phoneme %s %d %d %d %d" % (name, value, first, second, voicing))

    def nested():
        t, s = r.bytes(4).decode("latin-1"), r.take("I")[0]
        lines.append("chunk %s %d" % (t.strip(), s))
        start = r.at - 8
        return t, start, s

    if flags & 2:
        for first, second in entries:
            for present in (1, first, second):
                if present:
                    _, start, s = nested()
                    r.at = start + s
    if flags & 1:
        _, start, s = nested()
        r.at = start + s
    if flags & 4:
        _, start, s = nested()
        (count,) = r.take("I")
        for _ in range(count):
            name = r.string()
            (members,) = r.take("i")
            lines.append("group %s %d" % (text(name), members))
            for _ in range(members):
                (index,) = r.take("i")
                lines.append("member %d %s" % (index, text(r.string())))
        assert r.at == start + s, (r.at, start, s)
    (templates,) = r.take("i")
    for _ in range(templates):
        name = r.bytes(32).split(b"\0")[0].decode("latin-1")
        (points,) = r.take("i")
        values = r.take("%dd" % (2 * points))
        lines.append("template %s %s" % (name, " ".join(repr(v) for v in values)))
    lines.append("end %d %d" % (r.at, size))
    print("\n".join(lines))


def shape(spec):
    f = np.arange(spec["n"], dtype=float) * float(spec["step"])
    total = np.zeros_like(f)
    for fc, gain, bw in spec["resonances"]:
        rho = np.exp(-np.pi * bw / RATE)
        dist = np.trunc(np.abs(f - fc))
        delta = 2.0 * np.pi * dist / RATE
        power = (1 - rho) ** 2 / (1 - 2 * rho * np.cos(delta) + rho * rho) * np.exp(-(dist / 2000.0) ** 2)
        total += power * 32768.0 * 10.0 ** (gain / 20.0)
    excitation = spec["gain"] + spec["depth"] * (np.exp(spec["slope"] * f) - 1.0)
    levels = excitation + 20.0 * np.log10(np.maximum(total, 1e-30) / 32768.0)
    print(" ".join(repr(float(v)) for v in levels))


def main(argv):
    if argv[0] == "phdc":
        phdc(argv[1])
    elif argv[0] == "shape":
        shape(json.loads(argv[1]))
    else:
        sys.exit("unknown command " + argv[0])


if __name__ == "__main__":
    main(sys.argv[1:])
