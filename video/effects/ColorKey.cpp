/*
 * Compares pixels with a key colour and builds two pictures from the answer. ColorKeyTerms turns
 * the key into channel weights, and its two weighted means of a pixel, along and across, differ by
 * more than the tolerance where the pixel matches. ColorKeyPixels recolours matching pixels and
 * greys the rest in one pass. SparkleMap counts the matches first, then scatters stars over them
 * as 16-bit intensities in the destination, and TintSparkles finally turns those intensities into
 * colours. MixBack blends an input into a result and shares no state with the others. The wide
 * loops repeat the one-pixel arithmetic step for step, so where a row splits between them does not
 * show.
 */
#include "video/effects/ColorKey.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/crt/Random.h"
#include "video/effects/FourPixels.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

// A map pixel holds one whole number from 0 to this value while stars are drawn, not packed
// channels.
constexpr float kMaxIntensity = 65535.0f;
constexpr float kIntensityToUnit = 1.0f / 65535.0f;
constexpr double kNoZeroProduct = 0.000001;
constexpr int32_t kStarStep = 16;  // on average one matching pixel in 16 carries a star
constexpr int32_t kManyMatches = 8000;
constexpr int32_t kStarsWhenMany = 500;
constexpr double kStarRadiusPerHeight = 0.05;
constexpr double kSparkleWeight = 1.0;
constexpr int32_t kChunk = 64;  // pixels keyed at a time: one word of a match mask

// Along and Across of four pixels, in the key's single-precision steps.
void KeyFour(const ColorKeyTerms& key, __m128i p, __m128i& along, __m128i& across) {
  // For a pure red key (r = 1, g = b = 0) the divisors are 1 and 2, so pixel (200, 80, 40) gives
  // along 200 and across 120 / 2 = 60. The products are added red, green, blue here and in
  // ComponentsEight; another order could round differently and flip a match at the tolerance.
  const __m128 red = four::ChannelAsFloat(p, 16), green = four::ChannelAsFloat(p, 8), blue = four::ChannelAsFloat(p, 0);
  const __m128 a = _mm_add_ps(_mm_add_ps(_mm_mul_ps(red, _mm_set1_ps(key.r)), _mm_mul_ps(green, _mm_set1_ps(key.g))),
                              _mm_mul_ps(blue, _mm_set1_ps(key.b)));
  const __m128 c = _mm_add_ps(
      _mm_add_ps(_mm_mul_ps(red, _mm_set1_ps(1.0f - key.r)), _mm_mul_ps(green, _mm_set1_ps(1.0f - key.g))),
      _mm_mul_ps(blue, _mm_set1_ps(1.0f - key.b)));
  along = _mm_cvttps_epi32(_mm_div_ps(a, _mm_set1_ps(key.alongSum)));
  across = _mm_cvttps_epi32(_mm_div_ps(c, _mm_set1_ps(key.acrossSum)));
}

// Calls visit(start, n, along, across) for each chunk of the row, keyed.
template <typename Visit>
void KeyChunks(const ColorKeyTerms& key, const Pixel* row, int32_t width, Visit visit) {
  // The two arrays live on the stack and are refilled for each chunk, so a visitor must use them
  // before it returns.
  int32_t along[kChunk], across[kChunk];
  for (int32_t start = 0; start < width; start += kChunk) {
    const int32_t n = std::min(kChunk, width - start);
    key.Components(row + start, n, along, across);
    visit(start, n, along, across);
  }
}

// Unpacks the chunks of KeyChunks into one call per pixel. The index passed to visit counts from
// the row pointer given here, which need not be column 0.
template <typename Visit>
void KeyRow(const ColorKeyTerms& key, const Pixel* row, int32_t width, Visit visit) {
  KeyChunks(key, row, width, [&](int32_t start, int32_t n, const int32_t* along, const int32_t* across) {
    for (int32_t i = 0; i < n; ++i) visit(start + i, along[i], across[i]);
  });
}

