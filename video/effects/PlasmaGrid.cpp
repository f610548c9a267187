#include "video/effects/PlasmaGrid.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "platform/crt/Random.h"
#include "video/effects/RowLanes.h"

namespace video::effects {
namespace {
constexpr float kRandStep = 0.00006103702f;  // 2/32767: noise spans plus or minus the amplitude
constexpr float kQuarter = 0.25f;

using crt::RandJump;

#define PLASMA_AVX2 __attribute__((target("avx2")))

// Every other float of the sixteen from p on.
PLASMA_AVX2 inline __m256 EverySecond(const float* p) {
  const __m256 pairs = _mm256_shuffle_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _MM_SHUFFLE(2, 0, 2, 0));
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pairs), _MM_SHUFFLE(3, 1, 2, 0)));
}

// The finest subdivision's cells of one row of a set, eight at a time: cell i lies at
// out[2i], its neighbours at near[k][2i] (k = 0..3, summed in that order), its draw `across`
// after cell i - 1's. The same single-precision steps as one cell at a time; lanes keep
// their own lowest and highest, which meet at the end in the same values. Works while
// cell i + 8 still lies inside a row of `cells` (every read stays within 2 floats of the
// cells' span) and returns the first cell left; `draw` is then that cell's.
PLASMA_AVX2 int32_t FineCells(const float* const near[4], float* out, int32_t i, int32_t cells, uint32_t& draw,
                              RandJump across, float amplitude, float scale, float& lowest, float& highest) {
  if (i + 9 > cells) return i;
  alignas(32) uint32_t lanes[8];
  lanes[0] = draw;
  for (int l = 1; l < 8; ++l) lanes[l] = across.Apply(lanes[l - 1]);
  RandJump eight;
  for (int l = 0; l < 8; ++l) eight = across.After(eight);
  __m256i states = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
  const __m256i multiply = _mm256_set1_epi32(static_cast<int32_t>(eight.multiply));
  const __m256i add = _mm256_set1_epi32(static_cast<int32_t>(eight.add));
  const __m256i drawMask = _mm256_set1_epi32(32767);
  const __m256 level = _mm256_set1_ps(amplitude), step = _mm256_set1_ps(scale), quarter = _mm256_set1_ps(kQuarter);
  const __m256i spreadLow = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256i spreadHigh = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  __m256 low = _mm256_set1_ps(lowest), high = _mm256_set1_ps(highest);
  for (; i + 9 <= cells; i += 8) {
    const __m256i draws = _mm256_and_si256(_mm256_srli_epi32(states, 16), drawMask);
    const __m256 noise = _mm256_sub_ps(level, _mm256_mul_ps(_mm256_cvtepi32_ps(draws), step));
    const __m256 sum = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(EverySecond(near[0] + 2 * i), EverySecond(near[1] + 2 * i)),
                      EverySecond(near[2] + 2 * i)),
        EverySecond(near[3] + 2 * i));
    const __m256 value = _mm256_add_ps(noise, _mm256_mul_ps(sum, quarter));
    float* o = out + 2 * i;
    _mm256_storeu_ps(o, _mm256_blend_ps(_mm256_permutevar8x32_ps(value, spreadLow), _mm256_loadu_ps(o), 0xAA));
    _mm256_storeu_ps(o + 8,
                     _mm256_blend_ps(_mm256_permutevar8x32_ps(value, spreadHigh), _mm256_loadu_ps(o + 8), 0xAA));
    // As std::min(lowest, value) and std::max(highest, value): the value where it is
    // strictly beyond.
    low = _mm256_min_ps(value, low);
    high = _mm256_max_ps(value, high);
    states = _mm256_add_epi32(_mm256_mullo_epi32(states, multiply), add);
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), states);
  draw = lanes[0];
  alignas(32) float lows[8], highs[8];
  _mm256_store_ps(lows, low);
  _mm256_store_ps(highs, high);
  for (int l = 0; l < 8; ++l) {
    lowest = std::min(lowest, lows[l]);
    highest = std::max(highest, highs[l]);
  }
  return i;
}
}  // namespace

PlasmaGrid::PlasmaGrid(float* values, int32_t power)
    : values_(values), size_(1 << power), mask_((1 << power) - 1) {
  std::fill_n(values_, int64_t{size_} * size_, 0.0f);
}

