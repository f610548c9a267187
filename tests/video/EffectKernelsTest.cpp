// The per-pixel effects' wide kernels against their one-pixel forms: every lane must give
// the very bits the one-pixel arithmetic gives, over tables of cases and random values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "video/effects/ColorKey.h"
#include "video/effects/DreamBorderFade.h"
#include "video/effects/ExtremeBlackAndWhiteLevels.h"
#include "video/effects/ExtremeContrastEqualize.h"
#include "video/effects/FlameHeat.h"
#include "video/effects/MetallicRows.h"
#include "video/effects/ScopeShading.h"
#include "video/effects/SnowFlakes.h"
#include "video/effects/SnowSprites.h"
#include "video/families/tqv/ImageBuffer.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

// Pixels whose channels cover the extremes first (0, 1, 254, 255 in every mix), then
// random bytes; alpha random throughout.
std::vector<Pixel> TestPixels(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Pixel> pixels;
  const uint32_t edges[] = {0, 1, 254, 255};
  for (uint32_t r : edges)
    for (uint32_t g : edges)
      for (uint32_t b : edges) pixels.push_back((random() & 0xFF000000u) | (r << 16) | (g << 8) | b);
  while (pixels.size() < count) pixels.push_back(static_cast<Pixel>(random()));
  return pixels;
}

TEST(EffectKernelsTest, ScopeRowSharesEqualTheOnePixelShare) {
  struct Case {
    double radius, sharpness, displacement, aspect;
  };
  // Radius and sharpness at their ends and between, circles apart and together, square
  // and non-square pixels.
  // A sharpness below the range (an edge of no width or a negative one) takes no shortcut.
  const Case cases[] = {{0.01, 0.0, 0.0, 1.0},     {0.5, 0.5, 0.5, 1.0},  {1.0, 1.0, 1.0, 0.9},
                        {0.25, 0.0, 0.3, 1.2},     {0.5, 0.5, 0.5, 0.888889}, {0.07, 0.93, 0.61, 1.0},
                        {0.5, -0.01, 0.5, 1.0},    {0.5, -0.5, 0.2, 1.0},  {1e-150, 0.5, 0.5, 1.0}};
  const int32_t width = 733, height = 487;  // odd, so rows end in a partial four
  const int32_t padded = width + 4;
  std::vector<double> lefts(padded), rights(padded);
  std::vector<float> sse(padded), avx(padded);
  for (const Case& c : cases) {
    const ScopeShading shading{1.0 / (height * c.radius * 1.666 * 0.5), c.sharpness + 0.01};
    const float cl = static_cast<float>(width) * (1.0f - static_cast<float>(c.displacement)) * 0.5f;
    const float cr = static_cast<float>(width) * (1.0f + static_cast<float>(c.displacement)) * 0.5f;
    const float cy = static_cast<float>(height) * 0.5f;
    for (int32_t i = 0; i < padded; ++i) {
      lefts[i] = (i - cl) * (i - cl) * c.aspect * c.aspect;
      rights[i] = (i - cr) * (i - cr) * c.aspect * c.aspect;
    }
    for (int32_t j = 0; j < height; j += 1) {
      const float vertical = static_cast<float>((j - cy) * (j - cy));
      RowShares(shading, lefts.data(), rights.data(), vertical, sse.data(), width);
      if (HasAvx2()) RowSharesAvx2(shading, lefts.data(), rights.data(), vertical, avx.data(), width);
      for (int32_t i = 0; i < width; ++i) {
        const float expected = shading.Share(lefts[i], rights[i], vertical);
        ASSERT_EQ(std::bit_cast<uint32_t>(sse[i]), std::bit_cast<uint32_t>(expected)) << i << " " << j;
        if (HasAvx2()) {
          ASSERT_EQ(std::bit_cast<uint32_t>(avx[i]), std::bit_cast<uint32_t>(expected)) << i << " " << j;
        }
      }
    }
  }
}

