// The field-aware bilinear sampler of the distortion effects: a filtered sample of an
// image at a fractional position that interpolates between two rows of the destination
// row's parity, two rows apart, so the two fields of interlaced video never mix.
// Integer weights in 1/256 steps that sum to 255 x 255, so a flat 255 samples as 253.
// Allocates nothing; reads outside the image repeat the edge pixel.
#pragma once

#include <algorithm>
#include <cstdint>

#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

// Positions beyond this many 1/256 steps are limited here: far outside any image, and
// far from the int32 limits the row and column arithmetic must not reach.
constexpr int32_t kSamplerPositionLimit = 1 << 30;

// trunc(v) toward zero, limited to +-kSamplerPositionLimit; NaN gives 0.
inline int32_t SamplerPosition(float v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<float>(kSamplerPositionLimit)) return kSamplerPositionLimit;
  if (v <= -static_cast<float>(kSamplerPositionLimit)) return -kSamplerPositionLimit;
  return static_cast<int32_t>(v);
}

// rowParity is the destination row's index modulo 2.
inline tqv::Pixel SampleBilinear(const tqv::ImageBuffer& image, float x, float y, int rowParity) {
  if (image.IsEmpty()) return 0;
  const int32_t px = SamplerPosition(x * 256.0f + 128.0f);
  const int32_t py = SamplerPosition(y * 256.0f + 128.0f);
  int32_t ry = py & ~0xFF;
  if ((ry >> 8) % 2 != rowParity % 2) ry -= 256;
  const uint32_t r = static_cast<uint32_t>(py - ry) >> 1;
  const int32_t column = px >> 8;
  const uint32_t u = static_cast<uint32_t>(px - (px & ~0xFF));
  const int32_t row = ry / 256;

  const int32_t right = image.Right();
  const int32_t bottom = image.Bottom();
  const int32_t c0 = std::clamp(column, 0, right);
  const int32_t c1 = std::clamp(column + 1, 0, right);
  const tqv::Pixel* top = image.Row(std::clamp(row, 0, bottom));
  const tqv::Pixel* below = image.Row(std::clamp(row + 2, 0, bottom));
  const tqv::Pixel p00 = top[c0], p01 = top[c1], p10 = below[c0], p11 = below[c1];

  const uint32_t w00 = (255 - r) * (255 - u), w01 = (255 - r) * u, w10 = r * (255 - u), w11 = r * u;
  tqv::Pixel result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t sum = w00 * ((p00 >> shift) & 0xFF) + w01 * ((p01 >> shift) & 0xFF) +
                         w10 * ((p10 >> shift) & 0xFF) + w11 * ((p11 >> shift) & 0xFF);
    result |= (sum >> 16) << shift;
  }
  return result;
}

}  // namespace video::effects
