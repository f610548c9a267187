// Spins: the average of two to six copies of the picture placed on a circle that turns
// with clip time. One division table per frame replaces the per-channel divisions; it
// lives in the render's own stack frame. Allocates nothing; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class SpinsEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };
  SpinsEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr int kMaxTaps = 6;
constexpr double kTapsPerSize = 4.0;
constexpr double kFewestTaps = 2.0;
constexpr double kRadiusPerHeight = 0.1;
constexpr double kTurnsPerAnimationFrame = 0.05;
constexpr float kFullTurn = 6.2831855f;
constexpr float kPixelCentre = 0.5f;

constexpr tqv::NumberParameter kParameters[] = {
    {SpinsEffect::kSize, u"TQVSpins Size", 50},
    {SpinsEffect::kX, u"TQVSpins X", 50},
    {SpinsEffect::kY, u"TQVSpins Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Spins",
    u"Tellimar Studio Pack 2",
    MakeGuid("{F5DD3806-F0B5-434F-BEDD-0635D12EF6FE}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) SpinsEffect; },
};

// The copies of one frame: their number, their offsets and the division table.
struct SpinsTaps {
  int count;
  float offsetX[kMaxTaps], offsetY[kMaxTaps];
  uint8_t quotient[256 * kMaxTaps];
};

inline tqv::Pixel SpinsPixel(const tqv::ImageBuffer& input, const SpinsTaps& taps, int32_t i, int32_t j) {
  uint32_t blue = 0, green = 0, red = 0, alpha = 0;
  for (int k = 0; k < taps.count; ++k) {
    const tqv::Pixel p =
        SampleBilinear(input, static_cast<float>(j) + taps.offsetX[k], static_cast<float>(i) + taps.offsetY[k], i % 2);
    blue += p & 0xFF;
    green += (p >> 8) & 0xFF;
    red += (p >> 16) & 0xFF;
    alpha += p >> 24;
  }
  return (tqv::Pixel{taps.quotient[alpha]} << 24) | (tqv::Pixel{taps.quotient[red]} << 16) |
         (tqv::Pixel{taps.quotient[green]} << 8) | taps.quotient[blue];
}

void SpinsRow(const tqv::ImageBuffer& input, const SpinsTaps& taps, int32_t i, tqv::Pixel* out, int32_t width) {
  for (int32_t j = 0; j < width; ++j) out[j] = SpinsPixel(input, taps, i, j);
}

// Copy k reads column j of every row at column first[k] + j with the same weight u[k]
// over columns from..to-1, when `even` holds. Positions left of the image truncate
// toward zero and get other weights (and a 1/256 step may fall at a float rounding):
// only columns that read inside the image count, and any other step turns `even` off.
// Beyond from..to the sampler's clamped reads meet only the edge pixels: right of the
// image the same steps go on, and left of it both columns of a sample are column 0,
// where the weight u no longer matters. With `clampedEdges` (every copy's first column
// inside the image is column 0, or the copy starts inside it) those columns are the same
// runs read with their columns limited to the image.
struct SpinsColumns {
  bool even;
  bool clampedEdges;
  int32_t first[kMaxTaps];
  uint32_t u[kMaxTaps];
  int32_t from, to;
};

SpinsColumns FindColumns(const tqv::ImageBuffer& input, const SpinsTaps& taps, int32_t width) {
  SpinsColumns columns{true, true, {}, {}, 0, width};
  for (int k = 0; k < taps.count && columns.even; ++k) {
    int32_t start = -1;
    for (int32_t j = 0; j < width; ++j) {
      const int32_t px = SamplerPosition((static_cast<float>(j) + taps.offsetX[k]) * 256.0f + 128.0f);
      if (px < 0) continue;
      if (start < 0) {
        start = j;
        columns.first[k] = (px >> 8) - j;
        columns.u[k] = static_cast<uint32_t>(px & 0xFF);
      } else if (px >> 8 != columns.first[k] + j || static_cast<uint32_t>(px & 0xFF) != columns.u[k]) {
        columns.even = false;
        break;
      }
    }
    if (start < 0) {
      columns.from = width;
      columns.clampedEdges = false;
    } else {
      columns.from = std::max(columns.from, start);
      columns.to = std::min(columns.to, input.Right() - columns.first[k]);
      if (start > 0 && columns.first[k] + start != 0) columns.clampedEdges = false;
    }
  }
  return columns;
}

// The blends of every copy for columns j..j+7 added into `low` and `high` (BlendRun8's
// halves); with kClamped, runs that reach past the image's sides are read with their
// columns limited to 0..last.
template <bool kClamped>
VIDEO_EFFECTS_AVX2 inline void AddRuns(int count, const tqv::Pixel* const* top, const tqv::Pixel* const* below,
                                       const int32_t* first, const RunWeights* weights, int32_t j, int32_t last,
                                       __m256i& low, __m256i& high) {
  auto read = [last](const tqv::Pixel* row, int32_t c) VIDEO_EFFECTS_AVX2 {
    return kClamped ? LoadClampedRun8(row, c, last) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c));
  };
  for (int k = 0; k < count; ++k) {
    const int32_t c = first[k] + j;
    __m256i l, h;
    BlendRun8(read(top[k], c), read(top[k], c + 1), read(below[k], c), read(below[k], c + 1), weights[k], l, h);
    low = _mm256_add_epi16(low, l);
    high = _mm256_add_epi16(high, h);
  }
}