TEST(EffectKernelsTest, DreamBorderRowsEqualTheOnePixelFade) {
  struct Case {
    float r0, r1;
    double aspect;
  };
  // A wide fade, a narrow one, none (r1 at r0), a border right at the centre.
  // Negative radii (from parameters outside their range) take no shortcut.
  const Case cases[] = {{120.0f, 300.0f, 1.0}, {200.5f, 201.25f, 0.9}, {150.0f, 150.0f, 1.0},
                        {0.0f, 180.0f, 1.2},   {250.0f, 90.0f, 1.0},   {-20.0f, 60.0f, 1.0}};
  const int32_t width = 721, height = 483;
  const int32_t cx = width / 2, cy = height / 2;
  const FadeTable& blends = FadeBlends();
  const std::vector<Pixel> pixels = TestPixels(width, 11);
  std::vector<double> across(width), distance(width), reference(width);
  std::vector<int32_t> alphas(width);
  std::vector<Pixel> out(width);
  for (const Case& c : cases) {
    for (int32_t i = 0; i < width; ++i) {
      const double dx = TruncateToInt((i - cx) * c.aspect);
      across[i] = dx * dx;
    }
    for (int32_t j = 0; j < height; ++j) {
      const double dy2 = static_cast<double>(j - cy) * (j - cy);
      for (const bool wide : {false, true}) {
        if (wide && !HasAvx2()) continue;
        RowDistances(across.data(), dy2, c.r0, c.r1, distance.data(), alphas.data(), width, wide);
        for (int32_t i = 0; i < width; ++i) {
          const double d = std::sqrt(across[i] + dy2);
          // The shortcut's stand-ins for pixels well inside or well beyond give the same pixel.
          if (wide && (distance[i] == 0.0 || distance[i] == INFINITY) && distance[i] != d) {
            ASSERT_EQ(DreamPixel(distance[i], alphas[i], pixels[i], c.r0, c.r1, blends),
                      DreamPixel(d, DreamFadeAlpha(d, c.r0, c.r1), pixels[i], c.r0, c.r1, blends))
                << i << " " << j;
            ASSERT_TRUE(d < 0.9991 * c.r0 || d > 1.0009 * std::max(c.r0, c.r1)) << i << " " << j;
            continue;
          }
          ASSERT_EQ(std::bit_cast<uint64_t>(distance[i]), std::bit_cast<uint64_t>(d)) << i << " " << j;
          // The alpha is read only inside the fade.
          if (d > c.r0 && static_cast<float>(d) <= c.r1) {
            ASSERT_EQ(alphas[i], DreamFadeAlpha(d, c.r0, c.r1)) << i << " " << j;
          }
        }
      }
      if (!HasAvx2()) continue;
      const int32_t done = DreamPixelsAvx2(distance.data(), alphas.data(), pixels.data(), out.data(), width, c.r0, c.r1);
      ASSERT_EQ(done, width - width % 8);
      for (int32_t i = 0; i < done; ++i)
        ASSERT_EQ(out[i], DreamPixel(distance[i], alphas[i], pixels[i], c.r0, c.r1, blends)) << i << " " << j;
    }
  }
}

TEST(EffectKernelsTest, DreamBorderFadeBlendsAsBlendPixel) {
  // Every alpha of the fade on every channel value, against the image helper's blend.
  const FadeTable& blends = FadeBlends();
  tqv::ImageBuffer image;
  std::vector<Pixel> storage(1);
  image.SetView(storage.data(), 1, 1, 4);
  for (uint32_t alpha = 0; alpha < 255; ++alpha) {
    for (uint32_t v = 0; v < 256; ++v) {
      storage[0] = 0xFF000000u | (v << 16) | (v << 8) | v;
      tqv::BlendPixel(0, 0, (alpha << 24) | (kDreamBorder & 0xFFFFFFu), image);
      ASSERT_EQ(storage[0] & 0xFF, blends.mixed[alpha][v]) << alpha << " " << v;
    }
  }
}

