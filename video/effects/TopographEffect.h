// Topograph: the picture as a relief drawing, evenly spaced dark lines on a light sheet,
// each lifted where the picture above it is bright and lowered where it is dark, mixed
// with the picture by Opacity. Does not depend on time; takes one row of column sums
// from the work block.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class TopographEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kLineSpacing = 0, kAmplitude = 1, kOpacity = 2 };

  TopographEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

// Blends a vertical span of `length` rows from row y (fractional ends anti-aliased) in
// column x.
void DrawSpan(int32_t x, float y, float length, tqv::Pixel colour, tqv::ImageBuffer& image);

}  // namespace video::effects