void PlasmaGrid::Generate(float roughness, int32_t span, int32_t seed) {
  roughness = std::clamp(roughness, 0.0f, 1.0f);
  // The generator as srand leaves it; each set of cells below takes its draws from here.
  uint32_t state = static_cast<uint32_t>(seed);
  values_[0] = 0.0f;
  float lowest = 0.0f, highest = 0.0f;
  float amplitude = 1.0f;
  const float factor = std::pow(2.0f, -roughness);
  const bool wide = lanes::HasAvx2();
  for (int32_t d = size_; d > 1; d /= 2) {
    const int32_t h = d / 2;
    const int32_t n = size_ / d;  // cells of a set along each axis
    const float scale = amplitude * kRandStep;
    // The three sets of cells of this subdivision, each from the first column x0 and row
    // y0, d apart. Each set takes n x n draws, cell (i, j) of a set draw i x n + j of the
    // set's own (column by column, down each column), so each row's draws lie n apart.
    // A diamond cell reads cells of earlier subdivisions only, a square cell those and
    // diamond cells of its own row (first set) or of the rows h above and below (second
    // set): so the sets are worked out together in one pass down the grid, row by row,
    // each row as soon as what it reads is there.
    const RandJump acrossColumns = RandJump::Steps(static_cast<uint32_t>(n));
    const RandJump wholeSet = RandJump::Steps(static_cast<uint32_t>(n) * static_cast<uint32_t>(n));
    auto cells = [&](int32_t x0, int32_t y0, uint32_t setState, int32_t j, auto&& neighbours, auto&& fine) {
      const int32_t y = y0 + j * d;
      const float* up = Row(y - h);
      const float* middle = Row(y);
      const float* below = Row(y + h);
      float* row = values_ + int64_t{y} * size_;
      uint32_t draw = RandJump::Steps(static_cast<uint32_t>(j) + 1).Apply(setState);
      int32_t i = 0;
      auto one = [&] {
        const int32_t x = x0 + i * d;
        const float noise = amplitude - static_cast<float>(crt::RandValue(draw)) * scale;
        const float value = noise + neighbours(up, middle, below, x) * kQuarter;
        row[x] = value;
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
        draw = acrossColumns.Apply(draw);
        ++i;
      };
      if (h == 1 && wide) {
        // The square cells of column 0 read column -1, at the row's far end.
        if (x0 == 0) one();
        const float* near[4];
        fine(up, middle, below, near);
        i = FineCells(near, row + x0, i, n, draw, acrossColumns, amplitude, scale, lowest, highest);
      }
      while (i < n) one();
    };
    const int32_t m = mask_;
    // At the finest subdivision (h = 1) whole rows go eight cells at a time where the
    // processor can: `fine` gives the four neighbours' places, in the order summed, as
    // rows read two floats apart from cell 0 of the set on.
    // Diamond: the four corners h away.
    auto diamond = [h, m](const float* up, const float*, const float* below, int32_t x) {
      return up[(x - h) & m] + below[(x - h) & m] + below[(x + h) & m] + up[(x + h) & m];
    };
    auto diamondFine = [](const float* up, const float*, const float* below, const float** near) {
      near[0] = up, near[1] = below, near[2] = below + 2, near[3] = up + 2;
    };
    // Square, both sets: the four neighbours h away along the axes.
    auto square = [h, m](const float* up, const float* middle, const float* below, int32_t x) {
      return middle[(x - h) & m] + middle[(x + h) & m] + up[x & m] + below[x & m];
    };
    auto firstSquareFine = [](const float* up, const float* middle, const float* below, const float** near) {
      near[0] = middle - 1, near[1] = middle + 1, near[2] = up, near[3] = below;
    };
    auto secondSquareFine = [](const float* up, const float* middle, const float* below, const float** near) {
      near[0] = middle, near[1] = middle + 2, near[2] = up + 1, near[3] = below + 1;
    };
    const uint32_t diamondState = state;
    const uint32_t firstSquareState = wholeSet.Apply(diamondState);
    const uint32_t secondSquareState = wholeSet.Apply(firstSquareState);
    for (int32_t j = 0; j < n; ++j) {
      cells(h, h, diamondState, j, diamond, diamondFine);
      cells(0, h, firstSquareState, j, square, firstSquareFine);
      // Second-set row j lies between diamond rows j - 1 and j; row 0 reads the last one.
      if (j > 0) cells(h, 0, secondSquareState, j, square, secondSquareFine);
    }
    cells(h, 0, secondSquareState, 0, square, secondSquareFine);
    state = wholeSet.Apply(secondSquareState);
    amplitude *= factor;
  }
  minimum_ = lowest;
  maximum_ = highest;
  span_ = std::max(span, size_);
  // The generator ends where the draws one at a time would have left it.
  crt::srand(state);
}

void PlasmaGrid::Normalize() {
  const float range = maximum_ - minimum_;
  if (range == 0.0f) return;
  const float inverse = 1.0f / range;
  const int64_t n = int64_t{size_} * size_;
  for (int64_t i = 0; i < n; ++i) values_[i] = (values_[i] - minimum_) * inverse;
  minimum_ = 0.0f;
  maximum_ = 1.0f;
}

}  // namespace video::effects
