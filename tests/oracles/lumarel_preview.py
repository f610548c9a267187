#!/usr/bin/python3
"""Expected preview rows of the Lumarel settings dialog, worked out with numpy.

usage: lumarel_preview.py CASE...
  CASE is "FRAME,WIDTH,HEIGHT,STRIDE,BITS,BOTTOMUP,FIRSTROW,ROWS,COLUMNS,BUFFERSTRIDE,BUFFERROWS"
  FRAME is a file of the frame's stored bytes (HEIGHT rows STRIDE bytes apart, as the
  frame keeps them); the expected buffer is written to FRAME.expected.

The preview decimates by dx = max(1, (WIDTH + 144) // 288) and dy = max(1, (HEIGHT + 110)
// 220). Its row k is stored row k * dy of a top-down frame and stored row
(HEIGHT // dy - 1 - k) * dy of a bottom-up one; of that row it takes every dx-th pixel.
Rows FIRSTROW .. FIRSTROW + ROWS - 1 go to the buffer BUFFERSTRIDE bytes apart; with dx = 1
the first min(WIDTH * bytes, BUFFERSTRIDE) bytes of the stored row, else COLUMNS pixels.
Bytes the copy does not write keep the stand-in's fill, 0xCD.
"""
import sys

import numpy as np

UNWRITTEN = 0xCD


def expected(frame, width, height, stride, bits, bottom_up, first_row, rows, columns, buffer_stride, buffer_rows):
    bpp = bits // 8
    stored = np.fromfile(frame, dtype=np.uint8).reshape(height, stride)
    pixels = stored[:, : width * bpp].reshape(height, width, bpp)
    dx = max(1, (width + 144) // 288)
    dy = max(1, (height + 110) // 220)
    sampled = pixels[::dy][: height // dy]  # stored rows 0, dy, 2dy, ...
    if bottom_up:
        sampled = sampled[::-1]  # preview row 0 is the last sampled stored row
    out = np.full((max(buffer_rows, rows), buffer_stride), UNWRITTEN, dtype=np.uint8)
    for k in range(rows):
        row = sampled[first_row + k]
        if dx == 1:
            n = min(width * bpp, buffer_stride)
            out[k, :n] = row.reshape(-1)[:n]
        else:
            out[k, : columns * bpp] = row[::dx][:columns].reshape(-1)
    return out


def main(cases):
    for case in cases:
        fields = case.split(",")
        frame = fields[0]
        numbers = [int(v) for v in fields[1:]]
        expected(frame, *numbers).tofile(frame + ".expected")


if __name__ == "__main__":
    main(sys.argv[1:])
