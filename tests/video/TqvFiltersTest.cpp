// The family's box blur and 2x downsampling, driven directly; the blur against scipy's
// running mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "video/families/tqv/BoxBlur.h"
#include "video/families/tqv/Downsample2x.h"
#include "video/families/tqv/PixelOps.h"

namespace {

using video::tqv::ImageBuffer;
using video::tqv::Pixel;

// The view in image points at the storage of pixels, with rows w * 4 bytes apart and no padding,
// so whatever a pass writes through image shows up in pixels. Assign only contents of the same
// size to pixels, as the tests do; a reallocation would leave the view pointing at freed memory.
struct Picture {
  int32_t width, height;
  std::vector<Pixel> pixels;
  ImageBuffer image;
  Picture(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h) { image.SetView(pixels.data(), w, h, w * 4); }
};

// Alpha is dropped and the bytes go out as red, green, blue, the order in which
// ExpectFloorOrOneLess indexes its reference (3 * i + c).
std::vector<uint8_t> Rgb(const std::vector<Pixel>& pixels) {
  std::vector<uint8_t> bytes;
  for (Pixel p : pixels) {
    bytes.push_back(uint8_t(video::tqv::Red(p)));
    bytes.push_back(uint8_t(video::tqv::Green(p)));
    bytes.push_back(uint8_t(video::tqv::Blue(p)));
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the caller starts the script that reads the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each channel of ours equals the floor of the true mean or is one less (the divisor is
// 65536 / (2r + 1) rounded down).
void ExpectFloorOrOneLess(const std::vector<Pixel>& ours, const uint8_t* reference, const char* pass) {
  int mismatches = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int got[3] = {video::tqv::Red(ours[i]), video::tqv::Green(ours[i]), video::tqv::Blue(ours[i])};
    for (int c = 0; c < 3; ++c) {
      const int want = reference[3 * i + c];
      // The counter is raised only once a channel is known to be wrong, and the first five
      // mismatches are printed, a limit shared with the alpha check. The total still reaches the
      // final expectation.
      if ((got[c] != want && got[c] != want - 1) && ++mismatches <= 5)
        ADD_FAILURE() << pass << " pixel " << i << " channel " << c << ": " << got[c] << " vs scipy " << want;
    }
    if (video::tqv::Alpha(ours[i]) != 255 && ++mismatches <= 5) ADD_FAILURE() << pass << " alpha at " << i;
  }
  EXPECT_EQ(mismatches, 0) << pass;
}

TEST(BoxBlur, RowsThenColumnsMatchScipysRunningMeanForEveryRadius) {
  const std::string dir = ::testing::TempDir();
  std::mt19937 random(15);
  // The tolerance of one holds up to the largest radius here: for r = 135 the divisor is 65536 /
  // 271 = 241, and 241 x 271 = 65311, so a window full of 255 loses about 0.88 of a level, still
  // less than one.
  for (int32_t r : {0, 1, 3, 100, 135}) {
    SCOPED_TRACE(r);
    Picture picture(83, 57);  // radii beyond the picture repeat its edges many times
    for (Pixel& p : picture.pixels) p = random();
    const std::vector<Pixel> original = picture.pixels;
    video::tqv::BoxBlurRows(picture.image, r);
    // Both passes work in place, so the rows result is copied before the columns pass overwrites
    // it. It also serves as the reference's input for the columns, which keeps the first pass's
    // rounding out of the second comparison.
    const std::vector<Pixel> rows = picture.pixels;
    video::tqv::BoxBlurColumns(picture.image, r);

    const std::string rowsIn = dir + "blur_rows_in.rgb", columnsIn = dir + "blur_columns_in.rgb",
                      out = dir + "blur_out.rgb";
    WriteFile(rowsIn, Rgb(original));
    WriteFile(columnsIn, Rgb(rows));
    const std::string command = "/usr/bin/python3 " SUITE_SOURCE_DIR "/tests/oracles/box_blur_reference.py 83 57 " +
                                std::to_string(r) + " " + rowsIn + " " + columnsIn + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The script's output holds two RGB pictures, rows then columns: 2 x 83 x 57 x 3 = 28386
    // bytes. A shorter file must stop the test here, because the comparisons below index it
    // without a bounds check.
    ASSERT_EQ(reference.size(), 2 * original.size() * 3);
    ExpectFloorOrOneLess(rows, reference.data(), "rows");
    ExpectFloorOrOneLess(picture.pixels, reference.data() + original.size() * 3, "columns");
  }
}

// The blur as its contract states it: per channel, the sum of the 2r + 1 edge-extended
// values times 65536 / (2r + 1) (rounded down), shifted right by 16; alpha 255.
std::vector<Pixel> BlurByFormula(const std::vector<Pixel>& in, int32_t width, int32_t height, int32_t r,
                                 bool alongRows) {
  // Results go to a separate vector, so each window sums original values and not ones already
  // blurred.
  std::vector<Pixel> out(in.size());
  const int64_t divisor = 65536 / (2 * r + 1);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      Pixel p = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        int64_t sum = 0;
        for (int32_t d = -r; d <= r; ++d) {
          const int32_t xs = alongRows ? std::clamp(x + d, 0, width - 1) : x;
          const int32_t ys = alongRows ? y : std::clamp(y + d, 0, height - 1);
          sum += (in[size_t(ys) * width + xs] >> shift) & 0xFF;
        }
        // The divisor times 2r + 1 is at most 65536, so the shifted value is at most 255 and
        // cannot spill into the next channel. For r = 1 a window of 255s gives 765 x 21845 >> 16 =
        // 254.
        p |= Pixel((sum * divisor) >> 16) << shift;
      }
      out[size_t(y) * width + x] = p;
    }
  }
  return out;
}

