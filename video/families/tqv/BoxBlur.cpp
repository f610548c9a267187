#include "video/families/tqv/BoxBlur.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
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
template <typename Value>
std::vector<Value>& ExtendedLine(size_t values) {
  thread_local std::vector<Value> line;
  if (line.size() < values) line.resize(values);
  return line;
}

// Running sums of the three channels, each in its own int.
struct Sums {
  using Value = Pixel;
  static Value Spread(Pixel p) { return p; }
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

// The same sums as 21-bit lanes of one word (blue, green, red from the low end): one add
// and one subtract a pixel. A lane holds 255 x (2r + 1) up to r = kLaneRadius.
struct LaneSums {
  using Value = uint64_t;
  static constexpr uint64_t kLane = (uint64_t{1} << 21) - 1;
  static Value Spread(Pixel p) {
    return (p & 0xFFu) | (uint64_t{p & 0xFF00u} << 13) | (uint64_t{p & 0xFF0000u} << 26);
  }
  uint64_t sum = 0;
  void Add(Value v) { sum += v; }
  void Drop(Value v) { sum -= v; }  // every lane still holds what was added before
  Pixel Mean(int32_t divisor) const {
    const auto d = static_cast<uint32_t>(divisor);
    const auto blue = static_cast<uint32_t>(sum & kLane);
    const auto green = static_cast<uint32_t>((sum >> 21) & kLane);
    const auto red = static_cast<uint32_t>((sum >> 42) & kLane);
    return kOpaque | (((red * d) >> 16) << 16) | (((green * d) >> 16) << 8) | ((blue * d) >> 16);
  }
};
constexpr int32_t kLaneRadius = 4096;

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

template <typename Acc>
void BlurRows(ImageBuffer& image, int32_t r) {
  const int32_t width = image.Width();
  const int32_t divisor = kFixedOne / (2 * r + 1);
  const int64_t extended = ExtendedLength(width, r);
  std::vector<typename Acc::Value>& line = ExtendedLine<typename Acc::Value>(static_cast<size_t>(extended));
  for (int32_t y = 0; y < image.Height(); ++y) {
    auto* row = reinterpret_cast<uint8_t*>(image.Row(y));
    for (int64_t k = 0; k < extended; ++k) line[k] = Acc::Spread(LoadPixel(row + 4 * Source(k, r, width)));
    Acc sums;
    for (int64_t k = 1; k <= 2 * int64_t{r} + 1; ++k) sums.Add(line[k]);
    for (int32_t x = 0; x < width; ++x) {
      sums.Add(line[x + 2 * int64_t{r} + 2]);
      sums.Drop(line[x + 1]);
      StorePixel(row + 4 * x, sums.Mean(divisor));
    }
  }
}

// Columns firstColumn.. of the image.
template <typename Acc>
void BlurColumns(ImageBuffer& image, int32_t r, int32_t firstColumn = 0) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const int32_t divisor = kFixedOne / (2 * r + 1);
  const int64_t extended = ExtendedLength(height, r);
  // Index k * kStripWidth + i holds column i of the strip at extended row k.
  std::vector<typename Acc::Value>& strip =
      ExtendedLine<typename Acc::Value>(static_cast<size_t>(extended * kStripWidth));
  for (int32_t x0 = firstColumn; x0 < width; x0 += kStripWidth) {
    const int32_t columns = std::min(kStripWidth, width - x0);
    for (int64_t k = 0; k < extended; ++k) {
      const auto* row = reinterpret_cast<const uint8_t*>(image.Row(Source(k, r, height))) + 4 * int64_t{x0};
      for (int32_t i = 0; i < columns; ++i) strip[k * kStripWidth + i] = Acc::Spread(LoadPixel(row + 4 * i));
    }
    Acc sums[kStripWidth];
    for (int64_t k = 1; k <= 2 * int64_t{r} + 1; ++k)
      for (int32_t i = 0; i < columns; ++i) sums[i].Add(strip[k * kStripWidth + i]);
    for (int32_t y = 0; y < height; ++y) {
      const auto* entering = &strip[(y + 2 * int64_t{r} + 2) * kStripWidth];
      const auto* leaving = &strip[(y + int64_t{1}) * kStripWidth];
      auto* row = reinterpret_cast<uint8_t*>(image.Row(y)) + 4 * int64_t{x0};
      for (int32_t i = 0; i < columns; ++i) {
        sums[i].Add(entering[i]);
        sums[i].Drop(leaving[i]);
        StorePixel(row + 4 * i, sums[i].Mean(divisor));
      }
    }
  }
}