// Replaces every map pixel by the source pixel tinted toward white by its intensity.
void TintSparkles(const ImageBuffer& source, ImageBuffer& map, float r, float g, float b) {
  // Adding 1 lets all three channels brighten, the key's own the most, and s scales the largest
  // gain back to 1. With r = 1 and g = b = 0 the gains are 2, 1, 1 and s is 0.5, so full intensity
  // takes red all the way to the ceiling and green and blue half way.
  const float kr = r + 1.0f, kg = g + 1.0f, kb = b + 1.0f;
  const float s = 1.0f / std::max({kr, kg, kb});
  const int32_t columns = std::min(source.Width(), map.Width());
  const int32_t rows = std::min(source.Height(), map.Height());
  for (int32_t j = 0; j < rows; ++j) {
    const Pixel* in = source.Row(j);
    Pixel* out = map.Row(j);
    int32_t i = 0;
    // Four pixels at a time in the one-pixel steps below; intensities fit in 16 bits.
    const __m128 one = _mm_set1_ps(1.0f), white = _mm_set1_ps(static_cast<float>(tqv::kChannelCeiling));
    for (; i + 4 <= columns; i += 4) {
      // The intensities are read from the same four pixels that the store below overwrites with
      // colours, so this pass can run only once over a map. Intensity 0 gives weight 0 and leaves
      // the source channels as they were.
      const __m128 w = _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(four::Load(out + i)), _mm_set1_ps(kIntensityToUnit)),
                                  _mm_set1_ps(s));
      const __m128i p = four::Load(in + i);
      auto tint = [&](int shift, float k) {
        const __m128 weight = _mm_min_ps(_mm_mul_ps(_mm_set1_ps(k), w), one);
        return _mm_cvttps_epi32(
            _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, weight), four::ChannelAsFloat(p, shift)), _mm_mul_ps(weight, white)));
      };
      four::Store(out + i, four::MakeOpaque(tint(16, kr), tint(8, kg), tint(0, kb)));
    }
    // Takes the last columns, at most three, that do not fill a group of four.
    for (; i < columns; ++i) {
      const float w = static_cast<float>(out[i]) * kIntensityToUnit * s;
      const float wr = std::min(1.0f, kr * w), wg = std::min(1.0f, kg * w), wb = std::min(1.0f, kb * w);
      const Pixel p = in[i];
      auto tint = [](int channel, float weight) {
        return static_cast<int>((1.0f - weight) * channel + weight * tqv::kChannelCeiling);
      };
      out[i] = tqv::MakePixel(tint(tqv::Red(p), wr), tint(tqv::Green(p), wg), tint(tqv::Blue(p), wb), 255);
    }
  }
}

// The match mask of up to 64 pixels (at most kChunk): bit i set when pixel i matches the
// key.
uint64_t MatchWord(const ColorKeyTerms& key, const Pixel* pixels, int32_t n) {
  // Both arrays and the result have room for 64 entries, so n must not exceed kChunk.
  int32_t along[kChunk], across[kChunk];
  key.Components(pixels, n, along, across);
  uint64_t bits = 0;
  int32_t i = 0;
  // Four comparisons at a time, their signs gathered into four bits.
  for (const __m128i tolerance = _mm_set1_epi32(key.tolerance); i + 4 <= n; i += 4) {
    const __m128i difference = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(along + i)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(across + i)));
    // The group's four bits move up to its own pixels: if pixels 5 and 6 match, the group at i = 4
    // gives 6, and 6 << 4 sets bits 5 and 6.
    bits |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(difference, tolerance)))) << i;
  }
  // The comparison is widened to 64 bits before the shift, because i can pass 31.
  for (; i < n; ++i) bits |= uint64_t{along[i] - across[i] > key.tolerance} << i;
  return bits;
}

}  // namespace

// Divides the key by its largest channel, so its brightness drops out and only the channel
// proportions count: (200, 100, 50) becomes (1, 0.5, 0.25), with sums 1.75 and 1.25.
ColorKeyTerms::ColorKeyTerms(float red, float green, float blue, float t) {
  // The cube gives finer steps at the low end: t = 0.5 gives 0.125 x 255, cut to 31. At t = 1 the
  // tolerance is 255, which no difference of two values in 0..255 can exceed, so nothing matches.
  tolerance = TruncateToInt(t * t * t * 255.0f);
  float m = std::max({red, green, blue});
  // A black key would divide zero by zero. With 1 instead, its weights stay 0, along is 0 for any
  // pixel, and nothing matches unless the tolerance is negative.
  if (m == 0.0f) m = 1.0f;
  r = red / m;
  g = green / m;
  b = blue / m;
  alongSum = r + g + b;
  if (alongSum == 0.0f) alongSum = 1.0f;
  acrossSum = (1.0f - r) + (1.0f - g) + (1.0f - b);
  // A grey or white key has all weights at 1 and this sum at 0. Across then stays 0, and the match
  // becomes a plain test of the pixel's mean brightness.
  if (acrossSum == 0.0f) acrossSum = 1.0f;
}

