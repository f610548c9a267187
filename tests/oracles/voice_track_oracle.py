#!/usr/bin/python3
"""An independent reader of the voice-model document files (SMS2 documents, GEN, GTRK and
RGN chunks, the frame index and the frame chunks), written from the format tables alone with
Python's struct module, plus numpy and math values for the track and region tests.

Each command prints lines "name value value ...".

  document FILE          the document's top chunk, frame index, generic tracks, tracks,
                         regions and the frame chunk at every index record
  chunk FILE KIND        one bare chunk (KIND gtrk or rgn) at the start of the file
  octave A B             how far A/B lies from a whole number of octaves (math)
  polyfit X... ; Y...    slope of the least-squares line (numpy.polyfit)
  voice P... ; A...      population deviation of P, and jitter and shimmer over the pairs of
                         non-zero pitch and amplitude, divided by n - 1 (numpy)
  solve FILE N           x of A x = b for the N x N float32 matrix A (row-major) followed by
                         the N floats of b (numpy.linalg.solve)
"""
import math
import struct
import sys

import numpy as np

FRAME_TAGS = (b"FRM2", b"FRM ")


def emit(name, *values):
    print(name, *[repr(float(v)) for v in values])


class Reader:
    def __init__(self, data, offset=0):
        self.b = data
        self.o = offset

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.b, self.o)
        self.o += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]


def header(data, offset):
    tag = data[offset:offset + 4]
    size = struct.unpack_from("<I", data, offset + 4)[0]
    return tag, size


def region(data, offset):
    """An RGN chunk at offset; returns its end."""
    tag, size = header(data, offset)
    assert tag == b"RGN ", tag
    r = Reader(data, offset + 8)
    duration = r.take("d")
    kind = r.take("B")
    flags = r.take("B")
    mask = 0
    mean_pitch = 0.0
    if flags & 1:
        mask = r.take("I")
        sizes = [4] + [4] * 7 + [8, 8, 80, 160, 28]
        for bit in range(13):
            if mask & (1 << bit):
                if bit == 1:
                    mean_pitch = struct.unpack_from("<f", data, r.o)[0]
                r.o += sizes[bit]
    phoneme = r.take("b") if flags & 2 else -1
    scene = r.take("i") if flags & 4 else -1
    if flags & 8:
        n = r.take("i")
        r.o += 16 * max(n, 0)
    markers = []
    if flags & 16:
        m = r.take("i")
        markers = [r.take("d") for _ in range(max(m, 0))]
    if flags & 32:
        r.o += 24 + 8
    if flags & 64:
        r.o += 48
    envelope_flags = r.take("B")
    for bit in range(6):
        if envelope_flags & (1 << bit):
            _, esize = header(data, r.o)
            r.o += esize
    frames = -1
    if flags & 128:
        frames = r.take("i")
        for _ in range(frames):
            _, fsize = header(data, r.o)
            r.o += fsize
    emit("rgn", size, duration, kind, flags, mask, phoneme, scene, envelope_flags, frames, mean_pitch, r.o - offset)
    if markers:
        emit("markers", *markers)
    return offset + size


def track(data, offset):
    """A GTRK chunk at offset; returns its end."""
    tag, size = header(data, offset)
    assert tag == b"GTRK", tag
    r = Reader(data, offset + 8)
    serial = r.take("I")
    word = struct.unpack_from("<I", data, r.o)[0]
    window = 11
    if word > 15:
        flags = 15
        rate, period, pad = r.take("f"), r.take("d"), r.take("f")
    else:
        flags = r.take("I")
        rate = r.take("f") if flags & 1 else -1
        period = r.take("d") if flags & 2 else -1
        pad = r.take("f") if flags & 4 else -1
        window = r.take("B") if flags & 8 else -1
    count = r.take("I")
    emit("gtrk", size, serial, flags, rate, period, pad, window, count, r.o - offset - 8)
    at = r.o
    for _ in range(count):
        at = region(data, at)
    return offset + size


def frame_time(data, offset):
    # FRM2 body: owner word u32, then the time f64.
    return struct.unpack_from("<d", data, offset + 12)[0]


def document(path):
    data = open(path, "rb").read()
    tag, size = header(data, 0)
    emit("top", struct.unpack_from("<I", data, 0)[0], size, len(data))
    if tag == b"FORM":
        at = 12
        count = 1
    else:
        s = struct.unpack_from("<I", data, 8)[0]
        index = data[12:12 + s]
        emit("index", s)
        r = Reader(index)
        tracks = r.take("I")
        emit("tracks", tracks)
        for _ in range(tracks):
            serial, end, n = r.take("I"), r.take("d"), r.take("I")
            emit("track", serial, end, n)
            for _ in range(n):
                kind, position, time = r.take("B"), r.take("I"), r.take("d")
                ok = data[position:position + 4] in FRAME_TAGS
                emit("frame", position, time, 1 if ok else 0, frame_time(data, position) if ok else 0, kind)
        at = 12 + s
        if at + 4 > len(data):
            emit("generic", 0)
            return
        count = struct.unpack_from("<I", data, at)[0]
        at += 4
    emit("generic", count)
    for _ in range(count):
        gtag, gsize = header(data, at)
        assert gtag == b"GEN ", gtag
        layout = data[at + 8]
        emit("gen", layout, gsize)
        inner = at + 9
        for _ in range({1: 1, 2: 2, 3: 4}.get(layout, 0)):
            inner = track(data, inner)
        at += gsize
    emit("frames_start", at)


def main(argv):
    cmd, args = argv[0], argv[1:]
    if cmd == "document":
        document(args[0])
    elif cmd == "chunk":
        data = open(args[0], "rb").read()
        (track if args[1] == "gtrk" else region)(data, 0)
    elif cmd == "octave":
        x = math.log2(float(args[0]) / float(args[1]))
        d = x - math.floor(x)
        emit("octave", 1 - d if d >= 0.5 else d)
    elif cmd == "polyfit":
        split = args.index(";")
        x = np.array([float(v) for v in args[:split]])
        y = np.array([float(v) for v in args[split + 1:]])
        slope, intercept = np.polyfit(x, y, 1)
        emit("polyfit", slope, intercept)
    elif cmd == "voice":
        split = args.index(";")
        p = np.array([float(v) for v in args[:split]])
        a = np.array([float(v) for v in args[split + 1:]])
        n = len(p)
        pairs = [(i, i + 1) for i in range(n - 1) if p[i] and p[i + 1] and a[i] and a[i + 1]]
        jitter = sum(abs(p[i] - p[j]) for i, j in pairs) / (n - 1)
        shimmer = sum(math.log(abs(a[i] * p[i]) / abs(a[j] * p[j])) for i, j in pairs) / (n - 1)
        emit("voice", np.std(p), jitter, shimmer, (p.max() - p.min()) / p.mean())
    elif cmd == "solve":
        n = int(args[1])
        values = np.fromfile(args[0], dtype="<f4").astype(np.float64)
        a = values[:n * n].reshape(n, n)
        b = values[n * n:n * n + n]
        emit("solve", *np.linalg.solve(a, b))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv[1:])
