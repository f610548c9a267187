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
constexpr int32_t kGroupRows = 6;  // rows taken together: three of each parity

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

// Blocks of eight columns, from column `begin` up to `end`, where copy k reads column j
// of every row at column first[k] + j with the same weight u[k] (`even`), or where the
// copies do not (their blocks go through the sampler). Positions left of the image
// truncate toward zero and get other weights, and a 1/256 step may fall at a float
// rounding: a block is even when, for every copy, each column that reads inside the
// image follows the steps and each other column lies where both columns of its sample are
// column 0 (the weight then no longer matters). Right of the image the same steps go on
// and the sampler's clamped reads meet only the edge pixels, so the blocks of an even
// stretch can all be read as runs with their columns limited to the image; those from
// `from` whose columns stay below `to` read inside it.
struct SpinsColumns {
  bool even;
  int32_t begin, end;
  int32_t first[kMaxTaps];
  uint32_t u[kMaxTaps];
  int32_t from, to;
};

// The steps of copy k over the block of columns j..j+7, when it follows one pair; `blank`
// when no column of the block reads inside the image.
struct BlockSteps {
  bool even, blank;
  int32_t first;
  uint32_t u;
};

BlockSteps FindBlockSteps(const SpinsTaps& taps, int k, int32_t j) {
  int32_t px[8];
  for (int32_t n = 0; n < 8; ++n)
    px[n] = SamplerPosition((static_cast<float>(j + n) + taps.offsetX[k]) * 256.0f + 128.0f);
  int32_t n0 = 0;
  while (n0 < 8 && px[n0] < 0) ++n0;
  if (n0 == 8) return {true, true, 0, 0};
  const int32_t first = (px[n0] >> 8) - (j + n0);
  const auto u = static_cast<uint32_t>(px[n0] & 0xFF);
  for (int32_t n = 0; n < 8; ++n) {
    const bool follows = px[n] < 0 ? first + j + n + 1 <= 0
                                   : px[n] >> 8 == first + j + n && static_cast<uint32_t>(px[n] & 0xFF) == u;
    if (!follows) return {false, false, 0, 0};
  }
  return {true, false, first, u};
}