// The comparison is strict, as in MatchWord and ColorKeyPixels; the three must agree on the
// boundary value.
bool ColorKeyTerms::Matches(Pixel p) const {
  const int red = tqv::Red(p), green = tqv::Green(p), blue = tqv::Blue(p);
  return Along(red, green, blue) - Across(red, green, blue) > tolerance;
}

// Returns how many pixels were done, a multiple of four and 0 when n is below 4; the caller
// finishes the rest.
int32_t ColorKeyTerms::ComponentsFour(const Pixel* pixels, int32_t n, int32_t* along, int32_t* across) const {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i a, c;
    KeyFour(*this, four::Load(pixels + i), a, c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(along + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(across + i), c);
  }
  return i;
}

// Needs a processor with AVX2; Components checks that before calling.
VIDEO_EFFECTS_AVX2 int32_t ColorKeyTerms::ComponentsEight(const Pixel* pixels, int32_t n, int32_t* along,
                                                          int32_t* across) const {
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256 kr = _mm256_set1_ps(r), kg = _mm256_set1_ps(g), kb = _mm256_set1_ps(b);
  const __m256 cr = _mm256_set1_ps(1.0f - r), cg = _mm256_set1_ps(1.0f - g), cb = _mm256_set1_ps(1.0f - b);
  const __m256 alongDivisor = _mm256_set1_ps(alongSum), acrossDivisor = _mm256_set1_ps(acrossSum);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
    // The shift leaves the alpha byte above red, so the mask is needed before the conversion to
    // float.
    const __m256 red = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), low8));
    const __m256 green = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), low8));
    const __m256 blue = _mm256_cvtepi32_ps(_mm256_and_si256(p, low8));
    const __m256 a =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(red, kr), _mm256_mul_ps(green, kg)), _mm256_mul_ps(blue, kb));
    const __m256 c =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(red, cr), _mm256_mul_ps(green, cg)), _mm256_mul_ps(blue, cb));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(along + i),
                        _mm256_cvttps_epi32(_mm256_div_ps(a, alongDivisor)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(across + i),
                        _mm256_cvttps_epi32(_mm256_div_ps(c, acrossDivisor)));
  }
  return i;
}

// Each stage starts where the one before stopped: 15 pixels with AVX2 go as eight, then four, then
// three single ones.
void ColorKeyTerms::Components(const Pixel* pixels, int32_t n, int32_t* along, int32_t* across) const {
  int32_t i = HasAvx2() ? ComponentsEight(pixels, n, along, across) : 0;
  i += ComponentsFour(pixels + i, n - i, along + i, across + i);
  for (; i < n; ++i) {
    const int red = tqv::Red(pixels[i]), green = tqv::Green(pixels[i]), blue = tqv::Blue(pixels[i]);
    along[i] = Along(red, green, blue);
    across[i] = Across(red, green, blue);
  }
}

