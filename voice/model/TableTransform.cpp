/*
 * Transforms real data by treating n samples as n / 2 complex values, which halves the work.
 * Forward, RealTransform runs ComplexTransform first and then separates the mixed spectrum;
 * inverse, it mixes the spectrum again and runs ComplexTransform last. Both look up their factors
 * by size index in the tables passed in, normally the shared ones, and overwrite the caller's
 * array.
 */
#include "voice/model/TableTransform.h"

#include <cmath>
#include <numbers>
#include <utility>

const TwiddleTables& SharedTwiddleTables() {
  // A function-local static is built once, and threads arriving during the build wait for it.
  // Index 0 stays empty, since size 1 uses no factors.
  static const TwiddleTables tables = [] {
    TwiddleTables t;
    for (int32_t j = 1; j < TwiddleTables::kSizeIndices; ++j) {
      const int32_t size = 1 << j;
      t.cosines[j].resize(static_cast<size_t>(size / 2));
      t.sines[j].resize(static_cast<size_t>(size / 2));
      for (int32_t k = 0; k < size / 2; ++k) {
        // Each angle is computed afresh in double, so no rounding error builds up along a table.
        const double angle = 2.0 * std::numbers::pi * k / size;
        t.cosines[j][static_cast<size_t>(k)] = static_cast<float>(std::cos(angle));
        t.sines[j][static_cast<size_t>(k)] = static_cast<float>(std::sin(angle));
      }
    }
    return t;
  }();
  return tables;
}

// Rounds down for other sizes, so 6 gives 2, and stops at the last table index, 17.
int32_t TransformSizeIndex(int32_t n) {
  int32_t j = 0;
  while (j + 1 < TwiddleTables::kSizeIndices && (1 << (j + 1)) <= n) ++j;
  return j;
}

// The size is not checked against the tables here, so n must not exceed kLargestSize.
void ComplexTransform(const TwiddleTables& tables, float* data, int32_t n, int32_t direction) {
  if (n < 2) return;
  // Bit-reversal permutation of the complex values.
  for (int32_t i = 0, j = 0; i < n; ++i) {
    // Swapping only when j > i handles each pair once; a second swap would undo the first.
    if (j > i) {
      std::swap(data[2 * i], data[2 * j]);
      std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
    // Adds one to j with the carry running from the top bit down: for n = 8, j takes 0, 4, 2, 6,
    // 1, 5, 3, 7.
    int32_t bit = n >> 1;
    for (; bit > 0 && (j & bit) != 0; bit >>= 1) j ^= bit;
    j |= bit;
  }
  // Butterflies of length 2 need no multiplication.
  for (int32_t i = 0; i < n; i += 2) {
    const float re = data[2 * i + 2];
    const float im = data[2 * i + 3];
    data[2 * i + 2] = data[2 * i] - re;
    data[2 * i + 3] = data[2 * i + 1] - im;
    data[2 * i] += re;
    data[2 * i + 1] += im;
  }
  const float sign = direction == 1 ? -1.0f : 1.0f;
  // j rises with length so that the tables always match the butterfly size, length = 2^j.
  for (int32_t length = 4, j = 2; length <= n; length <<= 1, ++j) {
    const float* c = tables.cosines[j].data();
    const float* s = tables.sines[j].data();
    const int32_t half = length / 2;
    for (int32_t start = 0; start < n; start += length) {
      for (int32_t k = 0; k < half; ++k) {
        const float wr = c[k];
        const float wi = sign * s[k];
        float* a = data + 2 * (start + k);
        float* b = data + 2 * (start + k + half);
        // Both parts of the product are taken before b is overwritten.
        const float tr = wr * b[0] - wi * b[1];
        const float ti = wr * b[1] + wi * b[0];
        b[0] = a[0] - tr;
        b[1] = a[1] - ti;
        a[0] += tr;
        a[1] += ti;
      }
    }
  }
}

void RealTransform(const TwiddleTables& tables, float* data, int32_t n, int32_t direction) {
  if (n < 2 || n > TwiddleTables::kLargestSize) return;
  const int32_t m = n / 2;
  const int32_t j = TransformSizeIndex(n);
  const float* c = tables.cosines[j].data();
  const float* s = tables.sines[j].data();
  const bool forward = direction == 1;
  // The split step between the half-length complex spectrum Z and the real spectrum X:
  // X[k] = c1 (Z[k] + conj Z[m-k]) + W^k * c2 i (Z[k] - conj Z[m-k]), W = exp(-2 pi i / n),
  // with c1 = 0.5 and c2 = -0.5 forward; +0.5 and the conjugate twiddles inverse.
  const float c1 = 0.5f;
  const float c2 = forward ? -0.5f : 0.5f;
  if (forward) ComplexTransform(tables, data, m, 1);
  // Bins k and m - k each need both old values, so they are read and written as a pair. For n = 8,
  // k = 1 pairs with 3, and k = 2 with itself, where both writes agree.
  for (int32_t k = 1; k <= m / 2; ++k) {
    const int32_t l = m - k;
    const float ar = data[2 * k];
    const float ai = data[2 * k + 1];
    const float br = data[2 * l];
    const float bi = data[2 * l + 1];
    // h1 = c1 (A + conj B), h2 = c2 i (A - conj B).
    const float h1r = c1 * (ar + br);
    const float h1i = c1 * (ai - bi);
    const float h2r = -c2 * (ai + bi);
    const float h2i = c2 * (ar - br);
    const float wr = c[k];
    const float wi = forward ? -s[k] : s[k];
    const float tr = wr * h2r - wi * h2i;
    const float ti = wr * h2i + wi * h2r;
    data[2 * k] = h1r + tr;
    data[2 * k + 1] = h1i + ti;
    data[2 * l] = h1r - tr;
    data[2 * l + 1] = -(h1i - ti);
  }
  // Bin 0 of Z holds the sum of the even samples and the sum of the odd ones. Samples 3, 1 give 4,
  // 2 forward, and the inverse returns 3, 1.
  const float z0 = data[0];
  const float z1 = data[1];
  if (forward) {
    data[0] = z0 + z1;
    data[1] = z0 - z1;
  } else {
    data[0] = c1 * (z0 + z1);
    data[1] = c1 * (z0 - z1);
    ComplexTransform(tables, data, m, -1);
  }
}
