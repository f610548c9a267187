#include "video/effects/PlasmaGrid.h"

#include <algorithm>
#include <cmath>

#include "platform/crt/Random.h"

namespace video::effects {
namespace {
constexpr float kRandStep = 0.00006103702f;  // 2/32767: noise spans plus or minus the amplitude
constexpr float kQuarter = 0.25f;
}  // namespace

PlasmaGrid::PlasmaGrid(float* values, int32_t power)
    : values_(values), size_(1 << power), mask_((1 << power) - 1) {
  std::fill_n(values_, int64_t{size_} * size_, 0.0f);
}

void PlasmaGrid::Set(int32_t x, int32_t y, float value) {
  values_[(x & mask_) + (y & mask_) * size_] = value;
  minimum_ = std::min(minimum_, value);
  maximum_ = std::max(maximum_, value);
}

void PlasmaGrid::Generate(float roughness, int32_t span, int32_t seed) {
  roughness = std::clamp(roughness, 0.0f, 1.0f);
  crt::srand(static_cast<unsigned>(seed));
  values_[0] = 0.0f;
  minimum_ = maximum_ = 0.0f;
  float amplitude = 1.0f;
  const float factor = std::pow(2.0f, -roughness);
  for (int32_t d = size_; d > 1; d /= 2) {
    const int32_t h = d / 2;
    const float scale = amplitude * kRandStep;
    auto noise = [&] { return amplitude - static_cast<float>(crt::rand()) * scale; };
    for (int32_t x = h; x < size_; x += d)
      for (int32_t y = h; y < size_; y += d) {
        const float n = noise();
        Set(x, y, n + (At(x - h, y - h) + At(x - h, y + h) + At(x + h, y + h) + At(x + h, y - h)) * kQuarter);
      }
    auto square = [&](int32_t x, int32_t y) {
      const float n = noise();
      Set(x, y, n + (At(x - h, y) + At(x + h, y) + At(x, y - h) + At(x, y + h)) * kQuarter);
    };
    for (int32_t x = 0; x < size_; x += d)
      for (int32_t y = h; y < size_; y += d) square(x, y);
    for (int32_t x = h; x < size_; x += d)
      for (int32_t y = 0; y < size_; y += d) square(x, y);
    amplitude *= factor;
  }
  span_ = std::max(span, size_);
}

void PlasmaGrid::Normalize() {
  const float range = maximum_ - minimum_;
  if (range == 0.0f) return;
  const float inverse = 1.0f / range;
  const int64_t n = int64_t{size_} * size_;
  for (int64_t i = 0; i < n; ++i) values_[i] = (values_[i] - minimum_) * inverse;
  minimum_ = 0.0f;
  maximum_ = 1.0f;
}

}  // namespace video::effects
