#include "video/effects/HslColor.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The vector lane helpers below are always inlined inside this file, so no call passes
// 256-bit vectors by the ABI the compiler warns about.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace video {
namespace {

uint8_t HueToChannel(float m1, float m2, float h) {
  if (h > 360.0f) {
    h -= 360.0f;
  } else if (h < 0.0f) {
    h += 360.0f;
  }
  float v = m1;
  if (h < 60.0f) {
    v = m1 + (m2 - m1) * h / 60.0f;
  } else if (h < 180.0f) {
    v = m2;
  } else if (h < 240.0f) {
    v = m1 + (m2 - m1) * (240.0f - h) / 60.0f;
  }
  return static_cast<uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f));
}

// Each lightness LightnessOf gives is a whole number of 2^-32: the smallest non-zero one,
// 1/510, lies in [2^-9, 2^-8), so a float's 24 bits put every one of them on that grid.
// Any sum of them up to 2^21 is then exact in a double (53 bits), whatever the order of
// the additions.
constexpr double kExactSum = 2097152.0;

bool LightnessOnTheGrid() {
  for (int s = 0; s <= 510; ++s) {
    const int red = std::min(s, 255);
    const double scaled =
        std::ldexp(static_cast<double>(HslColor::LightnessOf(uint8_t(red), uint8_t(s - red), uint8_t(s - red))), 32);
    if (scaled != std::trunc(scaled)) return false;
  }
  return true;
}

// The row's lightness sum, four pixels at a time, two double lanes per pair.
double RowLightness(const uint8_t* p, int width, __m128 factor) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
  int x = 0;
  for (; x + 4 <= width; x += 4, p += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i g = _mm_srli_epi32(pixels, 8), r = _mm_srli_epi32(pixels, 16);
    const __m128i mx = _mm_and_si128(_mm_max_epu8(_mm_max_epu8(pixels, g), r), byteMask);
    const __m128i mn = _mm_and_si128(_mm_min_epu8(_mm_min_epu8(pixels, g), r), byteMask);
    const __m128 lightness = _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(mx, mn)), factor);
    low = _mm_add_pd(low, _mm_cvtps_pd(lightness));
    high = _mm_add_pd(high, _mm_cvtps_pd(_mm_movehl_ps(lightness, lightness)));
  }
  alignas(16) double lanes[4];
  _mm_store_pd(lanes, low);
  _mm_store_pd(lanes + 2, high);
  double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; x < width; ++x, p += 4) sum += HslColor::LightnessOf(p[2], p[1], p[0]);
  return sum;
}

// RowLightness eight pixels at a time in 256-bit lanes: four double lanes per half. The
// sums are exact (see kExactSum), so the order of the additions does not matter.
[[gnu::target("avx2")]] double RowLightnessAvx2(const uint8_t* p, int width) {
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m256 factor = _mm256_set1_ps(HslColor::kLightnessFactor);
  __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
  int x = 0;
  for (; x + 8 <= width; x += 8, p += 32) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i g = _mm256_srli_epi32(pixels, 8), r = _mm256_srli_epi32(pixels, 16);
    const __m256i mx = _mm256_and_si256(_mm256_max_epu8(_mm256_max_epu8(pixels, g), r), byteMask);
    const __m256i mn = _mm256_and_si256(_mm256_min_epu8(_mm256_min_epu8(pixels, g), r), byteMask);
    const __m256 lightness = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(mx, mn)), factor);
    low = _mm256_add_pd(low, _mm256_cvtps_pd(_mm256_castps256_ps128(lightness)));
    high = _mm256_add_pd(high, _mm256_cvtps_pd(_mm256_extractf128_ps(lightness, 1)));
  }
  alignas(32) double lanes[8];
  _mm256_store_pd(lanes, low);
  _mm256_store_pd(lanes + 4, high);
  double sum = 0.0;
  for (const double lane : lanes) sum += lane;
  for (; x < width; ++x, p += 4) sum += HslColor::LightnessOf(p[2], p[1], p[0]);
  return sum;
}

// The colour model's steps over N pixels in vector lanes: the same float operations in the
// same order as the one-pixel model, so every lane ends with that model's bytes. Written
// once over the compiler's vector types; compiled for the baseline instruction set and,
// where the processor has it, for 256-bit AVX2 lanes, integer steps included (no fused
// multiply-add, which would round differently).
template <int N>
struct Lanes {
  typedef float F __attribute__((vector_size(N * 4)));
  typedef int32_t I __attribute__((vector_size(N * 4)));
  typedef uint32_t U __attribute__((vector_size(N * 4)));
  typedef double D __attribute__((vector_size(N * 8)));
};

