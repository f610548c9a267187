// The TQV family's allocators, images and image operations, driven directly.
#include <gtest/gtest.h>

#include <vector>

#include "video/families/tqv/Allocator.h"
#include "video/families/tqv/ImageBuffer.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace {

using video::tqv::BumpAllocator;
using video::tqv::ImageBuffer;
using video::tqv::ImageOps;
using video::tqv::Pixel;

// A piece is served only while used + size stays below the capacity: 40 + 59 = 99 passes, 60 + 40
// = 100 does not. The count grows in both cases, so after a refusal Used() reports what was asked
// for, not what was handed out.
TEST(BumpAllocator, ServesOnlyPiecesEndingStrictlyBeforeTheCapacityButCountsEveryRequest) {
  std::vector<uint8_t> block(100);
  BumpAllocator a(block.data(), 100);
  EXPECT_EQ(a.Alloc(40), block.data());
  EXPECT_EQ(a.Alloc(59), block.data() + 40);
  EXPECT_EQ(a.Used(), 99);
  BumpAllocator exact(block.data(), 100);
  exact.Alloc(60);
  EXPECT_EQ(exact.Alloc(40), nullptr);  // exactly the remaining space
  EXPECT_EQ(exact.Used(), 100);
  // With 100 bytes counted, even an empty piece would end at 100, so it is refused too.
  EXPECT_EQ(exact.Alloc(0), nullptr);
  EXPECT_EQ(exact.Used(), 100);
  // Rewinding the count is what makes a full allocator usable again: the next piece runs from 10
  // to 20, well inside the block.
  exact.SetUsed(10);
  EXPECT_EQ(exact.Alloc(10), block.data() + 10);
}

TEST(BumpAllocator, TheProcessWideEmptyAllocatorServesNothing) {
  EXPECT_EQ(BumpAllocator::Empty().Alloc(0), nullptr);
  EXPECT_EQ(BumpAllocator::Empty().Alloc(4), nullptr);
  ImageBuffer image;  // draws from the empty allocator
  EXPECT_EQ(image.AllocImage(2, 2), nullptr);
  EXPECT_TRUE(image.IsEmpty());
  video::tqv::SetPixelChecked(image, 0, 0, 1);  // ignored, nothing to write to
  // With no pixels behind the image there is no edge to clamp to, so the fetch answers 0 instead
  // of reading.
  EXPECT_EQ(video::tqv::FetchPixelClamped(image, 0, 0), 0u);
}

// Five by three pixels give the last column 4 and the last row 2, a stride of 5 x 4 = 20 bytes and
// 3 x 20 = 60 bytes drawn from the allocator.
TEST(ImageBuffer, AllocImageSetsInclusiveBoundsAndAStrideOfFourBytesPerPixel) {
  std::vector<uint8_t> block(4096);
  BumpAllocator allocator(block.data(), 4096);
  ImageBuffer image(allocator);
  ASSERT_NE(image.AllocImage(5, 3), nullptr);
  EXPECT_EQ(image.Right(), 4);
  EXPECT_EQ(image.Bottom(), 2);
  EXPECT_EQ(image.Width(), 5);
  EXPECT_EQ(image.Height(), 3);
  EXPECT_EQ(image.Stride(), 20);
  EXPECT_TRUE(image.OwnsPixels());
  EXPECT_EQ(allocator.Used(), 60);
}

// Both images take 24 bytes (3 x 2 x 4 and 2 x 3 x 4), so comparing sizes in bytes would let this
// copy through. The bounds themselves have to match.
TEST(ImageOps, CopyBetweenDifferentBoundsLeavesTheDestinationUntouched) {
  std::vector<uint8_t> block(4096);
  BumpAllocator allocator(block.data(), 4096);
  ImageBuffer source(allocator), destination(allocator);
  source.AllocImage(3, 2);
  destination.AllocImage(2, 3);
  ImageOps::Instance().Fill(source, 0xFF112233u);
  ImageOps::Instance().Fill(destination, 0x01020304u);
  ImageOps::Instance().Copy(destination, source);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(*destination.RowPointer(x, y), 0x01020304u);
}

TEST(ImageOps, CopyBetweenDifferentStridesCopiesRowByRow) {
  // Each source row holds five pixels, three visible and two of padding. The filler would turn up
  // in the destination if the rows were copied as one block.
  std::vector<Pixel> sourcePixels(3 * 5, 0xDEADBEEFu), destinationPixels(3 * 4, 0);
  ImageBuffer source, destination;
  source.SetView(sourcePixels.data(), 3, 3, 20);  // two pixels of padding per row
  destination.SetView(destinationPixels.data(), 3, 3, 12);
  // The value names its place, 12 being row 1, column 2, so a shifted row shows at once.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) *source.RowPointer(x, y) = Pixel(y * 10 + x);
  ImageOps::Instance().Copy(destination, source);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(*destination.RowPointer(x, y), Pixel(y * 10 + x));
}