// Eight pixels at a time (AVX2), with the channel sums in 16-bit words: a radius up to
// kWordRadius keeps 255 x (2r + 1) below 2^16 and the divisor below 2^15, and the mean
// (sum x divisor) >> 16 is the high word of their product. The row pass adds the 2r + 1
// pixels of each window directly, so it serves small radii only.
#define BOX_BLUR_AVX2 __attribute__((target("avx2")))
constexpr int32_t kWordRadius = 127;
constexpr int32_t kDirectRowRadius = 7;

bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}

// The means of the word sums of eight pixels (pixels 0, 1, 4, 5 in `low`, 2, 3, 6, 7 in
// `high`), opaque.
BOX_BLUR_AVX2 inline __m256i MeanWords(__m256i low, __m256i high, __m256i divisor) {
  return _mm256_or_si256(
      _mm256_packus_epi16(_mm256_mulhi_epu16(low, divisor), _mm256_mulhi_epu16(high, divisor)),
      _mm256_set1_epi32(static_cast<int32_t>(kOpaque)));
}

// One row of `width` pixels from `source` into `destination` (which may be the same
// row), through the edge-extended copy `line`.
BOX_BLUR_AVX2 void BlurRowAvx2(const uint8_t* source, uint8_t* destination, int32_t width, int32_t r, Pixel* line) {
  const __m256i divisor = _mm256_set1_epi16(static_cast<int16_t>(kFixedOne / (2 * r + 1)));
  const int64_t extended = ExtendedLength(width, r);
  const __m256i zero = _mm256_setzero_si256();
  // The copy Source describes: the row itself between r + 2 copies of its first pixel
  // and r + 2 of its last.
  std::fill_n(line, r + 2, LoadPixel(source));
  std::memcpy(&line[r + 2], source, size_t(width) * 4);
  std::fill(line + (int64_t{r} + 2 + width), line + extended, LoadPixel(source + 4 * (width - 1)));
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256i low = zero, high = zero;
    for (int32_t d = 0; d <= 2 * r; ++d) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&line[x + 2 + d]));
      low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(p, zero));
      high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(p, zero));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * x), MeanWords(low, high, divisor));
  }
  if (x < width) {
    LaneSums sums;
    for (int64_t k = x + 2; k <= x + 2 * int64_t{r} + 1; ++k) sums.Add(LaneSums::Spread(line[k]));
    for (; x < width; ++x) {
      sums.Add(LaneSums::Spread(line[x + 2 * int64_t{r} + 2]));
      StorePixel(destination + 4 * x, sums.Mean(kFixedOne / (2 * r + 1)));
      sums.Drop(LaneSums::Spread(line[x + 2]));
    }
  }
}

BOX_BLUR_AVX2 void BlurRowsAvx2(ImageBuffer& image, int32_t r) {
  const int32_t width = image.Width();
  std::vector<Pixel>& line = ExtendedLine<Pixel>(static_cast<size_t>(ExtendedLength(width, r)));
  for (int32_t y = 0; y < image.Height(); ++y) {
    auto* row = reinterpret_cast<uint8_t*>(image.Row(y));
    BlurRowAvx2(row, row, width, r, line.data());
  }
}

