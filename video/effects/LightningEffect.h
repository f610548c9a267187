// Lightning: a jagged bolt from the top edge down to a target point, struck around clip
// frame 10 with a coloured glow and a grey flash. The bolt's shape depends only on the
// parameters and the output size: the generator is seeded from them every frame.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class LightningEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kX = 0, kY = 1, kColor = 2, kRandomness = 3, kDuration = 4 };

  LightningEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

}  // namespace video::effects
