#!/usr/bin/python3
"""Independent numpy workings of the art-family effects, for the video effect tests.

Usage: art_pixel_oracle.py COMMAND WIDTH HEIGHT IN.raw OUT.raw [ARG...]
IN.raw holds the input picture; OUT.raw receives the expected output picture. Both are
rows top-down of 32-bit little-endian words (blue in the low byte, then green, red,
alpha). Prints "ok" when the picture was written.

Commands and their arguments (parameter values as the host holds them):
  linedrawing PAPER_R PAPER_G PAPER_B PEN_R PEN_G PEN_B DENSITY
  pastel PAPER_R PAPER_G PAPER_B DENSITY BLEND
  metallic RED GREEN BLUE SHINE COMPLEXITY OFFSET METAL PICTURE
  colorbalance RED GREEN BLUE BOOST ADJUST_R ADJUST_G ADJUST_B
  colorcycle RATE OFFSET THRESHOLD FRAME_TIME
The output frame is the input's size; every output pixel is written.
"""
import math
import sys

import numpy as np


def load(path, w, h):
    words = np.fromfile(path, dtype='<u4').reshape(h, w)
    # planes[c] for c = 0 blue, 1 green, 2 red, 3 alpha
    return np.stack([(words >> (8 * c)) & 255 for c in range(4)]).astype(np.int64)


def save(planes, path):
    p = np.asarray(planes, dtype=np.uint32)
    (p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24)).astype('<u4').tofile(path)


def edges(src, density):
    """True where the interior pixel is an edge. The response of each channel is the sum
    over columns x-1..x+1 and rows y-2, y, y+2 minus nine times the centre (kernel 1
    everywhere, -8 at the centre), gained by trunc((20 e^3 + 0.3) 256) >> 8, limited to
    0..255; an edge when the three responses add up to 400 or more."""
    _, h, w = src.shape
    e = density * 0.00999
    gain = int((20 * e ** 3 + 0.3) * 256)
    out = np.zeros((h, w), dtype=bool)
    if h < 5 or w < 3:
        return out
    total = np.zeros((h - 4, w - 2), dtype=np.int64)
    for c in range(3):
        p = src[c]
        window = sum(p[2 + dy:h - 2 + dy, 1 + dx:w - 1 + dx] for dy in (-2, 0, 2) for dx in (-1, 0, 1))
        response = window - 9 * p[2:h - 2, 1:w - 1]
        total += np.clip((response * gain) >> 8, 0, 255)
    out[2:h - 2, 1:w - 1] = total >= 400
    return out


def border_sides(h, w):
    """0 inside, 1 for a border pixel whose last write is top/left, 2 bottom/right."""
    side = np.zeros((h, w), dtype=np.int64)
    for r, s in ((0, 1), (1, 1), (h - 1, 2), (h - 2, 2)):
        if 0 <= r < h:
            side[r, :] = s
    side[:, 0] = 1
    side[:, w - 1] = 2
    return side


def linedrawing(src, paper_rgb, pen_rgb, density):
    _, h, w = src.shape
    paper = paper_rgb[::-1]
    pen = pen_rgb[::-1]
    edge = edges(src, density)
    side = border_sides(h, w)
    avg = sum(paper) // 3
    out = np.zeros_like(src)
    for c in range(3):
        out[c] = np.where(edge, pen[c], paper[c])
        out[c][side == 1] = paper[c]
        out[c][side == 2] = paper[0]
    out[3] = np.where(edge, 255, src[3])
    out[3][side > 0] = avg
    return out


def clamp_byte(v):
    return np.clip(np.where(v > 255, 255, np.where(v < 0, 0, np.trunc(v))), 0, 255).astype(np.int64)


def pastel(src, paper_rgb, density, blend):
    paper = paper_rgb[::-1]
    b = blend * 0.00999
    edge = edges(src, density)
    out = np.zeros_like(src)
    for c in range(3):
        s = src[c].astype(np.float64)
        out[c] = np.where(edge, clamp_byte(b * s), clamp_byte(b * s + (1 - b) * paper[c]))
    out[3] = np.where(edge, 255, src[3])
    return out


def metallic(src, rgb, shine, complexity, offset, metal, picture):
    shine, complexity, offset, metal, picture = (x * 0.00999 for x in (shine, complexity, offset, metal, picture))
    colour = [v / 256 for v in rgb[::-1]]
    # The sheen of each channel sum, with the C library's sine (the one the effect uses).
    levels = []
    for total in range(766):
        brightness = total / 768
        angle = 6.283 * ((6 * complexity + 1) * brightness + offset)
        levels.append((brightness + 0.5 * (1 + shine * math.sin(angle))) * metal * 256)
    level = np.array(levels)[src[0] + src[1] + src[2]]
    out = np.zeros_like(src)
    for c in range(3):
        out[c] = np.clip(np.trunc(src[c] * picture + level * colour[c]), 0, 255)
    out[3] = src[3]
    return out


def colorbalance(src, rgb, boost, adjust):
    r, g, b = (float(v) for v in rgb)
    m = (b + g + r) / 3
    k = 2 ** (boost * 0.00999999 + 1) * 0.5
    out = np.zeros_like(src)
    for c, (ref, adj) in enumerate(((b, adjust[2]), (g, adjust[1]), (r, adjust[0]))):
        a = 1.5 ** (adj * 0.00999999 + 1) * 2 / 3
        ref = ref if ref != 0 else 1.0
        boosted = max(1.0, m + k * (ref - m))
        gain = int(max(0.0, m / (boosted / a) * 256))
        out[c] = np.minimum(255, (src[c] * gain) >> 8)
    out[3] = src[3]
    return out


def colorcycle(src, rate, offset, threshold, t):
    phase = int(t * (rate * 0.1) + offset * 0.959)
    phase = int(math.fmod(phase, 96))
    thr = int(threshold * 7.68)
    band, a = divmod(phase, 32)
    c = 32 - a
    s = src
    # The channel orders (blue, green, red) -> (green, red, blue) -> (red, blue, green).
    orders = [(1, 2, 0), (2, 0, 1), (0, 1, 2)]
    toward = orders[band]
    frm = [(0, 1, 2), (1, 2, 0), (2, 0, 1)][band]
    out = np.zeros_like(src)
    cycles = s[0] + s[1] + s[2] >= thr
    for j in range(3):
        mixed = s[toward[j]] * a // 32 + s[frm[j]] * c // 32
        out[j] = np.where(cycles, mixed, s[j])
    out[3] = s[3]
    return out


def main(argv):
    command, w, h, src_path, out_path = argv[1], int(argv[2]), int(argv[3]), argv[4], argv[5]
    args = [float(a) for a in argv[6:]]
    src = load(src_path, w, h)
    if command == 'linedrawing':
        out = linedrawing(src, [int(v) for v in args[0:3]], [int(v) for v in args[3:6]], args[6])
    elif command == 'pastel':
        out = pastel(src, [int(v) for v in args[0:3]], args[3], args[4])
    elif command == 'metallic':
        out = metallic(src, [int(v) for v in args[0:3]], *args[3:8])
    elif command == 'colorbalance':
        out = colorbalance(src, args[0:3], args[3], args[4:7])
    elif command == 'colorcycle':
        out = colorcycle(src, *args[0:4])
    else:
        sys.stderr.write(__doc__)
        return 2
    save(out, out_path)
    print('ok')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