TEST(EffectKernelsTest, MetalRowsEqualThePixelRule) {
  struct Case {
    double picture, metal, shine, offset, complexity;
    int red, green, blue;
  };
  // The defaults, every share at its ends, a colour that clips, one of zero.
  const Case cases[] = {{0.4995, 0.4995, 0.65934, 0.31968, 0.31968, 205, 127, 50},
                        {0.999, 0.999, 0.999, 0.0, 0.999, 255, 255, 255},
                        {0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0},
                        {0.999, 0.2997, 0.5, 0.999, 0.1, 0, 128, 255}};
  constexpr int kSums = 766;
  const int32_t width = 203;  // a partial four at the end
  const std::vector<Pixel> pixels = TestPixels(width * 64, 5);
  std::vector<Pixel> out(width);
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  for (const Case& c : cases) {
    double level[kSums];
    for (int sum = 0; sum < kSums; ++sum) {
      const double l = sum / 768.0;
      const double angle = 6.283 * ((6.0 * c.complexity + 1.0) * l + c.offset);
      level[sum] = (l + 0.5 * (1.0 + c.shine * std::sin(angle))) * c.metal * 256.0;
    }
    const double colour[3] = {c.blue / 256.0, c.green / 256.0, c.red / 256.0};
    // The rule as the effect states it, for one pixel.
    auto expected = [&](Pixel p) {
      const uint8_t* s = reinterpret_cast<const uint8_t*>(&p);
      const double l = level[s[0] + s[1] + s[2]];
      Pixel result = p & 0xFF000000u;
      for (int j = 0; j < 3; ++j) {
        const auto v = static_cast<int32_t>(s[j] * c.picture + l * colour[j]);
        result |= static_cast<Pixel>(std::clamp(v, 0, 255)) << (8 * j);
      }
      return result;
    };
    // A sheen above every level (no step falls back) and one below most (most do).
    for (const double known : {1.0e9, 1.0}) {
      for (size_t first = 0; first < pixels.size(); first += width) {
        int fallbacks = 0;
        auto rule = [&](const uint8_t* s, uint8_t* o) {
          ++fallbacks;
          Pixel p;
          std::memcpy(&p, s, 4);
          const Pixel result = expected(p);
          std::memcpy(o, &result, 3);
        };
        const art::MetalRow row{level, colour, c.picture, &known, *std::max_element(level, level + kSums)};
        const auto* s = reinterpret_cast<const uint8_t*>(&pixels[first]);
        auto* o = reinterpret_cast<uint8_t*>(out.data());
        const int32_t done = art::MetalFour(row, s, o, width, rule);
        ASSERT_EQ(done, width - width % 4);
        for (int32_t x = 0; x < done; ++x) ASSERT_EQ(out[x], expected(pixels[first + x])) << x;
        if (known > 1.0e8) {
          EXPECT_EQ(fallbacks, 0);
        }
      }
    }
  }
}

TEST(EffectKernelsTest, FlameRampAddsEqualTheOneValueSums) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-3.0f, 3.0f);
  for (int64_t n = 0; n <= 45; ++n) {
    std::vector<float> line(n + 8), ramp(n + 8);
    for (float& v : line) v = value(random);
    for (float& v : ramp) v = value(random);
    std::vector<float> one = line, eight = line;
    AddRamp(one.data(), ramp.data(), n);
    AddRampAvx2(eight.data(), ramp.data(), n);
    for (size_t j = 0; j < line.size(); ++j)
      ASSERT_EQ(std::bit_cast<uint32_t>(eight[j]), std::bit_cast<uint32_t>(one[j])) << n << " " << j;
  }
}

TEST(EffectKernelsTest, FlameTongueStartsEqualTheOneTongueSteps) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // Field and frame sizes, every layer, time steps before the clip, along it, and so late
  // that the sine arguments leave the int32 range (the four-tongue path then steps back).
  for (const auto& [width, height] : {std::pair{820, 480}, std::pair{273, 97}, std::pair{2020, 1080}}) {
    std::vector<float> sine(FlameHeat::kSineSize), random(FlameHeat::kRandomSize), line(width),
        ramps(FlameHeat::RampStorage(width));
    std::vector<float> heat(size_t(width) * 2);
    FlameHeat flame({sine.data(), random.data(), line.data(), heat.data(), ramps.data()}, width, 2);
    for (int32_t layer = 0; layer < 4; ++layer) {
      flame.Reset(layer);
      for (const int64_t t : {int64_t{-5000}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{479}, int64_t{12345},
                              int64_t{987654}, int64_t{1} << 33, int64_t{1} << 45, -(int64_t{1} << 40)}) {
        for (int64_t step = 0; step < 7; ++step) {
          int32_t one[FlameHeat::kTongues], four[FlameHeat::kTongues];
          flame.TongueStarts(t + step, one, false);
          flame.TongueStarts(t + step, four, true);
          for (int32_t k = 0; k < FlameHeat::kTongues; ++k)
            ASSERT_EQ(four[k], one[k]) << width << " " << layer << " " << t + step << " " << k;
        }
      }
    }
  }
}

