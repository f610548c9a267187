#include "video/families/tqv/BoxBlur.h"

#include <algorithm>
#include <vector>

#include "video/families/tqv/PixelOps.h"

namespace video::tqv {
namespace {

constexpr int32_t kFixedOne = 65536;
// From this radius on the fixed-point divisor is 0: every channel comes out 0.
constexpr int32_t kRadiusOfNoDivisor = kFixedOne / 2;
// Columns blurred together: one pass down the image serves them all, reading whole
// cache lines of each row.
constexpr int32_t kStripWidth = 16;

// Edge-extended copies of the current line (or strip of columns), per thread.
std::vector<Pixel>& ExtendedLine(size_t pixels) {
  thread_local std::vector<Pixel> line;
  if (line.size() < pixels) line.resize(pixels);
  return line;
}

struct Sums {
  int32_t red = 0, green = 0, blue = 0;
  void Add(Pixel p) {
    red += Red(p);
    green += Green(p);
    blue += Blue(p);
  }
  void Drop(Pixel p) {
    red -= Red(p);
    green -= Green(p);
    blue -= Blue(p);
  }
  // (sum x divisor) / 65536 per channel; sums are never negative, so the shift truncates.
  Pixel Mean(int32_t divisor) const {
    return kOpaque | static_cast<Pixel>(((red * divisor) >> 16) << 16) |
           static_cast<Pixel>(((green * divisor) >> 16) << 8) | static_cast<Pixel>((blue * divisor) >> 16);
  }
};

// The copy holds position k - r - 2 (clamped into 0..length-1) at index k, for
// k = 0 .. length + 2r + 3; the window of output position i is indices i + 2 .. i + 2r + 2.
int64_t ExtendedLength(int32_t length, int32_t r) { return int64_t{length} + 2 * int64_t{r} + 4; }

int32_t Source(int64_t k, int32_t r, int32_t length) {
  return static_cast<int32_t>(std::clamp<int64_t>(k - r - 2, 0, length - 1));
}

// True when the radius leaves nothing to average: the image is then opaque black.
bool BlackForRadius(ImageBuffer& image, int32_t r) {
  if (r < kRadiusOfNoDivisor) return false;
  for (int32_t y = 0; y < image.Height(); ++y) {
    auto* row = reinterpret_cast<uint8_t*>(image.Row(y));
    for (int32_t x = 0; x < image.Width(); ++x) StorePixel(row + 4 * x, kOpaque);
  }
  return true;
}

}  // namespace

void BoxBlurRows(ImageBuffer& image, int32_t r) {
  if (image.IsEmpty()) return;
  r = std::max(r, 0);
  if (BlackForRadius(image, r)) return;
  const int32_t width = image.Width();
  const int32_t divisor = kFixedOne / (2 * r + 1);
  const int64_t extended = ExtendedLength(width, r);
  std::vector<Pixel>& line = ExtendedLine(static_cast<size_t>(extended));
  for (int32_t y = 0; y < image.Height(); ++y) {
    auto* row = reinterpret_cast<uint8_t*>(image.Row(y));
    for (int64_t k = 0; k < extended; ++k) line[k] = LoadPixel(row + 4 * Source(k, r, width));
    Sums sums;
    for (int64_t k = 1; k <= 2 * int64_t{r} + 1; ++k) sums.Add(line[k]);
    for (int32_t x = 0; x < width; ++x) {
      sums.Add(line[x + 2 * int64_t{r} + 2]);
      sums.Drop(line[x + 1]);
      StorePixel(row + 4 * x, sums.Mean(divisor));
    }
  }
}

void BoxBlurColumns(ImageBuffer& image, int32_t r) {
  if (image.IsEmpty()) return;
  r = std::max(r, 0);
  if (BlackForRadius(image, r)) return;
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const int32_t divisor = kFixedOne / (2 * r + 1);
  const int64_t extended = ExtendedLength(height, r);
  // Index k * kStripWidth + i holds column i of the strip at extended row k.
  std::vector<Pixel>& strip = ExtendedLine(static_cast<size_t>(extended * kStripWidth));
  for (int32_t x0 = 0; x0 < width; x0 += kStripWidth) {
    const int32_t columns = std::min(kStripWidth, width - x0);
    for (int64_t k = 0; k < extended; ++k) {
      const auto* row = reinterpret_cast<const uint8_t*>(image.Row(Source(k, r, height))) + 4 * int64_t{x0};
      for (int32_t i = 0; i < columns; ++i) strip[k * kStripWidth + i] = LoadPixel(row + 4 * i);
    }
    Sums sums[kStripWidth];
    for (int64_t k = 1; k <= 2 * int64_t{r} + 1; ++k)
      for (int32_t i = 0; i < columns; ++i) sums[i].Add(strip[k * kStripWidth + i]);
    for (int32_t y = 0; y < height; ++y) {
      const Pixel* entering = &strip[(y + 2 * int64_t{r} + 2) * kStripWidth];
      const Pixel* leaving = &strip[(y + int64_t{1}) * kStripWidth];
      auto* row = reinterpret_cast<uint8_t*>(image.Row(y)) + 4 * int64_t{x0};
      for (int32_t i = 0; i < columns; ++i) {
        sums[i].Add(entering[i]);
        sums[i].Drop(leaving[i]);
        StorePixel(row + 4 * i, sums[i].Mean(divisor));
      }
    }
  }
}

}  // namespace video::tqv
