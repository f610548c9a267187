// BlurEdges: keeps a circle of the picture (round on the display) sharp and blurs
// everything outside it, reaching full blur W / 18 pixels beyond the circle. The two
// interlaced fields are blurred from their own rows and written back to their own rows.
// Does not depend on time; its scratch image comes from the work block.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

class BlurEdgesEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };

  BlurEdgesEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

}  // namespace video::effects