TEST(EffectKernelsTest, ColorKeyComponentsEqualTheOnePixelTerms) {
  struct Target {
    float r, g, b;
  };
  // The defaults, primaries, white (a zero across sum), black (all taken as 1), odd mixes.
  const Target targets[] = {{0.5f, 0.5f, 0.5f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f},
                            {0.0f, 0.0f, 0.0f}, {0.13f, 0.77f, 0.41f}, {0.99f, 0.01f, 0.6f}};
  const std::vector<Pixel> pixels = TestPixels(1 << 17, 9);
  const auto n = static_cast<int32_t>(pixels.size()) - 5;  // neither a multiple of four nor of eight
  std::vector<int32_t> along(pixels.size()), across(pixels.size());
  for (const Target& t : targets) {
    const ColorKeyTerms key(t.r, t.g, t.b, 1.0f - std::max({t.r, t.g, t.b}));
    for (const bool wide : {false, true}) {
      if (wide && !HasAvx2()) continue;
      const int32_t done = wide ? key.ComponentsEight(pixels.data(), n, along.data(), across.data())
                                : key.ComponentsFour(pixels.data(), n, along.data(), across.data());
      ASSERT_EQ(done, n - n % (wide ? 8 : 4));
      for (int32_t i = 0; i < done; ++i) {
        const int red = tqv::Red(pixels[i]), green = tqv::Green(pixels[i]), blue = tqv::Blue(pixels[i]);
        ASSERT_EQ(along[i], key.Along(red, green, blue)) << i;
        ASSERT_EQ(across[i], key.Across(red, green, blue)) << i;
      }
    }
  }
}

// Rows of lengths around whole eights counted by both forms, each row on top of the last:
// the histograms agree, and summed they hold every pixel once, at bin(pixel).
template <typename One, typename Eight, typename Bin>
void ExpectCountsAgree(size_t bins, size_t partials, One one, Eight eight, Bin bin, uint32_t seed) {
  const std::vector<Pixel> pixels = TestPixels(4099, seed);
  std::vector<uint32_t> byOne(partials * bins), byEight(partials * bins);
  size_t first = 0;
  for (int32_t width : {0, 1, 7, 8, 9, 64, 1000, 2977}) {
    one(pixels.data() + first, width, byOne.data());
    eight(pixels.data() + first, width, byEight.data());
    first += width;
    ASSERT_EQ(byEight, byOne) << width;
  }
  std::vector<uint32_t> total(bins), direct(bins);
  for (size_t i = 0; i < bins * partials; ++i) total[i % bins] += byOne[i];
  for (size_t i = 0; i < first; ++i) ++direct[bin(pixels[i])];
  EXPECT_EQ(total, direct);
}

TEST(EffectKernelsTest, BlackAndWhiteCountsEqualTheOnePixelCounts) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  using namespace black_and_white;
  ExpectCountsAgree(kSums, kPartialCounts, CountRow, CountRowAvx2,
                    [](Pixel p) { return tqv::Red(p) + tqv::Green(p) + tqv::Blue(p); }, 13);
}

TEST(EffectKernelsTest, BlackAndWhiteLevelsEqualTheOnePixelLevels) {
  using namespace black_and_white;
  const std::vector<Pixel> pixels = TestPixels(1003, 17);
  std::vector<Pixel> out(pixels.size());
  // Every blend weight; thresholds at both ends (none white: 768, all but black: 1) and
  // between.
  for (uint32_t k = 0; k <= 256; ++k) {
    for (int32_t threshold : {1, 2, 300, 383, 384, 765, 766, 768}) {
      const Levels levels{threshold, k};
      const auto n = static_cast<int32_t>(pixels.size());
      const int32_t fours = levels.Four(pixels.data(), out.data(), n);
      ASSERT_EQ(fours, n - n % 4);
      for (int32_t i = 0; i < fours; ++i) ASSERT_EQ(out[i], levels.One(pixels[i])) << k << " " << threshold;
      if (!HasAvx2()) continue;
      const int32_t eights = levels.Eight(pixels.data(), out.data(), n);
      ASSERT_EQ(eights, n - n % 8);
      for (int32_t i = 0; i < eights; ++i) ASSERT_EQ(out[i], levels.One(pixels[i])) << k << " " << threshold;
    }
  }
}

