#include "video/effects/PlasmaGrid.h"

#include <algorithm>
#include <cmath>

#include "platform/crt/Random.h"

namespace video::effects {
namespace {
constexpr float kRandStep = 0.00006103702f;  // 2/32767: noise spans plus or minus the amplitude
constexpr float kQuarter = 0.25f;

// The generator's step, state x 214013 + 2531011 in 32 bits, as an affine map of the
// state, and its powers: so many draws ahead in one multiply and add.
struct RandJump {
  uint32_t multiply = 1, add = 0;

  static RandJump Steps(uint32_t count) {
    RandJump result, power{214013u, 2531011u};
    for (; count != 0; count >>= 1, power = power.After(power))
      if ((count & 1) != 0) result = power.After(result);
    return result;
  }
  // This map applied after `first`.
  RandJump After(RandJump first) const { return {multiply * first.multiply, multiply * first.add + add}; }
  uint32_t Apply(uint32_t state) const { return state * multiply + add; }
};
}  // namespace

PlasmaGrid::PlasmaGrid(float* values, int32_t power)
    : values_(values), size_(1 << power), mask_((1 << power) - 1) {
  std::fill_n(values_, int64_t{size_} * size_, 0.0f);
}

void PlasmaGrid::Generate(float roughness, int32_t span, int32_t seed) {
  roughness = std::clamp(roughness, 0.0f, 1.0f);
  // The generator as srand leaves it; each set of cells below takes its draws from here.
  uint32_t state = static_cast<uint32_t>(seed);
  values_[0] = 0.0f;
  float lowest = 0.0f, highest = 0.0f;
  float amplitude = 1.0f;
  const float factor = std::pow(2.0f, -roughness);
  for (int32_t d = size_; d > 1; d /= 2) {
    const int32_t h = d / 2;
    const int32_t n = size_ / d;  // cells of a set along each axis
    const float scale = amplitude * kRandStep;
    // One set of cells, the columns from x0 and the rows from y0, d apart: the draws go
    // to the cells column by column, down each column, so cell (i, j) takes draw i x n + j.
    // No cell of a set reads another cell of the same set, so the set is worked out row by
    // row, each row's draws n apart in the sequence.
    auto cells = [&](int32_t x0, int32_t y0, auto&& neighbours) {
      const RandJump next = RandJump::Steps(1);
      const RandJump acrossColumns = RandJump::Steps(static_cast<uint32_t>(n));
      RandJump down = next;
      for (int32_t j = 0; j < n; ++j, down = next.After(down)) {
        const int32_t y = y0 + j * d;
        const float* up = Row(y - h);
        const float* middle = Row(y);
        const float* below = Row(y + h);
        float* row = values_ + int64_t{y} * size_;
        uint32_t draw = down.Apply(state);
        for (int32_t i = 0; i < n; ++i, draw = acrossColumns.Apply(draw)) {
          const int32_t x = x0 + i * d;
          const float noise = amplitude - static_cast<float>((draw >> 16) & 32767u) * scale;
          const float value = noise + neighbours(up, middle, below, x) * kQuarter;
          row[x] = value;
          lowest = std::min(lowest, value);
          highest = std::max(highest, value);
        }
      }
      state = RandJump::Steps(static_cast<uint32_t>(n) * static_cast<uint32_t>(n)).Apply(state);
    };
    const int32_t m = mask_;
    // Diamond: the four corners h away.
    cells(h, h, [h, m](const float* up, const float*, const float* below, int32_t x) {
      return up[(x - h) & m] + below[(x - h) & m] + below[(x + h) & m] + up[(x + h) & m];
    });
    // Square, both sets: the four neighbours h away along the axes.
    auto square = [h, m](const float* up, const float* middle, const float* below, int32_t x) {
      return middle[(x - h) & m] + middle[(x + h) & m] + up[x & m] + below[x & m];
    };
    cells(0, h, square);
    cells(h, 0, square);
    amplitude *= factor;
  }
  minimum_ = lowest;
  maximum_ = highest;
  span_ = std::max(span, size_);
  // The generator ends where the draws one at a time would have left it.
  crt::srand(state);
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
