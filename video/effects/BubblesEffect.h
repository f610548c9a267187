// Bubbles: rising transparent bubbles, each an elliptical lens refracting the picture
// behind it. Frames up to 720 pixels wide are drawn at twice the size and halved again;
// exactly 720 wide as two fields 1/60 s apart. Every bubble comes from the generator
// seeded from its number, so a frame depends only on the parameters, the output size,
// the pixel aspect and the time. Its doubled picture and refraction scratch come from
// the work block.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class BubblesEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };

  BubblesEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

}  // namespace video::effects
