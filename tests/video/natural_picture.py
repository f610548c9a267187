#!/usr/bin/python3
"""A photograph-like test picture for looking at video effects by eye.

Usage: natural_picture.py OUT.png [WIDTH HEIGHT]

Draws a scene with the things effects react to differently: a smooth sky gradient and a
sun, soft hills, a face (skin-tone blob with eyes, brows and mouth), a house with hard
straight edges and a window grid, coloured balls with shading, text-like strokes, and a
little grain. Written as an 8-bit RGBA PNG (opaque), the form `video-host render --input`
reads; only numpy and the standard library are used.
"""
import struct
import sys
import zlib

import numpy as np


def write_png(path, rgba):
    """Writes an h x w x 4 uint8 array as a PNG: IHDR, one IDAT, IEND; filter 0 rows."""
    h, w, _ = rgba.shape
    raw = b''.join(b'\x00' + rgba[y].tobytes() for y in range(h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def scene(w, h, seed=7):
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)
    u, v = xs / w, ys / h
    img = np.zeros((h, w, 3))

    # Sky: deep blue at the top to a warm haze at the horizon.
    top, horizon = np.array([40, 80, 170]), np.array([240, 200, 160])
    t = np.clip(v / 0.6, 0, 1)[..., None]
    img[:] = top * (1 - t) + horizon * t

    # Sun with a soft glow.
    d = np.hypot(u - 0.8, (v - 0.18) * h / w)
    glow = np.exp(-(d / 0.08) ** 2)[..., None]
    img = img * (1 - glow) + np.array([255, 240, 200]) * glow
    img[d < 0.04] = [255, 250, 225]

    # Two rolling hills, shaded from their crest down.
    for base, amp, freq, phase, colour in ((0.62, 0.06, 2.1, 0.3, (70, 130, 60)),
                                           (0.72, 0.05, 3.3, 1.7, (50, 100, 40))):
        crest = base - amp * np.sin(2 * np.pi * freq * u + phase)
        inside = v > crest
        shade = np.clip(1.0 - (v - crest) * 1.5, 0.55, 1.0)[..., None]
        img = np.where(inside[..., None], np.array(colour) * shade, img)

    # House: hard edges, a roof, a door and a grid of windows.
    x0, x1, y0, y1 = int(0.08 * w), int(0.36 * w), int(0.45 * h), int(0.85 * h)
    img[y0:y1, x0:x1] = [200, 190, 170]
    for y in range(int(0.30 * h), y0):
        half = (y - 0.30 * h) / (0.15 * h) * (x1 - x0) / 2 + 4
        mid = (x0 + x1) / 2
        img[y, int(mid - half):int(mid + half)] = [150, 40, 30]
    img[int(0.65 * h):y1, int(0.19 * w):int(0.25 * w)] = [90, 55, 30]
    for wx in (0.11, 0.28):
        for wy in (0.50, 0.60):
            a, b = int(wx * w), int(wy * h)
            img[b:b + int(0.07 * h), a:a + int(0.05 * w)] = [120, 170, 220]
            img[b + int(0.035 * h), a:a + int(0.05 * w)] = [60, 40, 30]
            img[b:b + int(0.07 * h), a + int(0.025 * w)] = [60, 40, 30]

    # Face: skin-tone blob, darker rim, eyes with whites and pupils, brows, a mouth.
    cx, cy, rx, ry = 0.58, 0.55, 0.09, 0.2
    e = ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2
    face = e < 1
    skin = np.array([225, 175, 140]) * np.clip(1.08 - 0.25 * e, 0.75, 1.05)[..., None]
    img = np.where(face[..., None], skin, img)
    for ex in (cx - 0.035, cx + 0.035):
        de = ((u - ex) / 0.02) ** 2 + ((v - (cy - 0.05)) / 0.025) ** 2
        img[de < 1] = [245, 245, 240]
        img[((u - ex) / 0.008) ** 2 + ((v - (cy - 0.05)) / 0.012) ** 2 < 1] = [40, 60, 90]
        brow = (np.abs(v - (cy - 0.1) + 2 * (u - ex) ** 2 * 10) < 0.008) & (np.abs(u - ex) < 0.025)
        img[brow] = [70, 45, 30]
    mouth = (np.abs(v - (cy + 0.11) + 12 * (u - cx) ** 2) < 0.01) & (np.abs(u - cx) < 0.04)
    img[mouth] = [170, 60, 70]
    hair = (e < 1.25) & (e > 0.85) & (v < cy - 0.05)
    img[hair] = [60, 35, 20]

    # Shaded balls of colour in the foreground.
    for bx, by, r, colour in ((0.78, 0.80, 0.06, (220, 40, 40)), (0.88, 0.84, 0.045, (40, 90, 220)),
                              (0.70, 0.88, 0.035, (240, 200, 40))):
        d2 = ((u - bx) ** 2 + ((v - by) * h / w) ** 2) / r ** 2
        light = np.clip(1.1 - 0.6 * (((u - bx + 0.3 * r) ** 2 + ((v - by + 0.3 * r) * h / w) ** 2) / r ** 2), 0.3, 1.2)
        img = np.where((d2 < 1)[..., None], np.clip(np.array(colour) * light[..., None], 0, 255), img)

    # Text-like strokes on a light sign: short bars, arcs and dots in rows.
    sx0, sy0, sx1, sy1 = int(0.40 * w), int(0.05 * h), int(0.70 * w), int(0.22 * h)
    img[sy0:sy1, sx0:sx1] = [245, 240, 225]
    rng = np.random.default_rng(seed)
    for row in range(3):
        y = sy0 + 6 + row * (sy1 - sy0 - 8) // 3
        x = sx0 + 5
        while x < sx1 - 10:
            kind = rng.integers(0, 3)
            if kind == 0:
                img[y:y + 8, x:x + 2] = [20, 20, 30]
            elif kind == 1:
                img[y + 3:y + 5, x:x + 6] = [20, 20, 30]
                img[y:y + 8, x + 2:x + 4] = [20, 20, 30]
            else:
                img[y + 6:y + 8, x:x + 2] = [20, 20, 30]
            x += 4 + 4 * (kind == 1) + (6 if rng.random() < 0.2 else 0)

    # Grain, as a camera gives.
    img += rng.normal(0, 3, img.shape)
    rgba = np.empty((h, w, 4), dtype=np.uint8)
    rgba[..., :3] = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    rgba[..., 3] = 255
    return rgba


def main(argv):
    if len(argv) not in (2, 4):
        sys.stderr.write(__doc__)
        return 2
    w, h = (int(argv[2]), int(argv[3])) if len(argv) == 4 else (480, 320)
    write_png(argv[1], scene(w, h))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
