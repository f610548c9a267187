// Snow's pre-rendered flakes: for each quarter-pixel offset (ox, oy), 29 anti-aliased
// six-pointed stars of growing size, each 7x7 cover values (255 no cover, 0 full cover),
// drawn as three round-ended bars at 28x28 and halved twice.
//
// The pictures never change, so they are drawn once per process, on first use, into
// storage of their own (not a render's stack frame); later frames only read them.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "video/families/tqv/ImageBuffer.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {

constexpr int kSpriteSide = 7;
constexpr int kSpriteCount = 29;  // sizes 0..28
constexpr int kSpriteSets = 16;   // set 4 x oy + ox

using Sprite = std::array<uint8_t, kSpriteSide * kSpriteSide>;  // rows top to bottom
using SpriteSet = std::array<Sprite, kSpriteCount>;

// The sixteen sets.
const std::array<SpriteSet, kSpriteSets>& SnowSprites();

constexpr int kSnowWhite = 240;  // the level a flake whitens toward

// Pixel p under a sprite's cover v (0..254): each channel moved toward the snow's white,
// the alpha kept.
inline tqv::Pixel Whiten(tqv::Pixel p, int v) {
  auto whiten = [v](int channel) { return (channel * v + (255 - v) * kSnowWhite) / 256; };
  return tqv::MakePixel(whiten(tqv::Red(p)), whiten(tqv::Green(p)), whiten(tqv::Blue(p)), tqv::Alpha(p));
}

// Whiten over a sprite row of seven pixels (SSE2, 16-bit lanes: channel x v plus
// (255 - v) x white is at most 65025), leaving each pixel of cover 255 as it is. Pixels
// 0..3 and 3..6 go as two fours, both read before either is written (pixel 3 comes out
// the same from both).
inline void WhitenSeven(uint8_t* line, const uint8_t* cover) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  auto four = [&](__m128i p, const uint8_t* covers) {
    uint32_t coverBytes;
    std::memcpy(&coverBytes, covers, sizeof coverBytes);
    // Each pixel's cover in its four bytes.
    const __m128i c = _mm_cvtsi32_si128(static_cast<int>(coverBytes));
    const __m128i spread = _mm_unpacklo_epi16(_mm_unpacklo_epi8(c, c), _mm_unpacklo_epi8(c, c));
    auto half = [&](__m128i channels, __m128i v) {
      const __m128i toward = _mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), v), _mm_set1_epi16(kSnowWhite));
      return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(channels, v), toward), 8);
    };
    const __m128i whitened = _mm_packus_epi16(half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(spread, zero)),
                                              half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(spread, zero)));
    const __m128i keep = _mm_or_si128(_mm_cmpeq_epi8(spread, _mm_set1_epi8(static_cast<char>(0xFF))), alpha);
    return _mm_or_si128(_mm_and_si128(keep, p), _mm_andnot_si128(keep, whitened));
  };
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 12));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 12), four(last, cover + 3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line), four(first, cover));
}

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