TEST(EffectKernelsTest, BlackAndWhiteOnePixelLevelsFollowTheRule) {
  // (k x channel + level x (256 - k)) >> 8 with level 15 below the threshold, 248 from it.
  using namespace black_and_white;
  const struct {
    Pixel in;
    int32_t threshold;
    uint32_t k;
    Pixel want;
  } cases[] = {
      {0x00102030u, 96, 0, 0xFFF8F8F8u},    // sum 96: at the threshold, white
      {0x00102030u, 97, 0, 0xFF0F0F0Fu},    // below it, black
      {0x12FF0000u, 256, 256, 0xFFFF0000u}, // the picture alone, opaque
      {0x00804020u, 1, 128, 0xFFBC9C8Cu},   // (128 c + 248 x 128) >> 8 = c / 2 + 124
      {0x00804020u, 768, 64, 0xFF2B1B13u},  // (64 c + 15 x 192) >> 8
  };
  for (const auto& c : cases) EXPECT_EQ(Levels({c.threshold, c.k}).One(c.in), c.want) << std::hex << c.in;
}

TEST(EffectKernelsTest, ContrastCountsEqualTheOnePixelCounts) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  using namespace contrast;
  // The brightness as the effect states it: (77 R + 150 G + 29 B) >> 4.
  ExpectCountsAgree(kBins, kPartialCounts, CountRow, CountRowAvx2,
                    [](Pixel p) { return (77 * tqv::Red(p) + 150 * tqv::Green(p) + 29 * tqv::Blue(p)) >> 4; }, 19);
}

TEST(EffectKernelsTest, ContrastEqualizedRowsEqualTheOnePixelSteps) {
  using namespace contrast;
  std::mt19937 random(23);
  // Equalised brightness tables: all zero (nothing counted), all 255, a ramp and random.
  std::vector<std::vector<uint32_t>> tables(4, std::vector<uint32_t>(kBins));
  std::fill(tables[1].begin(), tables[1].end(), 255u);
  for (int32_t i = 0; i < kBins; ++i) tables[2][i] = uint32_t(i) * 255 / (kBins - 1);
  for (uint32_t& v : tables[3]) v = random() % 256;
  // Black, near-black (sums at and around 3) and saturated pixels, then random ones.
  std::vector<Pixel> pixels = TestPixels(20011, 29);
  for (Pixel p : {0x00000000u, 0x00010101u, 0x00000102u, 0x00000003u, 0x00000004u, 0x00FF0000u, 0x0000FF01u})
    pixels.insert(pixels.begin(), p);
  std::vector<Pixel> out(pixels.size());
  const auto n = static_cast<int32_t>(pixels.size());
  for (const auto& table : tables) {
    for (const float blend : {0.0f, 0.5f, 0.37f, 1.0f}) {
      for (int32_t i = 0; i + 4 <= n; i += 4) EqualizeFour(&pixels[i], &out[i], table.data(), blend);
      for (int32_t i = 0; i + 4 <= n; ++i)
        ASSERT_EQ(out[i], EqualizePixel(pixels[i], table.data(), blend)) << std::hex << pixels[i];
      if (!HasAvx2()) continue;
      const int32_t done = EqualizeRowAvx2(pixels.data(), out.data(), n, table.data(), blend);
      ASSERT_EQ(done, n - n % 24);
      for (int32_t i = 0; i < done; ++i)
        ASSERT_EQ(out[i], EqualizePixel(pixels[i], table.data(), blend)) << std::hex << pixels[i];
    }
  }
}

TEST(EffectKernelsTest, StarRowsEqualTheOneColumnSteps) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(31);
  // Rows through the centre (dy 0.5) and far from it, both weights in use, row pieces
  // starting left and right of the centre, empty and partial fours.
  for (const double dy : {0.5, 1.5, 2.5, 17.5, 53.5}) {
    for (const double weight : {1.0, 2.0}) {
      for (const auto& [first, end] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 40}, std::pair{20, 101}}) {
        std::vector<Pixel> one(128), four;
        for (Pixel& p : one) p = random() % 65536;
        one[5] = 0;
        one[6] = 65535;
        four = one;
        const int32_t ix = 37;
        StarRow(one.data(), first, end, ix, dy, weight);
        const int32_t left = StarRowAvx2(four.data(), first, end, ix, dy, weight);
        ASSERT_EQ(left, first + (end - first) / 4 * 4);
        StarRow(four.data(), left, end, ix, dy, weight);
        ASSERT_EQ(four, one) << dy << " " << weight << " " << first;
      }
    }
  }
}

