// Smoke: a grey haze of up to five drifting copies of one fractal noise grid, laid over
// the picture one field of rows at a time, the even rows half a frame ahead. Frames no
// taller than 127 or no wider than 170 pixels are left as they are. The grid comes from
// the generator seeded from Amount, so a frame depends only on the parameters, the size
// and the animation clock. Its scratch image (which then holds the grid) comes from the
// work block.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class SmokeEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kAmount = 0, kOpacity = 1, kDirection = 2 };

  SmokeEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

}  // namespace video::effects