TEST(BoxBlur, EachPassEqualsItsFixedPointFormulaExactly) {
  std::mt19937 random(16);
  constexpr int32_t kWidth = 43, kHeight = 29;  // whole runs of eight and a remainder
  for (int32_t r : {1, 2, 5, 7, 8, 127, 128}) {
    SCOPED_TRACE(r);
    Picture picture(kWidth, kHeight);
    for (Pixel& p : picture.pixels) p = random();
    const std::vector<Pixel> original = picture.pixels;
    video::tqv::BoxBlurRows(picture.image, r);
    ASSERT_EQ(picture.pixels, BlurByFormula(original, kWidth, kHeight, r, true));
    // Restoring the input tests the columns pass by itself, not on top of the rows result.
    picture.pixels = original;
    video::tqv::BoxBlurColumns(picture.image, r);
    ASSERT_EQ(picture.pixels, BlurByFormula(original, kWidth, kHeight, r, false));
  }
}

TEST(BoxBlur, BothPassesIntoAnotherImageEqualTheFormulaRowByRow) {
  std::mt19937 random(17);
  struct Size {
    int32_t width, height;
  };
  // Whole eights and a remainder, fewer columns than eight, fewer rows than the window,
  // a single row and a single column.
  const Size sizes[] = {{43, 29}, {5, 12}, {16, 3}, {9, 1}, {1, 9}};
  for (const Size size : sizes) {
    for (int32_t r = 1; r <= 7; ++r) {
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " r " << r);
      Picture source(size.width, size.height);
      for (Pixel& p : source.pixels) p = random();
      const std::vector<Pixel> original = source.pixels;
      // Rows come first and are rounded down to whole bytes before the columns are summed;
      // swapping the passes could change the low bits.
      const std::vector<Pixel> want = BlurByFormula(BlurByFormula(original, size.width, size.height, r, true),
                                                    size.width, size.height, r, false);
      Picture destination(size.width, size.height);
      struct Rows {
        std::vector<int32_t> done;
      } rows;
      // The lambda captures nothing, so the list of finished rows reaches it through the context
      // pointer.
      auto note = [](void* context, int32_t y) { static_cast<Rows*>(context)->done.push_back(y); };
      // A refusal leaves the whole test as skipped, including the checks after the loops.
      if (!video::tqv::BoxBlurInto(source.image, destination.image, r, note, &rows)) {
        GTEST_SKIP() << "no fused path on this processor";
      }
      EXPECT_EQ(source.pixels, original);
      ASSERT_EQ(destination.pixels, want);
      // The callback must come exactly once per row, from the top down, even when the window is
      // taller than the picture.
      ASSERT_EQ(rows.done.size(), size_t(size.height));
      for (int32_t y = 0; y < size.height; ++y) ASSERT_EQ(rows.done[y], y);
      // In place, too.
      ASSERT_TRUE(video::tqv::BoxBlurInto(source.image, source.image, r, nullptr, nullptr));
      ASSERT_EQ(source.pixels, want);
    }
  }
  // Radii it does not serve and images of other bounds are left to the two passes.
  Picture a(8, 8), b(8, 7);
  // Radius 8 is the first above the served range of 1 to 7, and 0 the first below it.
  EXPECT_FALSE(video::tqv::BoxBlurInto(a.image, a.image, 8, nullptr, nullptr));
  EXPECT_FALSE(video::tqv::BoxBlurInto(a.image, a.image, 0, nullptr, nullptr));
  EXPECT_FALSE(video::tqv::BoxBlurInto(a.image, b.image, 2, nullptr, nullptr));
}