TEST(EffectKernelsTest, DivisibilityEqualsTheRemainder) {
  std::mt19937 random(37);
  // Every generator value against small and star-step divisors, random words against
  // large ones.
  for (uint32_t d : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 100u, 499u, 500u, 4096u, 32767u, 32768u, 65535u, 0x7FFFFFFFu}) {
    const Divisibility divides(d);
    for (uint32_t n = 0; n < 32768; ++n) ASSERT_EQ(divides(n), n % d == 0) << n << " " << d;
    for (int k = 0; k < 1000; ++k) {
      const uint32_t n = static_cast<uint32_t>(random()) / d * d + (k % 2 == 0 ? 0 : static_cast<uint32_t>(k) % d);
      ASSERT_EQ(divides(n), n % d == 0) << n << " " << d;
    }
  }
}

TEST(EffectKernelsTest, SnowRemaindersTruncateAsTheOperator) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
  // Multiples of the divisors and their neighbours of either sign up to the ends of the
  // range, values a float holds exactly near those ends, and random ones of either sign.
  std::vector<int32_t> values = {0, 2147483520, -2147483520, 2147483392, -2147483392, 16777216, -16777216};
  for (int32_t d : {snow::kSpace, snow::kDepthSpan})
    for (int32_t k = 0; k <= 2147483520 / d; k += k < 100 ? 1 : 997)
      for (int32_t off = -1; off <= 1; ++off)
        for (int32_t sign : {-1, 1}) {
          const float whole = static_cast<float>(sign * (k * d + off));  // the nearest value a float holds
          if (std::fabs(whole) < 2147483648.0f) values.push_back(static_cast<int32_t>(whole));
        }
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    const float whole = std::ldexp(static_cast<float>(random() % 16777216), static_cast<int>(random() % 8));
    values.push_back(static_cast<int32_t>(random() % 2 != 0 ? -whole : whole));
  }
  while (values.size() % 8 != 0) values.push_back(0);
  for (int32_t d : {snow::kSpace, snow::kDepthSpan}) {
    for (size_t i = 0; i < values.size(); i += 8) {
      int32_t lanes[8];
      snow::TruncatingRemainderEight(&values[i], d, lanes);
      for (int k = 0; k < 8; ++k) ASSERT_EQ(lanes[k], values[i + k] % d) << values[i + k] << " " << d;
    }
  }
}

TEST(EffectKernelsTest, SnowFlakeEightsEqualTheOneFlakeSteps) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
  struct Case {
    float taus[2];
    int times;
    int32_t height;
  };
  // Times of the first frames and late ones, fields 1/60 s apart, times before the clip,
  // falls near either end of the int32 range (their remainders from the far ends of the
  // quotient's reach), ones leaving it (the eight then decline), and random times of
  // either sign.
  std::vector<Case> cases = {{{0.0f, 0.0f}, 1, 480},          {{0.016666668f, 0.033333335f}, 2, 480},
                             {{1.7f, 1.7166667f}, 2, 1080},   {{-3.5f, 0.0f}, 1, 97},
                             {{250.0f, 250.01666f}, 2, 2160}, {{5000.0f, 0.0f}, 1, 1},
                             {{715827.8f, -715827.8f}, 2, 480}, {{715828.0f, 0.0f}, 1, 480},
                             {{-715828.0f, 0.0f}, 1, 480},    {{1.0e6f, 0.0f}, 1, 480}};
  std::mt19937 random(11);
  std::uniform_real_distribution<float> anyTime(-720000.0f, 720000.0f);
  for (int i = 0; i < 200; ++i) cases.push_back({{anyTime(random), anyTime(random)}, 2, 1080});
  // Flake numbers from the start, around the largest count, and where j^2 and j^4 wrap.
  const uint32_t starts[] = {0, 8, 25000, 65528, 65536, 1u << 20, 4294967288u};
  for (const Case& c : cases) {
    for (uint32_t start : starts) {
      for (uint32_t j = start; j < start + 32 && j >= start; j += 8) {
        snow::FlakeEight eight;
        const bool done = snow::FlakeEightAvx2(j, c.taus, c.times, c.height, eight);
        bool fits = true;
        for (uint32_t k = 0; k < 8; ++k) {
          const int32_t baseY = snow::FallBase(j + k);
          for (int t = 0; t < c.times; ++t) fits = fits && std::fabs(baseY + c.taus[t] * snow::kFall) < 2147483648.0f;
        }
        ASSERT_EQ(done, fits) << j << " " << c.taus[0];
        if (!done) continue;
        for (uint32_t k = 0; k < 8; ++k) {
          const int32_t baseY = snow::FallBase(j + k);
          const int32_t depth = snow::Depth(snow::LastSeed(j + k));
          ASSERT_EQ(eight.baseY[k], baseY) << j + k;
          ASSERT_EQ(eight.depth[k], depth) << j + k;
          for (int t = 0; t < c.times; ++t)
            ASSERT_EQ(eight.rows[t][k], snow::SpriteRow(snow::FallHeight(baseY, depth, c.taus[t], c.height)))
                << j + k << " " << c.taus[t];
        }
      }
    }
  }
}