// Strips of eight columns whose running sums live in two registers; columns beyond the
// last whole strip are left to the caller.
BOX_BLUR_AVX2 int32_t BlurColumnsAvx2(ImageBuffer& image, int32_t r) {
  constexpr int32_t kStrip = 8;
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const __m256i divisor = _mm256_set1_epi16(static_cast<int16_t>(kFixedOne / (2 * r + 1)));
  const int64_t extended = ExtendedLength(height, r);
  std::vector<Pixel>& strip = ExtendedLine<Pixel>(static_cast<size_t>(extended * kStrip));
  const __m256i zero = _mm256_setzero_si256();
  int32_t x0 = 0;
  for (; x0 + kStrip <= width; x0 += kStrip) {
    auto words = [&](int64_t k, __m256i& low, __m256i& high) BOX_BLUR_AVX2 {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&strip[k * kStrip]));
      low = _mm256_unpacklo_epi8(p, zero);
      high = _mm256_unpackhi_epi8(p, zero);
    };
    for (int64_t k = 0; k < extended; ++k)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&strip[k * kStrip]),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(image.Row(Source(k, r, height)) + x0)));
    __m256i low = zero, high = zero;
    for (int64_t k = 1; k <= 2 * int64_t{r} + 1; ++k) {
      __m256i l, h;
      words(k, l, h);
      low = _mm256_add_epi16(low, l);
      high = _mm256_add_epi16(high, h);
    }
    for (int32_t y = 0; y < height; ++y) {
      __m256i enteringLow, enteringHigh, leavingLow, leavingHigh;
      words(y + 2 * int64_t{r} + 2, enteringLow, enteringHigh);
      words(y + int64_t{1}, leavingLow, leavingHigh);
      low = _mm256_sub_epi16(_mm256_add_epi16(low, enteringLow), leavingLow);
      high = _mm256_sub_epi16(_mm256_add_epi16(high, enteringHigh), leavingHigh);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(image.Row(y) + x0), MeanWords(low, high, divisor));
    }
  }
  return x0;
}