void ColorKeyPixels(const ImageBuffer& source, ImageBuffer& destination, float r, float g, float b, float t,
                    float boost) {
  const ColorKeyTerms key(r, g, b, t);
  // A positive boost strengthens the part along the key and weakens the part across it. A boost
  // above 1 makes the across part negative, which the clamp in rebuild catches.
  const float k1 = boost + 1.0f, k0 = 1.0f - boost;
  // The destination is never larger than the source, so no read needs clamping.
  const int32_t width = std::min(destination.Width(), source.Width());
  const int32_t height = std::min(destination.Height(), source.Height());
  const __m128 boostAlong = _mm_set1_ps(k1), boostAcross = _mm_set1_ps(k0);
  const __m128i floor = _mm_set1_epi32(tqv::kChannelFloor), ceiling = _mm_set1_epi32(tqv::kChannelCeiling);
  for (int32_t y = 0; y < height; ++y) {
    const Pixel* in = source.Row(y);
    Pixel* out = destination.Row(y);
    // Four pixels at a time in the one-pixel steps below.
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      const __m128i p = four::Load(in + x);
      __m128i along, across;
      KeyFour(key, p, along, across);
      // Both outcomes are computed for all four pixels, and this mask picks one per pixel at the
      // store.
      const __m128i matches = _mm_cmpgt_epi32(_mm_sub_epi32(along, across), _mm_set1_epi32(key.tolerance));
      // The boosted values are cut to whole numbers and converted back, because the one-pixel
      // branch keeps them as integers; without the cut, the blends could differ by one.
      const __m128 q1 = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(along), boostAlong)));
      const __m128 q0 = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(across), boostAcross)));
      // A channel's share is its key weight: 1 takes the along value, 0 the across value. With the
      // red key, along 200, across 60 and boost 0.5, q1 is 300 and q0 is 30, so red is 300 before
      // the clamp and green and blue are 30.
      auto rebuild = [&](float share) {
        __m128i v = _mm_cvttps_epi32(
            _mm_add_ps(_mm_mul_ps(q0, _mm_set1_ps(1.0f - share)), _mm_mul_ps(q1, _mm_set1_ps(share))));
        v = four::Select(_mm_cmplt_epi32(v, floor), floor, v);
        return four::Select(_mm_cmpgt_epi32(v, ceiling), ceiling, v);
      };
      // The weights 77, 150 and 29 add up to 256, so the shift by 8 completes the average and
      // white stays 255. The largest product, 150 x 255 = 38250, fits in 16 bits, so the 16-bit
      // multiply loses nothing in these 32-bit lanes.
      const __m128i grey = _mm_srli_epi32(
          _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi16(four::Channel(p, 16), _mm_set1_epi32(77)),
                                      _mm_mullo_epi16(four::Channel(p, 8), _mm_set1_epi32(150))),
                        _mm_mullo_epi16(four::Channel(p, 0), _mm_set1_epi32(29))),
          8);
      four::Store(out + x, four::Select(matches, four::MakeOpaque(rebuild(key.r), rebuild(key.g), rebuild(key.b)),
                                        four::MakeOpaque(grey, grey, grey)));
    }
    // KeyRow counts from 0 at in + x, so the starting column is captured as first and added back
    // inside.
    KeyRow(key, in + x, width - x, [&, first = x](int32_t i, int32_t along, int32_t across) {
      const int32_t x = first + i;
      if (along - across > key.tolerance) {
        const int32_t q1 = static_cast<int32_t>(along * k1);
        const int32_t q0 = static_cast<int32_t>(across * k0);
        auto rebuild = [&](float share) {
          return std::clamp(static_cast<int>(q0 * (1.0f - share) + q1 * share), tqv::kChannelFloor,
                            tqv::kChannelCeiling);
        };
        out[x] = tqv::MakePixel(rebuild(key.r), rebuild(key.g), rebuild(key.b), 255);
      } else {
        const Pixel p = in[x];
        const int grey = (77 * tqv::Red(p) + 150 * tqv::Green(p) + 29 * tqv::Blue(p)) >> 8;
        out[x] = tqv::MakePixel(grey, grey, grey, 255);
      }
    });
  }
}

