// Flame: fire rising from the bottom of the picture. A heat map of swaying tongues (four
// layers, each seeded with its number) is cooled with height, blurred along the rows and
// laid over the picture as fire colours. A frame depends only on the parameters, the
// output size and the clip's frame counter. The heat map and its tables come from the
// work block.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class FlameEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSpeed = 0, kHeight = 1 };

  FlameEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

}  // namespace video::effects