TEST(BoxBlur, ANegativeRadiusCountsAsZeroAndAHugeOneLeavesOpaqueBlack) {
  Picture picture(5, 4);
  // The alpha of 0x10 shows that a pass with radius zero still sets alpha to 255 while the colours
  // stay as they were.
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = 0x10203040u + Pixel(i);
  std::vector<Pixel> want = picture.pixels;
  for (Pixel& p : want) p |= 0xFF000000u;
  video::tqv::BoxBlurRows(picture.image, -7);
  video::tqv::BoxBlurColumns(picture.image, -1);
  EXPECT_EQ(picture.pixels, want);
  // From r = 32768 the fixed-point divisor 65536 / (2r + 1) is 0.
  video::tqv::BoxBlurRows(picture.image, 40000);
  for (Pixel p : picture.pixels) EXPECT_EQ(p, 0xFF000000u);
}

TEST(BoxBlur, RadiiBeyondThePictureDivideByTheirOwnFixedPointDivisor) {
  // A uniform picture: every window sums 128 x (2r + 1), scaled by 65536 / (2r + 1)
  // rounded down: 7 for r = 4096, 6 for r = 5000.
  for (auto [r, want] : {std::pair{4096, 128 * 8193 * 7 >> 16}, std::pair{5000, 128 * 10001 * 6 >> 16}}) {
    SCOPED_TRACE(r);
    Picture picture(6, 5);
    for (Pixel& p : picture.pixels) p = 0x00808080u;
    video::tqv::BoxBlurRows(picture.image, r);
    // Multiplying by 0x010101 copies the level into the three colour channels.
    for (Pixel p : picture.pixels) ASSERT_EQ(p, 0xFF000000u | Pixel(want) * 0x010101u);
    for (Pixel& p : picture.pixels) p = 0x00808080u;
    video::tqv::BoxBlurColumns(picture.image, r);
    for (Pixel p : picture.pixels) ASSERT_EQ(p, 0xFF000000u | Pixel(want) * 0x010101u);
  }
}

TEST(BoxBlur, ImagesAtAnyByteAddressAndEmptyImagesAreSafe) {
  // The extra byte makes room for the view to start at offset 1 and still end inside the vector.
  std::vector<uint8_t> bytes(4 * 9 * 3 + 1, 0x80);
  ImageBuffer shifted;
  shifted.SetView(reinterpret_cast<Pixel*>(bytes.data() + 1), 9, 3, 9 * 4);  // misaligned on purpose
  video::tqv::BoxBlurRows(shifted, 2);
  video::tqv::BoxBlurColumns(shifted, 2);
  // Rows: 5 x 128 x 13107 >> 16 = 127; columns: 5 x 127 x 13107 >> 16 = 126.
  EXPECT_EQ(video::tqv::FetchPixelClamped(shifted, 4, 1), 0xFF7E7E7Eu);
  // A buffer with no view set has nothing to compare; the test only needs both calls to return.
  ImageBuffer empty;
  video::tqv::BoxBlurRows(empty, 3);
  video::tqv::BoxBlurColumns(empty, 3);
}

TEST(Downsample2x, AveragesEach2x2BlockRoundingDownOnlyWhenTheSourceIsExactlyTwiceTheSize) {
  Picture source(4, 2), destination(2, 1);
  // Block at x 0..1: red 1, 2, 3, 5 (sum 11 -> 2); green 255 x 4; blue 0, 0, 0, 3 (-> 0).
  source.pixels = {0x0001FF00u, 0x0002FF00u, 0x00000000u, 0x00000000u,
                   0x0003FF00u, 0x0005FF03u, 0x00000000u, 0xFFFFFFFFu};
  video::tqv::Downsample2x(source.image, destination.image);
  EXPECT_EQ(destination.pixels[0], 0xFF02FF00u);
  // Three of the four source pixels have alpha 0, yet the result is opaque: alpha is set, not
  // averaged.
  EXPECT_EQ(destination.pixels[1], 0xFF3F3F3Fu);  // 255 / 4 in each channel

  Picture odd(5, 2), untouched(2, 1);
  // A width of 5 is not twice 2, so nothing may be written. The alpha of 7 and 8 is 0, so even a
  // write of opaque alpha would show.
  untouched.pixels = {7, 8};
  video::tqv::Downsample2x(odd.image, untouched.image);
  EXPECT_EQ(untouched.pixels, (std::vector<Pixel>{7, 8}));
}

}  // namespace