// HueToChannel: the two ramps share one division, their dividends chosen first.
template <typename F>
[[gnu::always_inline]] inline F HueToChannel(F m1, F m2, F h) {
  h = h > 360.0f ? h - 360.0f : (h < 0.0f ? h + 360.0f : h);
  const F d = m2 - m1;
  const F ramp = m1 + (h < 60.0f ? d * h : d * (240.0f - h)) / 60.0f;
  const F v = h < 60.0f ? ramp : (h < 180.0f ? m2 : (h < 240.0f ? ramp : m1));
  const F t = v * 255.0f;
  return t < 0.0f ? F{} : (255.0f < t ? F{} + 255.0f : t);
}

template <int N>
[[gnu::always_inline]] inline void ScaleGroup(const uint8_t* in, int inBytesPerPixel, uint8_t* out,
                                              int outBytesPerPixel, double factor) {
  using F = typename Lanes<N>::F;
  using I = typename Lanes<N>::I;
  using U = typename Lanes<N>::U;
  using D = typename Lanes<N>::D;
  U pixels;  // B, G, R, A
  if (inBytesPerPixel == 4) {
    std::memcpy(&pixels, in, sizeof pixels);
  } else {
    for (int i = 0; i < N; ++i)
      pixels[i] = uint32_t{in[3 * i]} | uint32_t{in[3 * i + 1]} << 8 | uint32_t{in[3 * i + 2]} << 16 | 0xFF000000u;
  }
  const F blue = __builtin_convertvector(I(pixels & 0xFF), F);
  const F green = __builtin_convertvector(I(pixels >> 8 & 0xFF), F);
  const F red = __builtin_convertvector(I(pixels >> 16 & 0xFF), F);
  const F redGreenMax = red > green ? red : green, redGreenMin = red < green ? red : green;
  const F mx = redGreenMax > blue ? redGreenMax : blue;
  const F mn = redGreenMin < blue ? redGreenMin : blue;
  const F sum = mx + mn;
  const F lightness = sum * HslColor::kLightnessFactor;
  const I grey = mx == mn;
  // Grey lanes divide by 1 instead of 0; their hue and saturation are not used.
  const F delta = grey ? F{} + 1.0f : mx - mn;
  const F saturation = delta / (grey ? F{} + 1.0f : (lightness <= 0.5f ? sum : 510.0f - sum));
  // The hue takes two of (mx - channel) / delta, by which channel is the largest (the last
  // of red, green, blue that is): (first + offset - second) x 60.
  const I greenLargest = green == mx, blueLargest = blue == mx;
  const F fromRed = mx - red, fromGreen = mx - green, fromBlue = mx - blue;
  const F first = (blueLargest ? fromGreen : (greenLargest ? fromRed : fromBlue)) / delta;
  const F second = (blueLargest ? fromRed : (greenLargest ? fromBlue : fromGreen)) / delta;
  const F offset = blueLargest ? F{} + 4.0f : (greenLargest ? F{} + 2.0f : F{} + 6.0f);
  F hue = (first + offset - second) * 60.0f;
  hue = hue > 360.0f ? hue - 360.0f : hue;
  // The new lightness: the float lightness times the double factor, rounded to a float.
  F l = __builtin_convertvector(__builtin_convertvector(lightness, D) * factor, F);
  l = l > 1.0f ? F{} + 1.0f : l;
  const F m2 = l <= 0.5f ? (saturation + 1.0f) * l : l + saturation - l * saturation;
  const F m1 = 2.0f * l - m2;
  const F greyLevel = l * 255.0f;
  const F greyByte = greyLevel < 0.0f ? F{} : (255.0f < greyLevel ? F{} + 255.0f : greyLevel);
  const U newRed = U(__builtin_convertvector(grey ? greyByte : HueToChannel(m1, m2, hue + 120.0f), I));
  const U newGreen = U(__builtin_convertvector(grey ? greyByte : HueToChannel(m1, m2, hue), I));
  const U newBlue = U(__builtin_convertvector(grey ? greyByte : HueToChannel(m1, m2, hue - 120.0f), I));
  const U result = newBlue | newGreen << 8 | newRed << 16 | (pixels & 0xFF000000u);
  if (outBytesPerPixel == 4) {
    std::memcpy(out, &result, sizeof result);
  } else {
    for (int i = 0; i < N; ++i) {
      out[3 * i] = static_cast<uint8_t>(result[i]);
      out[3 * i + 1] = static_cast<uint8_t>(result[i] >> 8);
      out[3 * i + 2] = static_cast<uint8_t>(result[i] >> 16);
    }
  }
}

constexpr int kGroup = 8;

[[gnu::always_inline]] inline void ScaleGroupsInline(const uint8_t* in, int inBytesPerPixel, uint8_t* out,
                                                     int outBytesPerPixel, int groups, double factor) {
  for (int g = 0; g < groups; ++g)
    ScaleGroup<kGroup>(in + int64_t{g} * kGroup * inBytesPerPixel, inBytesPerPixel,
                       out + int64_t{g} * kGroup * outBytesPerPixel, outBytesPerPixel, factor);
}