// The same for two rows two apart: the rows of copy k are rows[0][k], rows[1][k] and
// rows[2][k]; row i's sums go to low[0] and high[0], row i + 2's to low[1] and high[1].
template <bool kClamped>
VIDEO_EFFECTS_AVX2 inline void AddRunPairs(int count, const tqv::Pixel* const (*rows)[kMaxTaps], const int32_t* first,
                                           const RunWeights* weights, int32_t j, int32_t last, __m256i* low,
                                           __m256i* high) {
  auto read = [last](const tqv::Pixel* row, int32_t c) VIDEO_EFFECTS_AVX2 {
    return kClamped ? LoadClampedRun8(row, c, last) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c));
  };
  low[0] = low[1] = high[0] = high[1] = _mm256_setzero_si256();
  for (int k = 0; k < count; ++k) {
    const int32_t c = first[k] + j;
    __m256i alongLow[3], alongHigh[3];
    for (int n = 0; n < 3; ++n)
      AlongRun8(read(rows[n][k], c), read(rows[n][k], c + 1), weights[k], weights[k], alongLow[n], alongHigh[n]);
    for (int n = 0; n < 2; ++n) {
      low[n] = _mm256_add_epi16(low[n], DownRun8(alongLow[n], alongLow[n + 1], weights[k]));
      high[n] = _mm256_add_epi16(high[n], DownRun8(alongHigh[n], alongHigh[n + 1], weights[k]));
    }
  }
}

// Columns j..j+7 of row i through the eight-lane sampler, copy by copy.
VIDEO_EFFECTS_AVX2 void SpinsSampled8(const tqv::ImageBuffer& input, const SpinsTaps& taps, int32_t i, int32_t j,
                                      tqv::Pixel* out) {
  const __m256i reciprocal = _mm256_set1_epi16(static_cast<int16_t>((65536 + taps.count - 1) / taps.count));
  const __m256i pair = _mm256_set1_epi32(0x00FF00FF);
  const __m256 places =
      _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
  __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
  for (int k = 0; k < taps.count; ++k) {
    const __m256i p = SampleBilinear8(input, _mm256_add_ps(places, _mm256_set1_ps(taps.offsetX[k])),
                                      _mm256_set1_ps(static_cast<float>(i) + taps.offsetY[k]), i % 2);
    low = _mm256_add_epi32(low, _mm256_and_si256(p, pair));
    high = _mm256_add_epi32(high, _mm256_and_si256(_mm256_srli_epi32(p, 8), pair));
  }
  const __m256i p =
      _mm256_or_si256(_mm256_mulhi_epu16(low, reciprocal), _mm256_slli_epi32(_mm256_mulhi_epu16(high, reciprocal), 8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), p);
}

// The same row eight columns at a time. The channel sums (at most 6 x 255) share 16-bit
// halves of a word; v / n is (v x ceil(65536 / n)) >> 16, which equals the table's entry
// for every v below 256 x n and n from 2 to 6. With even columns, each copy's row reads
// one run of pixels at one pair of weights.
VIDEO_EFFECTS_AVX2 void SpinsRowAvx2(const tqv::ImageBuffer& input, const SpinsTaps& taps, const SpinsColumns& columns,
                                     int32_t i, tqv::Pixel* out, int32_t width) {
  const __m256i reciprocal = _mm256_set1_epi16(static_cast<int16_t>((65536 + taps.count - 1) / taps.count));
  const tqv::Pixel* top[kMaxTaps];
  const tqv::Pixel* below[kMaxTaps];
  RunWeights weights[kMaxTaps];
  const bool runs = columns.even && !input.IsEmpty();
  if (runs) {
    for (int k = 0; k < taps.count; ++k) {
      uint32_t r = 0;
      const int32_t row = SamplerRow(static_cast<float>(i) + taps.offsetY[k], i % 2, r);
      top[k] = input.Row(std::clamp(row, 0, input.Bottom()));
      below[k] = input.Row(std::clamp(row + 2, 0, input.Bottom()));
      weights[k] = MakeRunWeights(r, columns.u[k]);
    }
  }
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    const bool inside = j >= columns.from && j + 8 <= columns.to;
    if (runs && (inside || columns.clampedEdges)) {
      __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
      if (inside) {
        AddRuns<false>(taps.count, top, below, columns.first, weights, j, input.Right(), low, high);
      } else {
        AddRuns<true>(taps.count, top, below, columns.first, weights, j, input.Right(), low, high);
      }
      const __m256i p = _mm256_packus_epi16(_mm256_mulhi_epu16(low, reciprocal), _mm256_mulhi_epu16(high, reciprocal));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), p);
      continue;
    }
    SpinsSampled8(input, taps, i, j, out);
  }
  for (; j < width; ++j) out[j] = SpinsPixel(input, taps, i, j);
}