// The stretches of a frame's whole blocks, left to right, into `stretches` (room for one
// per block); returns their number. Blocks are taken right to left, so that a block where
// a copy reads only left of the image can join the steps of the blocks right of it.
int32_t FindColumns(const tqv::ImageBuffer& input, const SpinsTaps& taps, int32_t width, SpinsColumns* stretches) {
  const int32_t blocks = width / 8;
  int32_t count = 0;
  for (int32_t b = blocks - 1; b >= 0; --b) {
    const int32_t j = 8 * b;
    BlockSteps steps[kMaxTaps];
    bool even = true;
    for (int k = 0; k < taps.count && even; ++k) {
      steps[k] = FindBlockSteps(taps, k, j);
      even = steps[k].even;
    }
    SpinsColumns* last = count > 0 ? &stretches[count - 1] : nullptr;
    bool joins = last != nullptr && last->even == even;
    for (int k = 0; k < taps.count && joins && even; ++k) {
      joins = steps[k].blank ? last->first[k] + j + 8 <= 0
                             : steps[k].first == last->first[k] && steps[k].u == last->u[k];
    }
    if (joins) {
      last->begin = j;
      continue;
    }
    SpinsColumns& next = stretches[count++];
    next = {even, j, j + 8, {}, {}, 0, 0};
    for (int k = 0; k < taps.count && even; ++k) {
      // A copy that reads left of the image over every block so far.
      next.first[k] = steps[k].blank ? -width - 8 : steps[k].first;
      next.u[k] = steps[k].blank ? 0 : steps[k].u;
    }
  }
  std::reverse(stretches, stretches + count);
  for (int32_t n = 0; n < count; ++n) {
    SpinsColumns& stretch = stretches[n];
    stretch.from = stretch.begin;
    stretch.to = stretch.end;
    for (int k = 0; k < taps.count && stretch.even; ++k) {
      stretch.from = std::max(stretch.from, -stretch.first[k]);
      stretch.to = std::min(stretch.to, input.Right() - stretch.first[k]);
    }
  }
  return count;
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

// The same for kRows rows two apart: the rows of copy k are rows[0][k] .. rows[kRows][k];
// row i + 2n's sums go to low[n] and high[n].
template <bool kClamped, int kRows>
VIDEO_EFFECTS_AVX2 inline void AddRunGroup(int count, const tqv::Pixel* const (*rows)[kMaxTaps], const int32_t* first,
                                           const RunWeights* weights, int32_t j, int32_t last, __m256i* low,
                                           __m256i* high) {
  auto read = [last](const tqv::Pixel* row, int32_t c) VIDEO_EFFECTS_AVX2 {
    return kClamped ? LoadClampedRun8(row, c, last) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + c));
  };
  for (int n = 0; n < kRows; ++n) low[n] = high[n] = _mm256_setzero_si256();
  for (int k = 0; k < count; ++k) {
    const int32_t c = first[k] + j;
    __m256i alongLow[kRows + 1], alongHigh[kRows + 1];
    for (int n = 0; n <= kRows; ++n)
      AlongRun8(read(rows[n][k], c), read(rows[n][k], c + 1), weights[k], weights[k], alongLow[n], alongHigh[n]);
    for (int n = 0; n < kRows; ++n) {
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
// for every v below 256 x n and n from 2 to 6. In an even stretch of columns each copy's
// row reads one run of pixels at one pair of weights.
VIDEO_EFFECTS_AVX2 void SpinsRowAvx2(const tqv::ImageBuffer& input, const SpinsTaps& taps,
                                     const SpinsColumns* stretches, int32_t stretchCount, int32_t i, tqv::Pixel* out,
                                     int32_t width) {
  const __m256i reciprocal = _mm256_set1_epi16(static_cast<int16_t>((65536 + taps.count - 1) / taps.count));
  const tqv::Pixel* top[kMaxTaps];
  const tqv::Pixel* below[kMaxTaps];
  uint32_t r[kMaxTaps];
  const bool runs = !input.IsEmpty();
  if (runs) {
    for (int k = 0; k < taps.count; ++k) {
      const int32_t row = SamplerRow(static_cast<float>(i) + taps.offsetY[k], i % 2, r[k]);
      top[k] = input.Row(std::clamp(row, 0, input.Bottom()));
      below[k] = input.Row(std::clamp(row + 2, 0, input.Bottom()));
    }
  }
  for (int32_t n = 0; n < stretchCount; ++n) {
    const SpinsColumns& columns = stretches[n];
    if (!runs || !columns.even) {
      for (int32_t j = columns.begin; j < columns.end; j += 8) SpinsSampled8(input, taps, i, j, out);
      continue;
    }
    RunWeights weights[kMaxTaps];
    for (int k = 0; k < taps.count; ++k) weights[k] = MakeRunWeights(r[k], columns.u[k]);
    for (int32_t j = columns.begin; j < columns.end; j += 8) {
      __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
      if (j >= columns.from && j + 8 <= columns.to) {
        AddRuns<false>(taps.count, top, below, columns.first, weights, j, input.Right(), low, high);
      } else {
        AddRuns<true>(taps.count, top, below, columns.first, weights, j, input.Right(), low, high);
      }
      const __m256i p = _mm256_packus_epi16(_mm256_mulhi_epu16(low, reciprocal), _mm256_mulhi_epu16(high, reciprocal));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), p);
    }
  }
  for (int32_t j = width & ~7; j < width; ++j) out[j] = SpinsPixel(input, taps, i, j);
}

