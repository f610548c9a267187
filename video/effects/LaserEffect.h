// Laser: a straight beam from a point in a given direction, struck from the first frame
// of the clip with a coloured glow and a grey flash at frame 2. Does not seed the
// generator: the glow's seeds continue whatever random sequence the thread is in.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class LaserEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kX = 0, kY = 1, kAngle = 2, kLength = 3, kColor = 4, kDuration = 5 };

  LaserEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

}  // namespace video::effects