TEST(EffectKernelsTest, SnowSwayEightsEqualTheOneFlakeSteps) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2";
  // Flake numbers in and out of order (the seen flakes of a batch), where j^3 and j^4 wrap,
  // with their own last seeds and with random ones.
  std::mt19937 random(5);
  std::vector<uint32_t> numbers;
  for (uint32_t j = 0; j < 64; ++j) numbers.push_back(j);
  for (uint32_t j : {1625u, 1626u, 65535u, 65536u, 2097151u, 2097152u, 4294967295u, 4294967294u}) numbers.push_back(j);
  for (int i = 0; i < 2000; ++i) numbers.push_back(static_cast<uint32_t>(random()));
  for (int own = 0; own < 2; ++own) {
    for (size_t i = 0; i + 8 <= numbers.size(); i += 8) {
      uint32_t seeds[8];
      for (int k = 0; k < 8; ++k) seeds[k] = own == 0 ? snow::LastSeed(numbers[i + k]) : static_cast<uint32_t>(random());
      snow::SwayEight eight;
      snow::SwayEightAvx2(&numbers[i], seeds, eight);
      for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(eight.baseX[k], snow::AcrossBase(numbers[i + k])) << numbers[i + k];
        ASSERT_EQ(std::bit_cast<uint32_t>(eight.phase[k]),
                  std::bit_cast<uint32_t>(snow::SwayTerm(seeds[k], snow::kPhaseDraw))) << seeds[k];
        ASSERT_EQ(std::bit_cast<uint32_t>(eight.rate[k]),
                  std::bit_cast<uint32_t>(snow::SwayTerm(seeds[k], snow::kRateDraw))) << seeds[k];
        ASSERT_EQ(std::bit_cast<uint32_t>(eight.reach[k]),
                  std::bit_cast<uint32_t>(snow::SwayTerm(seeds[k], snow::kReachDraw))) << seeds[k];
      }
    }
  }
}

TEST(EffectKernelsTest, SnowSpriteRowsWhitenAsTheOnePixelRule) {
  // Covers 0, 1, 254 and 255 (left as it is) in every place, then random ones, over
  // pixels with the extreme channels and random alpha.
  const std::vector<Pixel> pixels = TestPixels(4096, 9);
  std::mt19937 random(3);
  for (size_t i = 0; i + 7 <= pixels.size(); i += 7) {
    uint8_t cover[7];
    for (int k = 0; k < 7; ++k) {
      const uint8_t edges[] = {0, 1, 254, 255};
      cover[k] = i < 7 * 64 ? edges[(i / 7 + static_cast<size_t>(k)) % 4] : static_cast<uint8_t>(random());
    }
    Pixel row[7];
    std::copy_n(&pixels[i], 7, row);
    WhitenSeven(reinterpret_cast<uint8_t*>(row), cover);
    for (int k = 0; k < 7; ++k)
      ASSERT_EQ(row[k], cover[k] == 255 ? pixels[i + k] : Whiten(pixels[i + k], cover[k]))
          << std::hex << pixels[i + k] << " " << std::dec << int{cover[k]};
  }
}

}  // namespace
}  // namespace video::effects