// When masks is not null it must hold one 64-bit word per 64 columns, rounded up, for each row
// covered. With null the star pass works the masks out again, which costs time but gives the same
// stars.
void SparkleMap(const ImageBuffer& source, ImageBuffer& destination, float r, float g, float b, float t,
                uint64_t* masks) {
  const ColorKeyTerms key(r, g, b, t);
  // DrawStar blends onto what the map already holds, so the map must start at intensity 0.
  tqv::ImageOps::Instance().Fill(destination, 0);
  const int32_t width = destination.Width();
  const int32_t height = destination.Height();
  // The map is never larger than the source, so no read needs clamping.
  const int32_t columns = std::min(width, source.Width());
  const int32_t rows = std::min(height, source.Height());
  // Each row's match masks, kept for the star pass when there is room for them.
  const int32_t words = (columns + kChunk - 1) / kChunk;
  auto matchWord = [&](int32_t y, int32_t w) {
    // The last word of a row covers fewer pixels when the width is not a multiple of 64, and its
    // upper bits stay 0.
    return MatchWord(key, source.Row(y) + int64_t{w} * kChunk, std::min(kChunk, columns - w * kChunk));
  };
  int64_t matches = 0;
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t w = 0; w < words; ++w) {
      const uint64_t bits = matchWord(y, w);
      if (masks != nullptr) masks[int64_t{y} * words + w] = bits;
      matches += std::popcount(bits);
    }
  }

  // The same seed on each call makes the star pattern depend on the matches and not on earlier
  // calls.
  crt::srand(0);
  // Holds the expected number of stars near 500 once there are many matches: 8000 matches at step
  // 16 give about 500, and 80000 use step 160 for about 500 again. The count must therefore be
  // complete before the first star is drawn.
  const int32_t step =
      matches > kManyMatches ? static_cast<int32_t>(std::min<int64_t>(matches / kStarsWhenMany, INT32_MAX))
                             : kStarStep;
  const Divisibility divides(static_cast<uint32_t>(step));
  // One draw of the generator per matching pixel, in order; a mask word's draws are taken
  // together.
  int draws[kChunk];
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t w = 0; w < words; ++w) {
      uint64_t word = masks != nullptr ? masks[int64_t{y} * words + w] : matchWord(y, w);
      // A word without matches takes no draws, so skipping it leaves the sequence for later pixels
      // unchanged.
      if (word == 0) continue;
      crt::RandFill(draws, std::popcount(word));
      // Visits the set bits from the lowest up, since word & (word - 1) clears the lowest one. For
      // bits 5 and 6, draws[0] decides column 5 and draws[1] column 6.
      for (int k = 0; word != 0; ++k, word &= word - 1) {
        if (divides(static_cast<uint32_t>(draws[k])))
          DrawStar(destination, kStarRadiusPerHeight * height, kChunk * w + std::countr_zero(word), y,
                   kSparkleWeight);
      }
    }
  }
  // Has to come after the last star, because it replaces the intensities that DrawStar still
  // reads.
  TintSparkles(source, destination, r, g, b);
}

// Adds one star whose brightness falls with the product of the column and row distances. That
// product stays small along both axes, which gives four thin arms. Parts outside the map are
// clipped.
void DrawStar(ImageBuffer& map, double radius, double cx, double cy, double weight) {
  if (map.IsEmpty()) return;
  const int32_t width = map.Width();
  const int32_t height = map.Height();
  const int32_t ix = TruncateToInt(cx);
  const int32_t iy = TruncateToInt(cy);
  const int32_t firstRow = std::max(0, TruncateToInt(cy - radius));
  const int32_t endRow = std::min(height, TruncateToInt(cy + radius));
  const bool wide = HasAvx2();
  for (int32_t y = firstRow; y < endRow; ++y) {
    // Both y and iy are whole numbers, so the distance is at least 0.5, and rows iy and iy + 1 are
    // equally near.
    const double dy = std::fabs(y - static_cast<double>(iy) - 0.5);
    // Stops the row where dx x dy reaches about the radius, so the faint corners are not drawn.
    // For radius 24, distances 0.5, 1.5 and 2.5 reach 24, 16 and 10 columns.
    const int32_t h = dy <= 1.0 ? TruncateToInt(radius) : TruncateToInt(radius / dy + 0.5);
    // The sums use 64 bits, so a centre far outside the map cannot overflow before it is clipped.
    const int32_t first = static_cast<int32_t>(std::max<int64_t>(0, int64_t{ix} - h));
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(width, int64_t{ix} + h));
    Pixel* row = map.Row(y);
    // The wide loop returns the first column it left undone, and StarRow carries on from there.
    const int32_t x = wide ? StarRowAvx2(row, first, end, ix, dy, weight) : first;
    StarRow(row, x, end, ix, dy, weight);
  }
}

void StarRow(Pixel* row, int32_t first, int32_t end, int32_t ix, double dy, double weight) {
  for (int32_t x = first; x < end; ++x) {
    const double dx = std::fabs(x - static_cast<double>(ix) - 0.5);
    // The cap at 1 makes the pixels next to the centre full: at distances 0.5 and 0.5 the quotient
    // is about 4.
    const double v = std::min(1.0, weight / (dx * dy + kNoZeroProduct));
    const double old = static_cast<double>(row[x]);
    // The star covers share v of what is still missing to full intensity, so overlapping stars
    // brighten each other without passing 65535. Two stars of 0.8 on one pixel give 0.8 + 0.2 x
    // 0.8 = 0.96.
    row[x] = static_cast<Pixel>((v + (1.0 - v) * old * kIntensityToUnit) * kMaxIntensity);
  }
}

