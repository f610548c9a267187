#!/usr/bin/python3
"""Independent reference of the video box blur: scipy's running mean with edges repeated.

usage: box_blur_reference.py WIDTH HEIGHT R ROWS_IN.rgb COLUMNS_IN.rgb OUT.rgb

Each input is HEIGHT x WIDTH pixels of three bytes. OUT receives two pictures one after
the other: the floor of the mean of 2R + 1 pixels along each row of ROWS_IN, then the
same along each column of COLUMNS_IN (scipy.ndimage.uniform_filter1d, mode 'nearest').
"""
import sys

import numpy as np
from scipy.ndimage import uniform_filter1d


def main():
    width, height, r = (int(v) for v in sys.argv[1:4])
    rows_in, columns_in, out = sys.argv[4:7]

    def read(path):
        return np.fromfile(path, dtype=np.uint8).reshape(height, width, 3).astype(np.float64)

    size = 2 * r + 1
    rows = uniform_filter1d(read(rows_in), size=size, axis=1, mode="nearest")
    columns = uniform_filter1d(read(columns_in), size=size, axis=0, mode="nearest")
    # The running sums of doubles can land a hair below a whole mean.
    result = np.concatenate([np.floor(rows + 1e-7), np.floor(columns + 1e-7)])
    result.astype(np.uint8).tofile(out)


if __name__ == "__main__":
    main()
