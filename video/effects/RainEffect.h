// Rain: 200 to 1,000 anti-aliased streaks falling at an angle, drawn as two fields, the
// even rows half a frame (1/60 s) after the odd rows. The generator is seeded with 0 for
// each field, so a frame depends only on the parameters, the input size and the time.
// Takes nothing from the work block.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class RainEffect final : public tqv::EffectBase {
 public:
  // All three are named "TQVRain Size"; the ids tell them apart.
  enum ParameterId { kAmount = 0, kAngle = 1, kOpacity = 2 };

  RainEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

// Draws a line on the rows of one field (row parity f), each step spreading the colour's
// alpha over the two pixels the line passes between.
void DrawFieldLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, tqv::Pixel colour, tqv::ImageBuffer& image,
                   int f);

}  // namespace video::effects
