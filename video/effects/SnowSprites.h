// Snow's pre-rendered flakes: for each quarter-pixel offset (ox, oy), 29 anti-aliased
// six-pointed stars of growing size, each 7x7 cover values (255 no cover, 0 full cover),
// drawn as three round-ended bars at 28x28 and halved twice.
//
// The pictures never change, so they are drawn once per process, on first use, into
// storage of their own (not a render's stack frame); later frames only read them.
#pragma once

#include <array>
#include <cstdint>

#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

constexpr int kSpriteSide = 7;
constexpr int kSpriteCount = 29;  // sizes 0..28
constexpr int kSpriteSets = 16;   // set 4 x oy + ox

using Sprite = std::array<uint8_t, kSpriteSide * kSpriteSide>;  // rows top to bottom
using SpriteSet = std::array<Sprite, kSpriteCount>;

// The sixteen sets.
const std::array<SpriteSet, kSpriteSets>& SnowSprites();

// A segment with round ends: every pixel closer to it than the radius is set to white.
struct Capsule {
  Capsule(float x1, float y1, float x2, float y2, float radius);
  void Fill(tqv::ImageBuffer& image) const;

  float x1, y1, x2, y2;
  float ux, uy;    // unit direction from (x1, y1) to (x2, y2)
  float length;    // at least 0.0001
  float radius;
  float left, top, right, bottom;  // the segment's box widened by the radius
};

// Draws set (ox, oy) (BuildSprites): 29 sprites from 28x28 pictures.
void BuildSprites(SpriteSet& set, int ox, int oy);

}  // namespace video::effects
