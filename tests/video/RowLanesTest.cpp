// The row kernels of the relief, haze and letterbox effects against the one-pixel
// arithmetic they stand for, on extremes and random pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "video/effects/RowLanes.h"

namespace video::effects::lanes {
namespace {

// Extremes first (all 0, all 255, alternating), then random pixels.
std::vector<tqv::Pixel> Pixels(size_t count, uint32_t seed) {
  // A fixed seed makes failures repeatable. The first eight pixels are the same for every seed: 0
  // and 0xFFFFFFFF by turns, then 0xFF00FF00 and 0x00FF00FF by turns.
  std::mt19937 random(seed);
  std::vector<tqv::Pixel> pixels(count);
  for (size_t i = 0; i < count; ++i)
    pixels[i] = i < 4 ? (i % 2 == 0 ? 0u : 0xFFFFFFFFu) : (i < 8 ? 0xFF00FF00u >> (i % 2 * 8) : random());
  return pixels;
}

int Channel(tqv::Pixel p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

TEST(RowLanesTest, LumasMeansAndMixesEqualTheOnePixelArithmetic) {
  const std::vector<tqv::Pixel> a = Pixels(4096, 1), b = Pixels(4096, 2);
  // The two weights add up to 256, so m = 256 returns the first pixel's colours and m = 0 the
  // second's.
  for (const int m : {0, 1, 37, 128, 200, 255, 256}) {
    const int n = 256 - m;
    for (size_t i = 0; i < a.size(); i += 4) {
      const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a[i]));
      const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&b[i]));
      // _mm_store_si128 needs addresses that are multiples of 16.
      alignas(16) uint32_t lumas[4], means[4], mixes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lumas), FourLumas(pa));
      _mm_store_si128(reinterpret_cast<__m128i*>(means), FourMeans(pa, pb));
      _mm_store_si128(reinterpret_cast<__m128i*>(mixes),
                      FourMixes(pa, pb, _mm_set1_epi16(static_cast<int16_t>(m)), _mm_set1_epi16(static_cast<int16_t>(n))));
      for (size_t k = 0; k < 4; ++k) {
        const tqv::Pixel p = a[i + k], q = b[i + k];
        // Lumas and means don't depend on the weight, so one round is enough for them.
        if (m == 0) {
          // The weights 77, 150 and 29 add up to 256, so white gives exactly 255.
          ASSERT_EQ(lumas[k], uint32_t((77 * Channel(p, 16) + 150 * Channel(p, 8) + 29 * Channel(p, 0)) / 256)) << i;
          // The mean's top byte is 255 whatever the inputs hold, and halves are cut off: 0 and 255
          // give 127.
          uint32_t mean = 0xFF000000u;
          for (int shift : {0, 8, 16}) mean |= uint32_t((Channel(p, shift) + Channel(q, shift)) / 2) << shift;
          ASSERT_EQ(means[k], mean) << i;
        }
        // Unlike the mean, the mix keeps the top byte of the first pixel and does not blend it.
        uint32_t mix = p & 0xFF000000u;
        for (int shift : {0, 8, 16}) mix |= uint32_t((Channel(p, shift) * m + Channel(q, shift) * n) / 256) << shift;
        ASSERT_EQ(mixes[k], mix) << "m " << m << " pixel " << i + k;
      }
    }
  }
}

TEST(RowLanesTest, VeilEqualsTheOnePixelVeilAndStopsAtThePeriod) {
  // AVX2 instructions can't run on a processor without them, so the test is skipped there rather
  // than failed.
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> shares(1024);
  // The first four shares are 0, 1, 0, 1: no veil and full veil next to each other.
  for (size_t i = 0; i < shares.size(); ++i) shares[i] = i < 4 ? float(i % 2) : unit(random);
  // 7 is too short for one run of eight, 8 is exactly one, 1030 ends just past the 1024 shares,
  // and 2100 goes through them twice and begins a third time.
  for (const int32_t width : {7, 8, 720, 1030, 2100}) {
    const int32_t period = std::min(width, 1024);
    std::vector<tqv::Pixel> row = Pixels(size_t(width), uint32_t(width)), original = row;
    const int32_t done = VeilRun8(row.data(), width, shares.data(), period);
    // Only whole runs are done: width 7 gives 0, 1030 gives 1024 and 2100 gives 2096. The caller
    // has to finish the remaining columns.
    EXPECT_EQ(done, width / 8 * 8) << width;
    for (int32_t x = 0; x < width; ++x) {
      if (x >= done) {
        ASSERT_EQ(row[size_t(x)], original[size_t(x)]);
        continue;
      }
      // Column 1024 takes share 0 again. Rows narrower than 1024 never reach the wrap.
      const float share = shares[size_t(x & 1023)];
      uint32_t veiled = 0xFF000000u;
      // The top byte becomes 255 in any case. A share of 0 leaves a colour as it was, a share of 1
      // turns it into 240.
      for (int shift : {0, 8, 16})
        veiled |= uint32_t(static_cast<int>(static_cast<float>(Channel(original[size_t(x)], shift)) * (1.0f - share) +
                                            share * 240.0f) & 0xFF)
                  << shift;
      ASSERT_EQ(row[size_t(x)], veiled) << "width " << width << " column " << x;
    }
  }
}

