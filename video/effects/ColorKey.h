// The colour key shared by OneColor and SparkleByColor: whether a pixel lies close to a
// target colour, judged by its component along the target's hue against its component
// across it; the four-pointed star of SparkleByColor and Glint, drawn into a map of
// 16-bit intensities; and the mix-back of the untouched input over a result. None of
// these allocates.
#pragma once

#include <cstdint>

#include "video/effects/SampleBilinear.h"
#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

// The key's terms for a target (r, g, b), each 0..1, and a tolerance value t.
struct ColorKeyTerms {
  ColorKeyTerms(float r, float g, float b, float t);

  // The pixel's components along and across the target's hue, each truncated.
  int32_t Along(int red, int green, int blue) const {
    return static_cast<int32_t>((red * r + green * g + blue * b) / alongSum);
  }
  int32_t Across(int red, int green, int blue) const {
    return static_cast<int32_t>((red * (1.0f - r) + green * (1.0f - g) + blue * (1.0f - b)) / acrossSum);
  }
  bool Matches(tqv::Pixel p) const;
  // Along and Across of n pixels, eight or four at a time in the same single-precision steps.
  void Components(const tqv::Pixel* pixels, int32_t n, int32_t* along, int32_t* across) const;
  // The same for the first pixels, four at a time (SSE2) or eight at a time (AVX2); each
  // returns how many it did, the largest multiple of four or eight up to n.
  int32_t ComponentsFour(const tqv::Pixel* pixels, int32_t n, int32_t* along, int32_t* across) const;
  VIDEO_EFFECTS_AVX2 int32_t ComponentsEight(const tqv::Pixel* pixels, int32_t n, int32_t* along,
                                             int32_t* across) const;

  float r, g, b;  // the target normalised so that its largest channel is 1
  float alongSum, acrossSum;
  int32_t tolerance;
};

// OneColor's keying pass: matching pixels are rebuilt from their components along and
// across the target (within 15..248), the rest turn grey.
void ColorKeyPixels(const tqv::ImageBuffer& source, tqv::ImageBuffer& destination, float r, float g, float b,
                    float t, float boost);

// SparkleByColor's pass: stars over pixels matching the target, from a generator seeded
// with 0, then the source tinted toward white by the star map. The destination serves
// first as the map and ends as the result. `masks`, when given, holds SparkleMaskWords
// words for the pixels' matches, so that they are keyed once.
void SparkleMap(const tqv::ImageBuffer& source, tqv::ImageBuffer& destination, float r, float g, float b, float t,
                uint64_t* masks);
// Whether d divides n, for any 32-bit n, by one multiplication: with c = ceil(2^64 / d),
// n is a multiple of d exactly when n x c modulo 2^64 is below c. Every n is a multiple
// of 1 (and, here, of 0).
struct Divisibility {
  explicit Divisibility(uint32_t d) : c(d <= 1 ? 0 : ~uint64_t{0} / d + 1), any(d <= 1) {}
  bool operator()(uint32_t n) const { return any || n * c < c; }
  uint64_t c;
  bool any;
};

// The words SparkleMap's masks take for a destination of this size.
inline int64_t SparkleMaskWords(int32_t width, int32_t height) { return int64_t{height} * ((width + 63) / 64); }

// Accumulates one four-pointed star of radius `radius` centred at (cx, cy), weight w,
// into an intensity map (pixels used as unsigned 0..65535).
void DrawStar(tqv::ImageBuffer& map, double radius, double cx, double cy, double weight);
// One row of a star: the columns first..end - 1 of a map row dy from the centre's row,
// around the centre column ix. StarRowAvx2 does the same four columns at a time in the
// same double-precision steps and returns the first column it left.
void StarRow(tqv::Pixel* row, int32_t first, int32_t end, int32_t ix, double dy, double weight);
VIDEO_EFFECTS_AVX2 int32_t StarRowAvx2(tqv::Pixel* row, int32_t first, int32_t end, int32_t ix, double dy,
                                       double weight);

// Lays the untouched input back over a result: each colour channel (input x k + result
// x (256 - k)) >> 8 with k = trunc(share x 256); only when both images have the same
// width. The result's alpha stays.
void MixBack(const tqv::ImageBuffer& input, tqv::ImageBuffer& result, double share);

}  // namespace video::effects