// Rows i and i + 2 together when every copy reads the same rows two further down for
// row i + 2, at the same weights, without limiting them to the image: the sums along the
// middle row serve both. Returns false, having written nothing, when they do not.
VIDEO_EFFECTS_AVX2 bool SpinsRowPairAvx2(const tqv::ImageBuffer& input, const SpinsTaps& taps,
                                         const SpinsColumns& columns, int32_t i, tqv::Pixel* out, tqv::Pixel* outBelow,
                                         int32_t width) {
  if (!columns.even || input.IsEmpty()) return false;
  const tqv::Pixel* rows[3][kMaxTaps];
  RunWeights weights[kMaxTaps];
  for (int k = 0; k < taps.count; ++k) {
    uint32_t r = 0, rBelow = 0;
    const int32_t row = SamplerRow(static_cast<float>(i) + taps.offsetY[k], i % 2, r);
    const int32_t rowBelow = SamplerRow(static_cast<float>(i + 2) + taps.offsetY[k], (i + 2) % 2, rBelow);
    if (rowBelow != row + 2 || rBelow != r || row < 0 || row + 4 > input.Bottom()) return false;
    for (int n = 0; n < 3; ++n) rows[n][k] = input.Row(row + 2 * n);
    weights[k] = MakeRunWeights(r, columns.u[k]);
  }
  const __m256i reciprocal = _mm256_set1_epi16(static_cast<int16_t>((65536 + taps.count - 1) / taps.count));
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    const bool inside = j >= columns.from && j + 8 <= columns.to;
    if (inside || columns.clampedEdges) {
      __m256i low[2], high[2];
      if (inside) {
        AddRunPairs<false>(taps.count, rows, columns.first, weights, j, input.Right(), low, high);
      } else {
        AddRunPairs<true>(taps.count, rows, columns.first, weights, j, input.Right(), low, high);
      }
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(out + j),
          _mm256_packus_epi16(_mm256_mulhi_epu16(low[0], reciprocal), _mm256_mulhi_epu16(high[0], reciprocal)));
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(outBelow + j),
          _mm256_packus_epi16(_mm256_mulhi_epu16(low[1], reciprocal), _mm256_mulhi_epu16(high[1], reciprocal)));
      continue;
    }
    SpinsSampled8(input, taps, i, j, out);
    SpinsSampled8(input, taps, i + 2, j, outBelow);
  }
  for (; j < width; ++j) {
    out[j] = SpinsPixel(input, taps, i, j);
    outBelow[j] = SpinsPixel(input, taps, i + 2, j);
  }
  return true;
}

}  // namespace

SpinsEffect::SpinsEffect() : EffectBase(kInfo) {}

Status SpinsEffect::RenderFrame(const Frame& frame) {
  const double size = ReadParameter(frame.context, kSize) * kPercent;
  const double speed = ReadParameter(frame.context, kX) * kPercent;
  const double radiusShare = ReadParameter(frame.context, kY) * kPercent;
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const int count = std::clamp(TruncateToInt(size * kTapsPerSize + kFewestTaps), 2, kMaxTaps);
  const float radius = static_cast<float>(radiusShare * height * kRadiusPerHeight);

  // The animation clock, unquantised: the copies make 1.5 x X turns per second.
  const double seconds = frame.timing != nullptr ? Seconds(frame.timing->GetFrameRate()) : 0.0;
  const double turns = seconds * kAnimationFramesPerSecond * speed * kTurnsPerAnimationFrame;
  SpinsTaps taps;
  taps.count = count;
  for (int k = 0; k < count; ++k) {
    const double phase = std::isfinite(turns) ? turns : 0.0;
    const float angle = static_cast<float>((phase + static_cast<double>(k) / count) * kFullTurn);
    taps.offsetX[k] = std::sin(angle) * radius + kPixelCentre;
    taps.offsetY[k] = std::cos(angle) * radius + kPixelCentre;
  }
  for (int v = 0; v < 256 * count; ++v) taps.quotient[v] = static_cast<uint8_t>(v / count);

  const bool wide = HasAvx2();
  const SpinsColumns columns = wide ? FindColumns(InputImage(), taps, width) : SpinsColumns{};
  // Rows 4m and 4m + 1 take rows 4m + 2 and 4m + 3 along when they can.
  bool paired[2] = {false, false};
  for (int32_t i = 0; i < height; ++i) {
    if (!wide) {
      SpinsRow(InputImage(), taps, i, output.Row(i), width);
      continue;
    }
    if (i % 4 >= 2 && paired[i % 2]) continue;
    if (i % 4 < 2) {
      paired[i % 2] =
          i + 2 < height && SpinsRowPairAvx2(InputImage(), taps, columns, i, output.Row(i), output.Row(i + 2), width);
      if (paired[i % 2]) continue;
    }
    SpinsRowAvx2(InputImage(), taps, columns, i, output.Row(i), width);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
