// The glow that spreads from seed pixels, and the light it adds, driven directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/crt/Random.h"
#include "video/effects/GlowQueue.h"
#include "video/effects/LightningBolt.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace {

using video::effects::GlowQueue;
using video::tqv::BumpAllocator;
using video::tqv::ImageBuffer;
using video::tqv::Pixel;

struct Canvas {
  explicit Canvas(int w, int h) : pixels(size_t(w) * h, 0xFF000000u), block(1 << 16), allocator(block.data(), 1 << 16) {
    image.SetView(pixels.data(), w, h, w * 4);
  }
  int RedAt(int x, int y) const { return video::tqv::Red(pixels[size_t(y) * image.Width() + x]); }
  std::vector<Pixel> pixels;
  std::vector<uint8_t> block;
  BumpAllocator allocator;
  ImageBuffer image;
};

// Light halves at every step: a pixel at a distance of d steps (moving up, down, left or
// right) from the seed gets trunc(200 / 2^d), the steps cut to 0 below 5.
TEST(GlowQueue, LightDecaysWithTheWalkingDistanceFromTheSeed) {
  crt::srand(1);
  Canvas canvas(9, 9);
  {
    GlowQueue queue(canvas.allocator, 1000);
    queue.SetDecayFactors(0.5, 0.5, 0.5);
    queue.PushSeed(4, 4, video::tqv::MakePixel(200, 200, 200, 255));
    queue.Spread(canvas.image);
  }
  const int levels[] = {200, 100, 50, 25, 12, 6, 0, 0, 0};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const int d = std::abs(x - 4) + std::abs(y - 4);
      EXPECT_EQ(canvas.RedAt(x, y), levels[d]) << x << "," << y;
    }
}

TEST(GlowQueue, ALightPixelIsNeverDarkened) {
  crt::srand(1);
  Canvas canvas(5, 1);
  canvas.pixels[4] = 0xFF909090u;
  GlowQueue queue(canvas.allocator, 10);
  queue.SetDecayFactors(0.9, 0.9, 0.9);
  queue.PushSeed(0, 0, video::tqv::MakePixel(160, 160, 160, 255));
  queue.Spread(canvas.image);
  // 160, 144, 129, 116, then the brighter 144 stays.
  EXPECT_EQ(canvas.RedAt(0, 0), 160);
  EXPECT_EQ(canvas.RedAt(1, 0), 144);
  EXPECT_EQ(canvas.RedAt(2, 0), 129);
  EXPECT_EQ(canvas.RedAt(3, 0), 116);
  EXPECT_EQ(canvas.pixels[4], 0xFF909090u);
}

TEST(GlowQueue, ARingWithoutRoomDropsItsSeedsAndASmallCanvasIsSafe) {
  for (int capacity : {0, 1}) {
    crt::srand(1);
    Canvas canvas(1, 1);
    GlowQueue queue(canvas.allocator, capacity);
    queue.SetDecayFactors(0.5, 0.5, 0.5);
    queue.PushSeed(0, 0, video::tqv::MakePixel(200, 0, 0, 255));
    queue.PushSeed(0, 0, video::tqv::MakePixel(100, 0, 0, 255));
    queue.Spread(canvas.image);
    // Capacity 0 keeps nothing. Capacity 1 keeps the newest seed, and as two seeds came
    // for one place, lights it only when rand() x 2 / 32767 < 1: the first value after
    // seed 1 is 41.
    EXPECT_EQ(canvas.RedAt(0, 0), capacity == 0 ? 0 : 100);
  }
}

TEST(AddLight, MovesEachChannelTowardTwoHundredFortyEightByTheLightsShare) {
  std::vector<Pixel> pixels = {0x00000000u, 0x10FFFF08u};
  ImageBuffer image;
  image.SetView(pixels.data(), 2, 1, 8);
  video::effects::AddLight(0, 0, 0xFF969696u, image);  // grey 150, opaque
  EXPECT_EQ(pixels[0], 0xFF909090u);                   // 248 x 150 x 255 / 65536 = 144.7
  video::effects::AddLight(1, 0, 0x80FFFFFFu, image);  // white at alpha 128
  // 255 + (248 - 255) x 255 x 128 / 65536 = 255 - 3.49: 252; 8 + 240 x 0.498 = 127.5: 127.
  EXPECT_EQ(pixels[1], 0xFFFCFC7Fu);
  video::effects::AddLight(2, 0, 0xFFFFFFFFu, image);  // outside: ignored
  video::effects::AddLight(-1, 0, 0xFFFFFFFFu, image);
  EXPECT_EQ(pixels[1], 0xFFFCFC7Fu);
}

}  // namespace