// Both passes, row by row from the top: each source row is blurred along the row into a
// ring of the 2r + 2 latest, and each destination row is the mean of 2r + 1 ring rows,
// from running column sums in 16-bit words, eight columns at a time (the ring's rows are
// padded to whole eights). A source row is last read before the destination row r + 1
// above it is written, so the two images may be one.
BOX_BLUR_AVX2 void BlurIntoAvx2(const ImageBuffer& source, ImageBuffer& destination, int32_t r, BlurRowDone done,
                                void* context) {
  const int32_t width = source.Width();
  const int32_t height = source.Height();
  const int32_t groups = (width + 7) / 8;
  const int32_t padded = groups * 8;
  const int32_t slots = 2 * r + 2;
  const size_t lineValues = static_cast<size_t>(ExtendedLength(width, r));
  // One per-thread buffer: the extended line, the ring, then the sums (two words of
  // four channels per pixel).
  const size_t ringValues = size_t(slots) * padded;
  std::vector<Pixel>& storage = ExtendedLine<Pixel>(lineValues + ringValues + 2 * size_t(padded) + 8);
  Pixel* line = storage.data();
  Pixel* ring = line + lineValues;
  auto* sums = reinterpret_cast<__m256i*>(
      (reinterpret_cast<uintptr_t>(ring + ringValues) + 31) & ~uintptr_t{31});
  const __m256i zero = _mm256_setzero_si256();
  const __m256i divisor = _mm256_set1_epi16(static_cast<int16_t>(kFixedOne / (2 * r + 1)));
  auto slot = [&](int32_t row) { return ring + size_t(row % slots) * padded; };
  int32_t ready = -1;  // the last source row blurred into the ring
  auto prepare = [&](int32_t row) BOX_BLUR_AVX2 {
    while (ready < row) {
      ++ready;
      Pixel* target = slot(ready);
      BlurRowAvx2(reinterpret_cast<const uint8_t*>(source.Row(ready)), reinterpret_cast<uint8_t*>(target), width, r,
                  line);
      std::fill(target + width, target + padded, Pixel{0});
    }
  };
  auto clampRow = [&](int32_t row) { return std::clamp(row, 0, height - 1); };
  for (int32_t g = 0; g < groups; ++g) sums[2 * g] = sums[2 * g + 1] = zero;
  prepare(clampRow(r));
  for (int32_t k = -r; k <= r; ++k) {
    const Pixel* values = slot(clampRow(k));
    for (int32_t g = 0; g < groups; ++g) {
      const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + 8 * g));
      sums[2 * g] = _mm256_add_epi16(sums[2 * g], _mm256_unpacklo_epi8(p, zero));
      sums[2 * g + 1] = _mm256_add_epi16(sums[2 * g + 1], _mm256_unpackhi_epi8(p, zero));
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    // The window moves down one row: rows y - r .. y + r, edges repeated.
    const Pixel* entering = nullptr;
    const Pixel* leaving = nullptr;
    if (y > 0) {
      prepare(clampRow(y + r));
      entering = slot(clampRow(y + r));
      leaving = slot(clampRow(y - r - 1));
    }
    auto* out = reinterpret_cast<uint8_t*>(destination.Row(y));
    for (int32_t g = 0; g < groups; ++g) {
      __m256i low = sums[2 * g], high = sums[2 * g + 1];
      if (entering != nullptr) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entering + 8 * g));
        const __m256i off = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(leaving + 8 * g));
        low = _mm256_sub_epi16(_mm256_add_epi16(low, _mm256_unpacklo_epi8(in, zero)), _mm256_unpacklo_epi8(off, zero));
        high =
            _mm256_sub_epi16(_mm256_add_epi16(high, _mm256_unpackhi_epi8(in, zero)), _mm256_unpackhi_epi8(off, zero));
        sums[2 * g] = low;
        sums[2 * g + 1] = high;
      }
      const __m256i means = MeanWords(low, high, divisor);
      if (8 * g + 8 <= width) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * g), means);
      } else {
        alignas(32) Pixel last[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(last), means);
        std::memcpy(out + 32 * g, last, size_t(width - 8 * g) * 4);
      }
    }
    if (done != nullptr) done(context, y);
  }
}

}  // namespace

void BoxBlurRows(ImageBuffer& image, int32_t r) {
  if (image.IsEmpty()) return;
  r = std::max(r, 0);
  if (BlackForRadius(image, r)) return;
  if (r >= 1 && r <= kDirectRowRadius && HasAvx2()) {
    BlurRowsAvx2(image, r);
  } else if (r <= kLaneRadius) {
    BlurRows<LaneSums>(image, r);
  } else {
    BlurRows<Sums>(image, r);
  }
}

void BoxBlurColumns(ImageBuffer& image, int32_t r) {
  if (image.IsEmpty()) return;
  r = std::max(r, 0);
  if (BlackForRadius(image, r)) return;
  if (r >= 1 && r <= kWordRadius && HasAvx2()) {
    BlurColumns<LaneSums>(image, r, BlurColumnsAvx2(image, r));
  } else if (r <= kLaneRadius) {
    BlurColumns<LaneSums>(image, r);
  } else {
    BlurColumns<Sums>(image, r);
  }
}

}  // namespace video::tqv

namespace video::tqv {

bool BoxBlurInto(const ImageBuffer& source, ImageBuffer& destination, int32_t r, BlurRowDone done, void* context) {
  if (source.IsEmpty() || !destination.SameBounds(source)) return false;
  if (r < 1 || r > kDirectRowRadius || !HasAvx2()) return false;
  BlurIntoAvx2(source, destination, r, done, context);
  return true;
}

}  // namespace video::tqv
