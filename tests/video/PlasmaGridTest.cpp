// The plasma grid against the diamond-square subdivision worked one cell at a time, in the
// order the cells take their draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/crt/Random.h"
#include "video/effects/PlasmaGrid.h"

namespace video::effects {
namespace {

// The whole grid is worked out in the constructor. Cell (0, 0) is never written and stays 0, which
// is why lowest and highest can start at 0 and still be the true extremes.
struct Reference {
  int32_t size;
  std::vector<float> values;
  float lowest = 0.0f, highest = 0.0f;

  // Wraps both ways, so the grid tiles. The second modulo is for negative coordinates: with size
  // 8, -1 gives (-1 + 8) % 8 = 7.
  float& At(int32_t x, int32_t y) { return values[((x % size + size) % size) + ((y % size + size) % size) * size]; }
  void Set(int32_t x, int32_t y, float v) {
    At(x, y) = v;
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }

  Reference(int32_t power, float roughness, int32_t seed) : size(1 << power), values(size_t(size) * size, 0.0f) {
    crt::srand(static_cast<unsigned>(seed));
    float amplitude = 1.0f;
    const float factor = std::pow(2.0f, -roughness);
    for (int32_t d = size; d > 1; d /= 2) {
      const int32_t h = d / 2;
      const float scale = amplitude * 0.00006103702f;
      // One draw for each cell. A draw of 0 gives +amplitude and 32767 gives about -amplitude.
      auto noise = [&] { return amplitude - static_cast<float>(crt::rand()) * scale; };
      for (int32_t x = h; x < size; x += d)
        for (int32_t y = h; y < size; y += d) {
          const float n = noise();
          Set(x, y, n + (At(x - h, y - h) + At(x - h, y + h) + At(x + h, y + h) + At(x + h, y - h)) * 0.25f);
        }
      // Edge midpoints read only corners and centres, never each other, so the order of the two
      // passes matters for the draws alone.
      for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t x = pass == 0 ? 0 : h; x < size; x += d)
          for (int32_t y = pass == 0 ? h : 0; y < size; y += d) {
            const float n = noise();
            Set(x, y, n + (At(x - h, y) + At(x + h, y) + At(x, y - h) + At(x, y + h)) * 0.25f);
          }
      // Roughness 1 halves the noise at each level: 1, 0.5, 0.25.
      amplitude *= factor;
    }
  }
};

TEST(PlasmaGridTest, GridMinimumMaximumAndGeneratorEqualTheCellByCellSubdivision) {
  struct Case {
    int32_t power;
    float roughness;
    int32_t seed;
  };
  for (const Case c : {Case{1, 0.87f, 0}, Case{3, 0.87f, 7}, Case{5, 0.5f, 125}, Case{7, 0.87f, 250},
                       Case{9, 0.87f, 125}, Case{10, 1.0f, 3}}) {
    const Reference expected(c.power, c.roughness, c.seed);
    // Taken before Generate seeds the generator again. If the grid drew more or fewer numbers than
    // the reference, its next draw would differ from this one.
    const int afterExpected = crt::rand();
    // Power 3 gives 1 << 6 = 64 cells. The -1 filling shows up a grid that relies on zeroed
    // memory.
    std::vector<float> values(size_t(1) << (2 * c.power), -1.0f);
    PlasmaGrid grid(values.data(), c.power);
    grid.Generate(c.roughness, 0, c.seed);
    EXPECT_EQ(crt::rand(), afterExpected) << "power " << c.power;
    // Compares bits, so even 0.0 against -0.0 fails; the order of the float additions counts.
    ASSERT_EQ(std::memcmp(values.data(), expected.values.data(), values.size() * sizeof(float)), 0)
        << "power " << c.power;
    EXPECT_EQ(grid.Minimum(), expected.lowest);
    EXPECT_EQ(grid.Maximum(), expected.highest);
  }
}

}  // namespace
}  // namespace video::effects
