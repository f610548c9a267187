// The eight-pixel byte ramp against the plain division it stands for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "video/effects/ByteRamp.h"

namespace video::effects {
namespace {

TEST(ByteRampTest, LanesEqualTheRoundedDownDivisionForEveryFactorByteAndAlpha) {
  if (!ByteRampHasLanes()) GTEST_SKIP() << "no AVX2 on this processor";
  // Every byte value in each of the four byte places, over 64 pixels plus a tail of 3.
  constexpr int kPixels = 67;
  std::vector<uint8_t> source(kPixels * 4), pixels(kPixels * 4);
  for (int i = 0; i < kPixels * 4; ++i) source[i] = static_cast<uint8_t>(i * 4 + i / 64);
  for (uint32_t c = 0; c < 256; ++c) {
    // The offsets of a lightening toward black and toward white, the largest the lanes
    // hold, and a few between.
    for (const uint32_t k : {0u, (255 - c) * 255, kByteRampLimit - c * 255, (kByteRampLimit - c * 255) / 3, 1u}) {
      pixels = source;
      ASSERT_EQ(ByteRampRun(pixels.data(), kPixels, c, k), 64);
      for (int i = 0; i < kPixels * 4; ++i) {
        const uint8_t expected = i >= 64 * 4 || i % 4 == 3 ? source[i] : static_cast<uint8_t>((c * source[i] + k) / 255);
        ASSERT_EQ(pixels[i], expected) << "c " << c << " k " << k << " byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace video::effects