TEST(ImageOps, ResamplingTwoPixelsToFourRepeatsTheEdges) {
  std::vector<Pixel> sourcePixels = {0xFF000000u | (200u << 16), 0xFF000000u | 100u};  // red 200 | blue 100
  std::vector<Pixel> out(4, 0);
  ImageBuffer source, destination;
  source.SetView(sourcePixels.data(), 2, 1, 8);
  destination.SetView(out.data(), 4, 1, 16);
  ImageOps::Instance().ResampleBilinear(destination, source);
  // Columns sample u = -0.25, 0.25, 0.75, 1.25: weights of the right pixel 0, 0.25, 0.75, 1.
  EXPECT_EQ(out[0], 0xFF000000u | (200u << 16));
  // Red falls and blue rises with the right pixel's weight: 200 x 0.75 = 150 and 100 x 0.25 = 25.
  EXPECT_EQ(out[1], 0xFF000000u | (150u << 16) | 25u);
  EXPECT_EQ(out[2], 0xFF000000u | (50u << 16) | 75u);
  EXPECT_EQ(out[3], 0xFF000000u | 100u);
}

TEST(ImageOps, ResamplingToEqualBoundsIsACopyKeepingAlpha) {
  // The alphas 0x12 and 0x9A differ from opaque, so a path that forced alpha to 255 would fail
  // here.
  std::vector<Pixel> sourcePixels = {0x12345678u, 0x9ABCDEF0u};
  std::vector<Pixel> out(2, 0);
  ImageBuffer source, destination;
  source.SetView(sourcePixels.data(), 2, 1, 8);
  destination.SetView(out.data(), 2, 1, 8);
  ImageOps::Instance().ResampleBilinear(destination, source);
  EXPECT_EQ(out, sourcePixels);
}

TEST(PixelOps, FetchClampsToTheNearestEdgeAndSetIgnoresOutsidePoints) {
  // The rows are 1 2 3 and 4 5 6: (9, 0) clamps to column 2, value 3, and (1, 9) to row 1, value
  // 5.
  std::vector<Pixel> pixels = {1, 2, 3, 4, 5, 6};
  ImageBuffer image;
  image.SetView(pixels.data(), 3, 2, 12);
  EXPECT_EQ(video::tqv::FetchPixelClamped(image, -5, -5), 1u);
  EXPECT_EQ(video::tqv::FetchPixelClamped(image, 9, 0), 3u);
  EXPECT_EQ(video::tqv::FetchPixelClamped(image, 1, 9), 5u);
  // One point lies just past each edge. Without the check on x, (3, 0) would land on the first
  // pixel of row 1, which is why the whole vector is compared.
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) video::tqv::SetPixelChecked(image, x, y, 99);
  EXPECT_EQ(pixels, (std::vector<Pixel>{1, 2, 3, 4, 5, 6}));
}

struct BlendRow {
  Pixel old;
  Pixel colour;
  Pixel expected;
};

TEST(PixelOps, BlendMixesByAlphaAndKeepsChannelsWithinFifteenTo248) {
  // The last row's channels are cut, not rounded: 191.7 gives 0xBF, 64 + a x 191 = 159.9 gives
  // 0x9F and 32 + a x 223 = 143.9 gives 0x8F.
  const BlendRow rows[] = {
      {0x00FFFFFFu, 0xFF000000u, 0xFF000000u},  // opaque black is written as it is
      {0xFF000000u, 0xFEFFFFFFu, 0xFFF8F8F8u},  // 254/255 of white: 254, clamped to 248
      {0xFFFFFFFFu, 0xFE000000u, 0xFF0F0F0Fu},  // 254/255 of black over white: 1, clamped to 15
      {0xFF000000u, 0x00FFFFFFu, 0xFF0F0F0Fu},  // alpha 0 still clamps
      {0xFF804020u, 0x80FFFFFFu, 0xFFBF9F8Fu},  // a = 128/255: 128 + a x 127 = 191.7, ...
  };
  for (const BlendRow& row : rows) {
    std::vector<Pixel> pixels = {row.old};
    ImageBuffer image;
    image.SetView(pixels.data(), 1, 1, 4);
    video::tqv::BlendPixel(0, 0, row.colour, image);
    EXPECT_EQ(pixels[0], row.expected) << std::hex << row.colour;
    // Points outside the single pixel must leave it alone. Opaque black skips the clamp, so a
    // stray write would show in each row whose result is not black already.
    video::tqv::BlendPixel(1, 0, 0xFF000000u, image);
    video::tqv::BlendPixel(0, -1, 0xFF000000u, image);
    EXPECT_EQ(pixels[0], row.expected);
  }
}

}  // namespace
