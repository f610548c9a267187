#!/usr/bin/python3
"""Independent numpy workings of TQV effect results, for the video effect tests.

Usage: tqv_pixel_oracle.py COMMAND WIDTH HEIGHT IN.raw OUT.raw [ARG...]
IN.raw holds the input picture, OUT.raw the effect's output (read by the checks) or
receives the expected picture (written by the makers); both are rows top-down of
32-bit little-endian words (blue in the low byte, then green, red, alpha).
Checks print the number of pixels that break the rule; makers print "ok".
"""
import sys
import numpy as np


def load(path, w, h):
    return np.fromfile(path, dtype='<u4').reshape(h, w)


def channels(p):
    return ((p >> 16) & 255).astype(np.int64), ((p >> 8) & 255).astype(np.int64), (p & 255).astype(np.int64)


def pack(r, g, b, a):
    return ((a.astype(np.uint32) << 24) | (r.astype(np.uint32) << 16) | (g.astype(np.uint32) << 8)
            | b.astype(np.uint32)).astype('<u4')


def letterbox(src, w, h, out_path):
    """Bars of 0xFF0F0F0F, eight source rows into six of the same parity, per the
    letterbox table; rows neither covers are bar colour."""
    n = h // 8
    out = np.full((h, w), 0xFF0F0F0F, dtype=np.uint64)
    table = [((7, 0), (1, 2), 8), ((3, 1), (1, 3), 4), ((5, 2), (3, 4), 8),
             ((3, 3), (5, 5), 8), ((1, 4), (3, 6), 4), ((1, 5), (7, 7), 8)]
    s = src.astype(np.uint64)
    for g, o in enumerate(range(0, h - 7, 8)):
        for r, ((wa, ra), (wb, rb), div) in enumerate(table):
            row = n + 6 * g + r
            if row >= h:
                continue
            word = np.zeros(w, dtype=np.uint64)
            for shift in (0, 8, 16, 24):
                ca = (s[o + ra] >> shift) & 255
                cb = (s[o + rb] >> shift) & 255
                word |= ((wa * ca + wb * cb) // div) << shift
            out[row] = word
    out.astype('<u4').tofile(out_path)


def median_check(src, out, w, h, l):
    """Each output pixel's key is the rank-floor(n/2) key of its gathered neighbours and
    its colour is one of theirs."""
    key = lambda p: (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) // 3
    rgb = src & 0xFFFFFF
    offs = range(-(l // 2), l - l // 2)
    ys, xs = np.mgrid[0:h, 0:w]
    gathered = []
    for dx in offs:
        for dy in offs:
            if dx == 0 and dy == 0:
                continue
            gathered.append(rgb[np.clip(ys + 2 * dy, 0, h - 1), np.clip(xs + dx, 0, w - 1)])
    g = np.stack(gathered)  # n x h x w
    n = g.shape[0]
    keys = np.sort(key(g), axis=0)
    want_key = keys[n // 2]
    got = out & 0xFFFFFF
    key_ok = key(got) == want_key
    colour_ok = (g == got[None]).any(axis=0)
    print(int((~(key_ok & colour_ok)).sum()))


def bw_threshold(src, w, h, white, out_path):
    """Black and white at the cumulative-histogram threshold, blend 0, no blur."""
    r, g, b = channels(src)
    sums = r + g + b
    n = w * h
    x = np.float64(white)
    if 1.0 / n > x:
        t = 768
    else:
        hist = np.bincount(sums.ravel(), minlength=768)
        cum = np.cumsum(hist)
        lim = int((1.0 - x) * n)
        above = np.nonzero(cum[1:] > lim)[0]
        t = int(above[0]) + 1 if len(above) else 768
    level = np.where(sums < t, 15, 248)
    pack(level, level, level, np.full_like(level, 255)).tofile(out_path)


def contrast(src, w, h, black, blend, out_path):
    """Histogram equalisation of brightness, colour kept, in float32 like the effect."""
    r, g, b = channels(src)
    y = (77 * r + 150 * g + 29 * b) >> 4
    yb = int(black * 4096)
    counted = y[y > yb]
    cum = np.cumsum(np.bincount(counted.ravel(), minlength=4096)[:4096]).astype(np.uint64)
    total = int(cum[-1]) if len(cum) else 0
    table = (cum * 255 // total) if total else np.zeros(4096, dtype=np.uint64)
    f32 = np.float32
    target = table[y].astype(f32) * f32(1 / 256)
    R, G, B = r.astype(f32), g.astype(f32), b.astype(f32)
    for _ in range(3):
        go = (R + G + B) > f32(3)
        lum = (f32(29) * B + f32(150) * G + f32(77) * R) * f32(1 / 65280)
        gain = np.where(go, target / np.where(lum > 0, lum, f32(1)), f32(1))
        R = np.where(go, np.minimum(f32(255), R * gain), R)
        G = np.where(go, np.minimum(f32(255), G * gain), G)
        B = np.where(go, np.minimum(f32(255), B * gain), B)
    x = f32(blend)
    mix = lambda u, v: np.trunc(x * u.astype(f32) + (f32(1) - x) * v).astype(np.int64)
    out_r, out_g, out_b = mix(r, R), mix(g, G), mix(b, B)
    black_pixel = (r + g + b) == 0
    out_r[black_pixel] = out_g[black_pixel] = out_b[black_pixel] = 0
    pack(out_r, out_g, out_b, np.full_like(out_r, 255)).tofile(out_path)


def gradient(src, w, h, er, eg, eb, out_path):
    """Sunset and Moonlight with equal top and bottom darkening of 0.5: f = 0.5 on every
    row, each channel trunc(c x f^e) with the power in float32, limited to 15..248."""
    r, g, b = channels(src)
    f32 = np.float32
    k = [np.power(f32(0.5), f32(e)) for e in (er, eg, eb)]
    scale = lambda c, kk: np.clip(np.trunc(c.astype(f32) * kk).astype(np.int64), 15, 248)
    pack(scale(r, k[0]), scale(g, k[1]), scale(b, k[2]), np.full_like(r, 255)).tofile(out_path)


def main():
    command, w, h, in_path, out_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    args = sys.argv[6:]
    src = load(in_path, w, h)
    if command == 'letterbox':
        letterbox(src, w, h, out_path)
    elif command == 'median':
        median_check(src, load(out_path, w, h), w, h, int(args[0]))
        return
    elif command == 'bw':
        bw_threshold(src, w, h, float(args[0]), out_path)
    elif command == 'contrast':
        contrast(src, w, h, float(args[0]), float(args[1]), out_path)
    elif command == 'gradient':
        gradient(src, w, h, float(args[0]), float(args[1]), float(args[2]), out_path)
    else:
        raise SystemExit('unknown command ' + command)
    print('ok')


if __name__ == '__main__':
    main()