void ScaleGroups(const uint8_t* in, int inBytesPerPixel, uint8_t* out, int outBytesPerPixel, int groups,
                 double factor) {
  ScaleGroupsInline(in, inBytesPerPixel, out, outBytesPerPixel, groups, factor);
}

[[gnu::target("avx2")]] void ScaleGroupsAvx(const uint8_t* in, int inBytesPerPixel, uint8_t* out,
                                           int outBytesPerPixel, int groups, double factor) {
  ScaleGroupsInline(in, inBytesPerPixel, out, outBytesPerPixel, groups, factor);
}

}  // namespace

void HslColor::ScaleLightness(const uint8_t* in, int inBytesPerPixel, uint8_t* out, int outBytesPerPixel, int count,
                              double factor) {
  static const bool avx = __builtin_cpu_supports("avx2");
  const int groups = count / kGroup;
  (avx ? ScaleGroupsAvx : ScaleGroups)(in, inBytesPerPixel, out, outBytesPerPixel, groups, factor);
  int x = groups * kGroup;
  HslColor colour;
  for (; x < count; ++x) {
    const uint8_t* s = in + int64_t{x} * inBytesPerPixel;
    uint8_t* o = out + int64_t{x} * outBytesPerPixel;
    colour.SetRgb(s[2], s[1], s[0]);
    float lightness = static_cast<float>(colour.GetLightness() * factor);
    if (lightness > 1.0f) lightness = 1.0f;
    colour.SetLightness(lightness);
    o[0] = colour.Blue();
    o[1] = colour.Green();
    o[2] = colour.Red();
    if (outBytesPerPixel == 4) o[3] = inBytesPerPixel == 4 ? s[3] : kOpaqueAlpha;
  }
}

double HslColor::SumLightness(const uint8_t* first, int64_t step, int rows, int width, int bytesPerPixel) {
  static const bool onTheGrid = LightnessOnTheGrid();
  static const bool avx2 = __builtin_cpu_supports("avx2");
  double sum = 0.0;
  int y = 0;
  if (onTheGrid && bytesPerPixel == 4) {
    const __m128 factor = _mm_set1_ps(kLightnessFactor);
    for (; y < rows; ++y) {
      const double row = avx2 ? RowLightnessAvx2(first + y * step, width) : RowLightness(first + y * step, width, factor);
      if (sum + row > kExactSum) break;  // this row's sums could round: from here one pixel at a time
      sum += row;
    }
  }
  for (; y < rows; ++y) {
    const uint8_t* p = first + y * step;
    for (int x = 0; x < width; ++x, p += bytesPerPixel) sum += LightnessOf(p[2], p[1], p[0]);
  }
  return sum;
}

void HslColor::UpdateHsl() {
  if (hslCurrent_) return;
  const int mx = std::max({red_, green_, blue_});
  const int mn = std::min({red_, green_, blue_});
  lightness_ = static_cast<float>(mx + mn) * kLightnessFactor;
  if (mx == mn) {
    saturation_ = 0.0f;
    hue_ = 0.0f;
  } else {
    const float delta = static_cast<float>(mx - mn);
    const float dr = static_cast<float>(mx - red_) / delta;
    const float dg = static_cast<float>(mx - green_) / delta;
    const float db = static_cast<float>(mx - blue_) / delta;
    saturation_ = lightness_ <= 0.5f ? delta / static_cast<float>(mx + mn) : delta / static_cast<float>(510 - (mx + mn));
    // Later matches replace earlier ones, as the colour model has it.
    if (red_ == mx) hue_ = (db + 6.0f - dg) * 60.0f;
    if (green_ == mx) hue_ = (dr + 2.0f - db) * 60.0f;
    if (blue_ == mx) hue_ = (dg + 4.0f - dr) * 60.0f;
    if (hue_ > 360.0f) hue_ -= 360.0f;
  }
  hslCurrent_ = true;
}

void HslColor::UpdateBytes() {
  if (bytesCurrent_) return;
  if (saturation_ == 0.0f) {
    red_ = green_ = blue_ = static_cast<uint8_t>(std::clamp(lightness_ * 255.0f, 0.0f, 255.0f));
  } else {
    const float m2 = lightness_ <= 0.5f ? (saturation_ + 1.0f) * lightness_
                                        : lightness_ + saturation_ - lightness_ * saturation_;
    const float m1 = 2.0f * lightness_ - m2;
    red_ = HueToChannel(m1, m2, hue_ + 120.0f);
    green_ = HueToChannel(m1, m2, hue_);
    blue_ = HueToChannel(m1, m2, hue_ - 120.0f);
  }
  bytesCurrent_ = true;
}

}  // namespace video