VIDEO_EFFECTS_AVX2 int32_t StarRowAvx2(Pixel* row, int32_t first, int32_t end, int32_t ix, double dy,
                                       double weight) {
  const __m256d one = _mm256_set1_pd(1.0), centre = _mm256_set1_pd(static_cast<double>(ix)),
                half = _mm256_set1_pd(0.5), rowDistance = _mm256_set1_pd(dy), w = _mm256_set1_pd(weight),
                noZero = _mm256_set1_pd(kNoZeroProduct), toUnit = _mm256_set1_pd(kIntensityToUnit),
                full = _mm256_set1_pd(kMaxIntensity);
  // Only the sign bit is set in -0.0, so the and-not below clears it and gives the absolute value.
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d column = _mm256_setr_pd(first, first + 1.0, first + 2.0, first + 3.0);
  int32_t x = first;
  for (; x + 4 <= end; x += 4, column = _mm256_add_pd(column, _mm256_set1_pd(4.0))) {
    const __m256d dx = _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_sub_pd(column, centre), half));
    const __m256d v = _mm256_min_pd(_mm256_div_pd(w, _mm256_add_pd(_mm256_mul_pd(dx, rowDistance), noZero)), one);
    // The conversion reads signed integers, which is exact here because intensities stay within
    // 65535.
    const __m256d old = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
    const __m256d mixed =
        _mm256_mul_pd(_mm256_add_pd(v, _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, v), old), toUnit)), full);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm256_cvttpd_epi32(mixed));
  }
  return x;
}

// Blends share of the input into the result in 256ths. For share 0.25, k is 64, and input 200 over
// result 100 gives (200 x 64 + 100 x 192) >> 8 = 125. Images of different widths leave the result
// untouched.
void MixBack(const ImageBuffer& input, ImageBuffer& result, double share) {
  if (input.Width() != result.Width()) return;
  const uint32_t k = static_cast<uint32_t>(std::clamp(TruncateToInt(share * 256.0), 0, 256));
  if (k == 0) return;
  // Four pixels at a time, each channel's sum (at most 255 x 256) in 16 bits.
  const __m128i keep = _mm_set1_epi16(static_cast<int16_t>(k)), take = _mm_set1_epi16(static_cast<int16_t>(256 - k));
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int32_t>(tqv::kOpaque));
  auto mixHalf = [&](__m128i a, __m128i b) {
    // The shift must be the unsigned one: a sum can reach 65280, which a signed 16-bit shift would
    // treat as negative.
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, keep), _mm_mullo_epi16(b, take)), 8);
  };
  for (int32_t y = 0; y < result.Height(); ++y) {
    // When the result has more rows than the input, the input's bottom row is repeated.
    const Pixel* in = input.Row(std::min(y, input.Bottom()));
    Pixel* out = result.Row(y);
    int32_t x = 0;
    for (; x + 4 <= result.Width(); x += 4) {
      const __m128i a = four::Load(in + x), b = four::Load(out + x), zero = _mm_setzero_si128();
      const __m128i mixed = _mm_packus_epi16(mixHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                             mixHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
      // The alpha byte comes from the result; the input's alpha has no effect.
      four::Store(out + x, four::Select(alphaMask, b, mixed));
    }
    for (; x < result.Width(); ++x) {
      const Pixel a = in[x], b = out[x];
      // Red and blue share one multiplication. Each sum is at most 65280, so blue cannot carry
      // into red, and the mask drops the fractions left by the shift.
      const uint32_t low = (((a & 0x00FF00FFu) * k + (b & 0x00FF00FFu) * (256 - k)) >> 8) & 0x00FF00FFu;
      const uint32_t green = (((a >> 8) & 0xFFu) * k + ((b >> 8) & 0xFFu) * (256 - k)) >> 8;
      out[x] = (b & 0xFF000000u) | low | (green << 8);
    }
  }
}

}  // namespace video::effects
