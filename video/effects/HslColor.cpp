#include "video/effects/HslColor.h"

#include <algorithm>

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

}  // namespace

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
