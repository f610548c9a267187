#include "video/effects/HslColor.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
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

// Each lightness LightnessOf gives, by mx + mn, as a whole number of 2^-32: the smallest
// non-zero one, 1/510, lies in [2^-9, 2^-8), so a float's 24 bits put every one of them on
// that grid. A sum of them up to 2^21 is then exact in a double (53 bits).
struct LightnessUnits {
  std::array<uint64_t, 511> units{};
  bool whole = true;

  LightnessUnits() {
    for (int s = 0; s <= 510; ++s) {
      const int red = std::min(s, 255);
      const double scaled = std::ldexp(static_cast<double>(HslColor::LightnessOf(uint8_t(red), uint8_t(s - red),
                                                                                 uint8_t(s - red))),
                                       32);
      units[s] = static_cast<uint64_t>(scaled);
      whole = whole && static_cast<double>(units[s]) == scaled;
    }
  }
};
constexpr uint64_t kExactUnits = uint64_t{1} << 53;

int MaxPlusMin(const uint8_t* p) {
  return std::max({p[0], p[1], p[2]}) + std::min({p[0], p[1], p[2]});
}

__m128 Select(__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no)); }

// HueToChannel in four lanes, with the same float operations in the same order.
__m128i HueToChannels(__m128 m1, __m128 m2, __m128 h) {
  const __m128 k0 = _mm_setzero_ps(), k60 = _mm_set1_ps(60.0f), k180 = _mm_set1_ps(180.0f);
  const __m128 k240 = _mm_set1_ps(240.0f), k255 = _mm_set1_ps(255.0f), k360 = _mm_set1_ps(360.0f);
  h = Select(_mm_cmpgt_ps(h, k360), _mm_sub_ps(h, k360), Select(_mm_cmplt_ps(h, k0), _mm_add_ps(h, k360), h));
  const __m128 d = _mm_sub_ps(m2, m1);
  const __m128 up = _mm_add_ps(m1, _mm_div_ps(_mm_mul_ps(d, h), k60));
  const __m128 down = _mm_add_ps(m1, _mm_div_ps(_mm_mul_ps(d, _mm_sub_ps(k240, h)), k60));
  const __m128 v = Select(_mm_cmplt_ps(h, k60), up,
                          Select(_mm_cmplt_ps(h, k180), m2, Select(_mm_cmplt_ps(h, k240), down, m1)));
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(v, k255), k0), k255));
}

}  // namespace

void HslColor::ScaleLightness(const uint8_t* in, int inBytesPerPixel, uint8_t* out, int outBytesPerPixel, int count,
                              double factor) {
  const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), k60 = _mm_set1_ps(60.0f);
  const __m128 k120 = _mm_set1_ps(120.0f), k255 = _mm_set1_ps(255.0f), k360 = _mm_set1_ps(360.0f);
  const __m128d scale = _mm_set1_pd(factor);
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    alignas(16) float r[4], g[4], b[4];
    for (int i = 0; i < 4; ++i) {
      const uint8_t* p = in + int64_t{x + i} * inBytesPerPixel;
      b[i] = p[0];
      g[i] = p[1];
      r[i] = p[2];
    }
    const __m128 red = _mm_load_ps(r), green = _mm_load_ps(g), blue = _mm_load_ps(b);
    const __m128 mx = _mm_max_ps(_mm_max_ps(red, green), blue);
    const __m128 mn = _mm_min_ps(_mm_min_ps(red, green), blue);
    const __m128 sum = _mm_add_ps(mx, mn);
    const __m128 lightness = _mm_mul_ps(sum, _mm_set1_ps(kLightnessFactor));
    const __m128 grey = _mm_cmpeq_ps(mx, mn);
    // Grey lanes divide by 1 instead of 0; their hue and saturation are not used.
    const __m128 delta = Select(grey, one, _mm_sub_ps(mx, mn));
    const __m128 dr = _mm_div_ps(_mm_sub_ps(mx, red), delta);
    const __m128 dg = _mm_div_ps(_mm_sub_ps(mx, green), delta);
    const __m128 db = _mm_div_ps(_mm_sub_ps(mx, blue), delta);
    const __m128 below = Select(grey, one, sum);
    const __m128 above = Select(grey, one, _mm_sub_ps(_mm_set1_ps(510.0f), sum));
    const __m128 saturation =
        Select(_mm_cmple_ps(lightness, half), _mm_div_ps(delta, below), _mm_div_ps(delta, above));
    __m128 hue = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(db, _mm_set1_ps(6.0f)), dg), k60);
    hue = Select(_mm_cmpeq_ps(green, mx), _mm_mul_ps(_mm_sub_ps(_mm_add_ps(dr, _mm_set1_ps(2.0f)), db), k60), hue);
    hue = Select(_mm_cmpeq_ps(blue, mx), _mm_mul_ps(_mm_sub_ps(_mm_add_ps(dg, _mm_set1_ps(4.0f)), dr), k60), hue);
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
    alignas(16) int32_t newRed[4], newGreen[4], newBlue[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(newRed), pick(HueToChannels(m1, m2, _mm_add_ps(hue, k120))));
    _mm_store_si128(reinterpret_cast<__m128i*>(newGreen), pick(HueToChannels(m1, m2, hue)));
    _mm_store_si128(reinterpret_cast<__m128i*>(newBlue), pick(HueToChannels(m1, m2, _mm_sub_ps(hue, k120))));
    for (int i = 0; i < 4; ++i) {
      const uint8_t* s = in + int64_t{x + i} * inBytesPerPixel;
      uint8_t* o = out + int64_t{x + i} * outBytesPerPixel;
      o[0] = static_cast<uint8_t>(newBlue[i]);
      o[1] = static_cast<uint8_t>(newGreen[i]);
      o[2] = static_cast<uint8_t>(newRed[i]);
      if (outBytesPerPixel == 4) o[3] = inBytesPerPixel == 4 ? s[3] : kOpaqueAlpha;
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
  static const LightnessUnits table;
  uint64_t units = 0;
  int y = 0;
  if (table.whole) {
    for (; y < rows; ++y) {
      const uint8_t* p = first + y * step;
      uint64_t row = 0;
      for (int x = 0; x < width; ++x, p += bytesPerPixel) row += table.units[MaxPlusMin(p)];
      if (units + row > kExactUnits) break;  // this row would round: from here one pixel at a time
      units += row;
    }
  }
  double sum = std::ldexp(static_cast<double>(units), -32);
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
