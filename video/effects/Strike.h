// What Lightning and Laser share: the tint of a strike's glow, and the frame of a strike
// (the output starts as the input; a bolt is struck into it during its window of frames).
// Takes memory only from the work-block allocator; one thread.
#pragma once

#include <cstdint>

#include "video/effects/LightningBolt.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/Allocator.h"
#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

// Hue weights of a colour control 0..1, turned into the per-channel decay factors of the
// glow, at rest and at the flash.

struct StrikeTint {
  double base[3];   // red, green, blue
  double flash[3];
};

StrikeTint TintForColour(double colour);

struct Strike {
  Point start;
  Point end;
  int32_t depth;
  int32_t peakFrame;
  double colour;    // 0..1
  double duration;  // 0..1: share of the clip (after its first 8 frames) the stroke holds
};

// Draws `strike` at clip time `time` into the output image, which starts as the input.
void RenderStrike(const Strike& strike, ClipTime time, tqv::Allocator& allocator, const tqv::ImageBuffer& input,
                  tqv::ImageBuffer& output);

}  // namespace video::effects
