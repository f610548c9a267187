// Snow: up to 25,001 six-pointed flakes falling over the picture with parallax (near
// flakes larger, wider spread, faster), drawn from pre-rendered sprites; frames wider
// than 640 pixels are drawn as two fields 1/60 s apart. Every flake comes from the
// generator seeded from its number, so a frame depends only on the parameters, the
// output size and the animation clock. Takes nothing from the work block.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class SnowEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };

  SnowEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

}  // namespace video::effects
