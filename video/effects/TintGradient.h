// The darkening gradient of Sunset and Moonlight: each row darkened by a factor that
// runs from the top level to the bottom level along a curve, the three channels by
// different powers of it, which tints the picture. The two deliverables differ only in
// their record and their powers. Allocates nothing; one host thread at a time.
#pragma once

#include "video/families/tqv/EffectBase.h"

namespace video::effects {

// The power each channel's factor is raised to.
struct ChannelExponents {
  float red, green, blue;
};

class TintGradientEffect final : public tqv::EffectBase {
 public:
  // Darkening at the top (named Size), toward the bottom (X), and the gradient's shape (Y).
  enum ParameterId { kTop = 0, kBottom = 1, kShape = 2 };
  TintGradientEffect(const tqv::EffectInfo& info, const ChannelExponents& exponents)
      : EffectBase(info), exponents_(exponents) {}

 private:
  Status RenderFrame(const Frame& frame) override;

  ChannelExponents exponents_;
};

}  // namespace video::effects