TEST(RowLanesTest, TexelLineEqualsTheFourProductShareOfEveryTexelColumn) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Sizes must be powers of two, because size - 1 serves as the mask that wraps the columns.
  for (const int32_t size : {4, 128, 256, 512, 1024}) {
    std::vector<float> lo(static_cast<size_t>(size)), up(static_cast<size_t>(size));
    for (int32_t g = 0; g < size; ++g) {
      // Ends of the range and values too small for a float's full precision among them.
      const float pick[] = {0.0f, 1.0f, 1e-40f, 3e-39f, unit(random)};
      lo[size_t(g)] = pick[g % 7 < 5 ? g % 7 : 4];
      up[size_t(g)] = g % 5 == 0 ? unit(random) : pick[(g + 2) % 5];
    }
    for (const bool lower : {false, true}) {
      alignas(16) float line[1024];
      TexelLine(lo.data(), up.data(), lower, size - 1, line);
      const float fy = lower ? 1.0f : 0.0f;
      for (int32_t tx = 0; tx < 1024; ++tx) {
        // Two texels fall on each grid column. Texel 5 lies halfway between columns 2 and 3; with
        // size 4, texel 7 lies between column 3 and, wrapped, column 0.
        const int32_t g0 = (tx / 2) & (size - 1), g1 = (tx / 2 + 1) & (size - 1);
        const auto fx = static_cast<float>(tx % 2);
        // The four weights add up to 4, hence the division. For texel 5 with fy = 1 each weight is
        // 1, which gives the plain mean of four values. The result must match exactly, so the
        // order of products and sums is part of the rule.
        const float expected = (lo[size_t(g0)] * (2.0f - fx) * fy + lo[size_t(g1)] * fx * fy +
                                up[size_t(g0)] * (2.0f - fx) * (2.0f - fy) + up[size_t(g1)] * fx * (2.0f - fy)) /
                               4.0f;
        ASSERT_EQ(line[tx], expected) << "size " << size << " fy " << fy << " texel " << tx;
      }
    }
  }
}

// The weights must add up to 1 << shift, as 7 + 1 = 8 does for shift 3, so that two equal bytes
// mix to themselves.
template <uint32_t wa, uint32_t wb, int shift>
void CheckMix() {
  const std::vector<tqv::Pixel> a = Pixels(1027, wa), b = Pixels(1027, wb + 7);
  // 1027 pixels are 128 runs of eight with three left over. The filler shows that those three are
  // not written.
  std::vector<tqv::Pixel> out(a.size(), 0x12345678u);
  const int32_t done = MixRun8<wa, wb, shift>(a.data(), b.data(), out.data(), int32_t(a.size()));
  EXPECT_EQ(done, 1024);
  for (int32_t j = 0; j < int32_t(a.size()); ++j) {
    uint32_t expected = 0;
    // All four bytes are mixed, the top one too, and the result is rounded down: 255 and 0 at 7 to
    // 1 give 1785 >> 3 = 223.
    for (int byte = 0; byte < 32; byte += 8)
      expected |= ((wa * (a[size_t(j)] >> byte & 0xFF) + wb * (b[size_t(j)] >> byte & 0xFF)) >> shift) << byte;
    ASSERT_EQ(out[size_t(j)], j < done ? expected : 0x12345678u) << wa << "/" << wb << " pixel " << j;
  }
}

TEST(RowLanesTest, LetterboxMixesEqualTheOnePixelMixForEachRowWeight) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // A fatal failure leaves only the CheckMix call it happens in, so the other weight pairs still
  // run.
  CheckMix<7, 1, 3>();
  CheckMix<3, 1, 2>();
  CheckMix<5, 3, 3>();
  CheckMix<3, 5, 3>();
  CheckMix<1, 3, 2>();
  CheckMix<1, 7, 3>();
}

}  // namespace
}  // namespace video::effects::lanes
