#include "video/effects/HslColor.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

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

[[gnu::always_inline]] inline __m128 Select(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

// HueToChannel in four lanes, with the same float operations on every value it keeps.
// The two ramps share one division: their dividends are chosen first.
[[gnu::always_inline]] inline __m128i HueToChannels(__m128 m1, __m128 m2, __m128 h) {
  const __m128 k0 = _mm_setzero_ps(), k60 = _mm_set1_ps(60.0f), k180 = _mm_set1_ps(180.0f);
  const __m128 k240 = _mm_set1_ps(240.0f), k255 = _mm_set1_ps(255.0f), k360 = _mm_set1_ps(360.0f);
  h = Select(_mm_cmpgt_ps(h, k360), _mm_sub_ps(h, k360), Select(_mm_cmplt_ps(h, k0), _mm_add_ps(h, k360), h));
  const __m128 d = _mm_sub_ps(m2, m1);
  const __m128 rising = _mm_cmplt_ps(h, k60);
  const __m128 ramp =
      _mm_add_ps(m1, _mm_div_ps(Select(rising, _mm_mul_ps(d, h), _mm_mul_ps(d, _mm_sub_ps(k240, h))), k60));
  const __m128 v =
      Select(rising, ramp, Select(_mm_cmplt_ps(h, k180), m2, Select(_mm_cmplt_ps(h, k240), ramp, m1)));
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(v, k255), k0), k255));
}

}  // namespace

void HslColor::ScaleLightness(const uint8_t* in, int inBytesPerPixel, uint8_t* out, int outBytesPerPixel, int count,
                              double factor) {
  const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), k60 = _mm_set1_ps(60.0f);
  const __m128 k120 = _mm_set1_ps(120.0f), k255 = _mm_set1_ps(255.0f), k360 = _mm_set1_ps(360.0f);
  const __m128d scale = _mm_set1_pd(factor);
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    __m128i pixels;  // four pixels as B, G, R, A
    if (inBytesPerPixel == 4) {
      pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + int64_t{x} * 4));
    } else {
      const uint8_t* p = in + int64_t{x} * 3;
      pixels = _mm_setr_epi32(p[0] | p[1] << 8 | p[2] << 16 | kOpaqueAlpha << 24,
                              p[3] | p[4] << 8 | p[5] << 16 | kOpaqueAlpha << 24,
                              p[6] | p[7] << 8 | p[8] << 16 | kOpaqueAlpha << 24,
                              p[9] | p[10] << 8 | p[11] << 16 | kOpaqueAlpha << 24);
    }
    const __m128 blue = _mm_cvtepi32_ps(_mm_and_si128(pixels, byteMask));
    const __m128 green = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 8), byteMask));
    const __m128 red = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 16), byteMask));
    const __m128 mx = _mm_max_ps(_mm_max_ps(red, green), blue);
    const __m128 mn = _mm_min_ps(_mm_min_ps(red, green), blue);
    const __m128 sum = _mm_add_ps(mx, mn);
    const __m128 lightness = _mm_mul_ps(sum, _mm_set1_ps(kLightnessFactor));
    const __m128 grey = _mm_cmpeq_ps(mx, mn);
    // Grey lanes divide by 1 instead of 0; their hue and saturation are not used.
    const __m128 delta = Select(grey, one, _mm_sub_ps(mx, mn));
    const __m128 saturation = _mm_div_ps(
        delta, Select(grey, one, Select(_mm_cmple_ps(lightness, half), sum, _mm_sub_ps(_mm_set1_ps(510.0f), sum))));
    // The hue takes two of (mx - channel) / delta, by which channel is the largest (the
    // last of red, green, blue that is): (first + offset - second) x 60.
    const __m128 greenLargest = _mm_cmpeq_ps(green, mx), blueLargest = _mm_cmpeq_ps(blue, mx);
    const __m128 fromRed = _mm_sub_ps(mx, red), fromGreen = _mm_sub_ps(mx, green), fromBlue = _mm_sub_ps(mx, blue);
    const __m128 first = _mm_div_ps(Select(blueLargest, fromGreen, Select(greenLargest, fromRed, fromBlue)), delta);
    const __m128 second = _mm_div_ps(Select(blueLargest, fromRed, Select(greenLargest, fromBlue, fromGreen)), delta);
    const __m128 offset =
        Select(blueLargest, _mm_set1_ps(4.0f), Select(greenLargest, _mm_set1_ps(2.0f), _mm_set1_ps(6.0f)));
    __m128 hue = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(first, offset), second), k60);
    hue = Select(_mm_cmpgt_ps(hue, k360), _mm_sub_ps(hue, k360), hue);

    // The new lightness: the float lightness times the double factor, rounded to a float.
    const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(lightness), scale));
    const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(lightness, lightness)), scale));
    const __m128 l = _mm_min_ps(_mm_movelh_ps(low, high), one);

    const __m128 m2 = Select(_mm_cmple_ps(l, half), _mm_mul_ps(_mm_add_ps(saturation, one), l),
                             _mm_sub_ps(_mm_add_ps(l, saturation), _mm_mul_ps(l, saturation)));
    const __m128 m1 = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), l), m2);
    const __m128i greyLevel = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(l, k255), _mm_setzero_ps()), k255));
    const __m128i greyMask = _mm_castps_si128(grey);
    auto pick = [&](__m128i colour) {
      return _mm_or_si128(_mm_and_si128(greyMask, greyLevel), _mm_andnot_si128(greyMask, colour));
    };
    const __m128i newRed = pick(HueToChannels(m1, m2, _mm_add_ps(hue, k120)));
    const __m128i newGreen = pick(HueToChannels(m1, m2, hue));
    const __m128i newBlue = pick(HueToChannels(m1, m2, _mm_sub_ps(hue, k120)));
    const __m128i result = _mm_or_si128(_mm_or_si128(newBlue, _mm_slli_epi32(newGreen, 8)),
                                        _mm_or_si128(_mm_slli_epi32(newRed, 16),
                                                     _mm_andnot_si128(_mm_set1_epi32(0x00FFFFFF), pixels)));
    if (outBytesPerPixel == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + int64_t{x} * 4), result);
    } else {
      alignas(16) uint8_t bytes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes), result);
      for (int i = 0; i < 4; ++i) std::copy_n(bytes + i * 4, 3, out + int64_t{x + i} * 3);
    }
  }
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
  double sum = 0.0;
  int y = 0;
  if (onTheGrid && bytesPerPixel == 4) {
    const __m128 factor = _mm_set1_ps(kLightnessFactor);
    for (; y < rows; ++y) {
      const double row = RowLightness(first + y * step, width, factor);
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
