/*
 * Transforms N real samples in place by treating them as N/2 complex points, even samples as real
 * parts and odd ones as imaginary. The forward path runs the complex transform first and then
 * splits its result into the real signal's spectrum; the inverse merges the pairs back first and
 * transforms last. Both walk the same twiddle recurrence, kept in double and rounded to float only
 * where it is applied.
 */
#include "audio/framework/RealFft.h"

#include <cmath>
#include <utility>

AUDIO_GENERATION_BEGIN

namespace {

double Pi() {
  static const double pi = 4.0 * std::atan(1.0);
  return pi;
}

// One step of the twiddle recurrence w <- w + w * (cos(theta) - 1, sin(theta)).
struct Twiddle {
  explicit Twiddle(double theta) {
    const double half = std::sin(0.5 * theta);
    // cos(theta) - 1 written as -2 sin^2(theta / 2): subtracting 1 from a cosine close to 1 would
    // lose most digits at small angles.
    stepR = -2.0 * half * half;
    stepI = std::sin(theta);
  }
  void Advance() {
    // The old real part is saved because the imaginary update still needs it.
    const double t = wr;
    wr += wr * stepR - wi * stepI;
    wi += wi * stepR + t * stepI;
  }
  double wr = 1.0, wi = 0.0;
  double stepR, stepI;
};

}  // namespace

void ComplexFft(float* data, int m, int sign, float scale) {
  // Bit-reversal reordering: j counts upward with its carry running from the top bit down. With m
  // = 8, i = 3 meets j = 6 and the two points swap; i < j keeps the later visit at i = 6 from
  // swapping them back.
  for (int i = 1, j = 0; i < m; ++i) {
    int bit = m >> 1;
    while (j & bit) {
      j ^= bit;
      bit >>= 1;
    }
    j ^= bit;
    if (i < j) {
      std::swap(data[2 * i], data[2 * j]);
      std::swap(data[2 * i + 1], data[2 * j + 1]);
    }
  }
  for (int len = 2; len <= m; len <<= 1) {
    const int half = len >> 1;
    Twiddle w(sign * 2.0 * Pi() / len);
    // The twiddle loop is the outer one, so each factor is computed once and serves every block of
    // this length.
    for (int k = 0; k < half; ++k) {
      const float wr = static_cast<float>(w.wr), wi = static_cast<float>(w.wi);
      for (int i = k; i < m; i += len) {
        const int j = i + half;
        const float tr = wr * data[2 * j] - wi * data[2 * j + 1];
        const float ti = wr * data[2 * j + 1] + wi * data[2 * j];
        data[2 * j] = data[2 * i] - tr;
        data[2 * j + 1] = data[2 * i + 1] - ti;
        data[2 * i] += tr;
        data[2 * i + 1] += ti;
      }
      w.Advance();
    }
  }
  if (scale != 1.0f)
    for (int i = 0; i < 2 * m; ++i) data[i] *= scale;
}

void RealFftForward(float* data, int n) {
  const int m = n / 2;
  // The even and odd samples as one complex sequence, transformed and scaled by 1/N.
  ComplexFft(data, m, -1, 1.0f / static_cast<float>(n));
  const float r0 = data[0], i0 = data[1];
  data[0] = r0 + i0;  // DC
  data[1] = r0 - i0;  // Nyquist
  Twiddle w(-2.0 * Pi() / n);
  // Bins k and m - k are mixed from the same two inputs, so both are read before either is
  // written. At k = m / 2 they are one pair, and the two writes agree apart from rounding.
  for (int k = 1; k <= m / 2; ++k) {
    w.Advance();
    const int a = 2 * k, b = 2 * (m - k);
    const float er = 0.5f * (data[a] + data[b]), ei = 0.5f * (data[a + 1] - data[b + 1]);
    const float odr = 0.5f * (data[a + 1] + data[b + 1]), odi = -0.5f * (data[a] - data[b]);
    const float wr = static_cast<float>(w.wr), wi = static_cast<float>(w.wi);
    const float tr = wr * odr - wi * odi, ti = wr * odi + wi * odr;
    data[a] = er + tr;
    data[a + 1] = ei + ti;
    // The mirrored bin is the conjugate of even minus turned odd, hence the flipped sign on ei.
    data[b] = er - tr;
    data[b + 1] = -ei + ti;
  }
}

void RealFftInverse(float* data, int n) {
  const int m = n / 2;
  const float dc = data[0], nyquist = data[1];
  data[0] = 0.5f * (dc + nyquist);
  data[1] = 0.5f * (dc - nyquist);
  Twiddle w(-2.0 * Pi() / n);
  for (int k = 1; k <= m / 2; ++k) {
    w.Advance();
    const int a = 2 * k, b = 2 * (m - k);
    const float er = 0.5f * (data[a] + data[b]), ei = 0.5f * (data[a + 1] - data[b + 1]);
    const float dr = 0.5f * (data[a] - data[b]), di = 0.5f * (data[a + 1] + data[b + 1]);
    const float wr = static_cast<float>(w.wr), wi = static_cast<float>(w.wi);
    // The odd part: the difference turned back by the conjugate twiddle.
    const float odr = dr * wr + di * wi, odi = di * wr - dr * wi;
    data[a] = er - odi;
    data[a + 1] = ei + odr;
    data[b] = er + odi;
    data[b + 1] = -ei + odr;
  }
  // Forward and backward complex passes together multiply by m = N/2 and the forward scale divides
  // by N, so 2 restores the level: for N = 512, 256 / 512 * 2 = 1.
  ComplexFft(data, m, +1, 2.0f);
}

AUDIO_GENERATION_END