// Rows i, i + 2, ... (kRows of them) together when every copy reads the same rows two
// further down for each next row, at the same weights, without limiting them to the
// image: the sums along each row between serve the rows above and below it. Returns
// false, having written nothing, when they do not.
template <int kRows>
VIDEO_EFFECTS_AVX2 bool SpinsRowGroupAvx2(const tqv::ImageBuffer& input, const SpinsTaps& taps,
                                          const SpinsColumns* stretches, int32_t stretchCount, int32_t i,
                                          tqv::ImageBuffer& output, int32_t width) {
  if (input.IsEmpty() || i + 2 * (kRows - 1) >= output.Height()) return false;
  const tqv::Pixel* rows[kRows + 1][kMaxTaps];
  uint32_t r[kMaxTaps];
  for (int k = 0; k < taps.count; ++k) {
    const int32_t row = SamplerRow(static_cast<float>(i) + taps.offsetY[k], i % 2, r[k]);
    if (row < 0 || row + 2 * kRows > input.Bottom()) return false;
    for (int n = 1; n < kRows; ++n) {
      uint32_t rBelow = 0;
      if (SamplerRow(static_cast<float>(i + 2 * n) + taps.offsetY[k], (i + 2 * n) % 2, rBelow) != row + 2 * n ||
          rBelow != r[k])
        return false;
    }
    for (int n = 0; n <= kRows; ++n) rows[n][k] = input.Row(row + 2 * n);
  }
  tqv::Pixel* out[kRows];
  for (int n = 0; n < kRows; ++n) out[n] = output.Row(i + 2 * n);
  const __m256i reciprocal = _mm256_set1_epi16(static_cast<int16_t>((65536 + taps.count - 1) / taps.count));
  for (int32_t m = 0; m < stretchCount; ++m) {
    const SpinsColumns& columns = stretches[m];
    if (!columns.even) {
      for (int32_t j = columns.begin; j < columns.end; j += 8)
        for (int n = 0; n < kRows; ++n) SpinsSampled8(input, taps, i + 2 * n, j, out[n]);
      continue;
    }
    RunWeights weights[kMaxTaps];
    for (int k = 0; k < taps.count; ++k) weights[k] = MakeRunWeights(r[k], columns.u[k]);
    for (int32_t j = columns.begin; j < columns.end; j += 8) {
      __m256i low[kRows], high[kRows];
      if (j >= columns.from && j + 8 <= columns.to) {
        AddRunGroup<false, kRows>(taps.count, rows, columns.first, weights, j, input.Right(), low, high);
      } else {
        AddRunGroup<true, kRows>(taps.count, rows, columns.first, weights, j, input.Right(), low, high);
      }
      for (int n = 0; n < kRows; ++n)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out[n] + j),
            _mm256_packus_epi16(_mm256_mulhi_epu16(low[n], reciprocal), _mm256_mulhi_epu16(high[n], reciprocal)));
    }
  }
  for (int32_t j = width & ~7; j < width; ++j)
    for (int n = 0; n < kRows; ++n) out[n][j] = SpinsPixel(input, taps, i + 2 * n, j);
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

  // The column stretches, one per block of eight at most.
  auto* stretches = HasAvx2() ? AllocWork<SpinsColumns>(int64_t{width} / 8 + 1) : nullptr;
  const bool wide = stretches != nullptr;
  const int32_t stretchCount = wide ? FindColumns(InputImage(), taps, width, stretches) : 0;
  // Rows 6m and 6m + 1 take rows 6m + 2, 6m + 4 and 6m + 3, 6m + 5 along when they can,
  // or else the next row of their parity.
  int32_t doneTo[2] = {0, 0};  // rows of each parity below this are written
  for (int32_t i = 0; i < height; ++i) {
    if (!wide) {
      SpinsRow(InputImage(), taps, i, output.Row(i), width);
      continue;
    }
    if (i < doneTo[i % 2]) continue;
    if (i % kGroupRows < 2) {
      if (SpinsRowGroupAvx2<3>(InputImage(), taps, stretches, stretchCount, i, output, width)) {
        doneTo[i % 2] = i + 6;
        continue;
      }
      if (SpinsRowGroupAvx2<2>(InputImage(), taps, stretches, stretchCount, i, output, width)) {
        doneTo[i % 2] = i + 4;
        continue;
      }
    }
    SpinsRowAvx2(InputImage(), taps, stretches, stretchCount, i, output.Row(i), width);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
