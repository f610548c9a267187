// The darkening gradient of Sunset and Moonlight: each row darkened by a factor that
// runs from the top level to the bottom level along a curve, the three channels by
// different powers of it, which tints the picture. Allocates nothing.
#pragma once

#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

// The power each channel's factor is raised to.
struct ChannelExponents {
  float red, green, blue;
};

// top, bottom: darkening at the top row and toward the bottom, 0..1; shape: the bend of
// the gradient, 0..1 (0.5 a straight line). Channels end within 15..248, alpha 255.
void RenderTintGradient(const tqv::ImageBuffer& input, tqv::ImageBuffer& output, float top, float bottom,
                        float shape, const ChannelExponents& exponents);

}  // namespace video::effects
