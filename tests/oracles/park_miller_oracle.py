#!/usr/bin/python3
"""Outside oracle of the offline pass's random source, written from the generator's
definition: the Park-Miller minimal standard (16807, 2^31 - 1) in plain 64-bit arithmetic,
a 32-entry Bays-Durham shuffle and polar Box-Muller pairs rounded to single precision.

  uniform SEED COUNT    COUNT uniform values from SEED, then the seed left behind
  gaussian SEED COUNT   COUNT Gaussian values, the seed passed back each time
  plain SEED COUNT      the plain generator's COUNT-th value from SEED
  saturating            a start x > 0 whose first uniform value from -x is the largest one
"""
import math
import sys

import numpy as np

M = 2147483647
A = 16807
TABLE = 32
DIVISOR = 1 + (M - 1) // TABLE
LARGEST = 1.0 - 1.2e-7
SCALE = 1.0 / M  # multiplied, as the generator does


class Source:
    def __init__(self):
        self.table = [0] * TABLE
        self.last = 0
        self.spare = None

    def uniform(self, seed):
        if seed <= 0 or self.last == 0:
            seed = max(1, (-seed) % M)
            for j in range(TABLE + 7, -1, -1):
                seed = A * seed % M
                if j < TABLE:
                    self.table[j] = seed
            self.last = self.table[0]
        seed = A * seed % M
        j = self.last // DIVISOR
        self.last = self.table[j]
        self.table[j] = seed
        return min(self.last * SCALE, LARGEST), seed

    def gaussian(self, seed):
        if seed >= 0 and self.spare is not None:
            value, self.spare = self.spare, None
            return value, seed
        while True:
            u, seed = self.uniform(seed)
            a = np.float32(2.0 * u - 1.0)
            u, seed = self.uniform(seed)
            b = np.float32(2.0 * u - 1.0)
            s = np.float32(a * a + b * b)
            if 0.0 < s < 1.0:
                break
        f = np.float32(math.sqrt(-2.0 * math.log(float(s)) / float(s)))
        self.spare = np.float32(a * f)
        return np.float32(b * f), seed


def main():
    command = sys.argv[1]
    if command == "uniform":
        seed, count = int(sys.argv[2]), int(sys.argv[3])
        source = Source()
        for _ in range(count):
            value, seed = source.uniform(seed)
            print(repr(value))
        print(seed)
    elif command == "gaussian":
        seed, count = int(sys.argv[2]), int(sys.argv[3])
        source = Source()
        for _ in range(count):
            value, seed = source.gaussian(seed)
            print(repr(float(value)))
    elif command == "plain":
        seed, count = int(sys.argv[2]), int(sys.argv[3])
        for _ in range(count):
            seed = A * seed % M
        print(seed)
    elif command == "saturating":
        # The first value handed out is table[j] = the (40 - j)-th step from x, with j the top
        # five bits of the 40th step; walk back from each large value to its start.
        inverse = pow(A, M - 2, M)
        for v in range(M - 1, int(LARGEST * M), -1):
            for j in range(TABLE):
                x = v * pow(inverse, 40 - j, M) % M
                if pow(A, 40, M) * x % M // DIVISOR == j and x > 0:
                    print(x)
                    return
        sys.exit(1)
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
