#include "video/effects/FlameHeat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "platform/crt/Random.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"

namespace video::effects {
namespace {

constexpr double kSineStep = 0.00628318;
constexpr double kRandomUnit = 0.0001;
constexpr int32_t kRandomSpan = 10000;
constexpr float kSwayRate = 0.01f;
constexpr double kReferenceRows = 480.0;
constexpr int32_t kFieldWidth = 720;
constexpr int32_t kFieldHeights[] = {480, 576};
constexpr double kStepsPerSpeed = 20.0;

// The sine table's index: the argument x 1000, wrapped into the table. (Times before the
// clip give negative arguments; they wrap like the others.)
int32_t SineIndex(double scaled) {
  const int32_t i = TruncateToInt(scaled) % FlameHeat::kSineSize;
  return i < 0 ? i + FlameHeat::kSineSize : i;
}

}  // namespace

VIDEO_EFFECTS_AVX2 void AddRampAvx2(float* line, const float* ramp, int64_t n) {
  int64_t j = 0;
  for (; j + 8 <= n; j += 8)
    _mm256_storeu_ps(line + j, _mm256_add_ps(_mm256_loadu_ps(line + j), _mm256_loadu_ps(ramp + j)));
  for (; j < n; ++j) line[j] += ramp[j];
}

void AddRamp(float* line, const float* ramp, int64_t n) {
  for (int64_t j = 0; j < n; ++j) line[j] += ramp[j];
}

FlameHeat::FlameHeat(Storage storage, int32_t width, int32_t height) : s_(storage), width_(width), height_(height) {
  for (int32_t i = 0; i < kSineSize; ++i) s_.sine[i] = static_cast<float>(std::sin(i * kSineStep));
}

void FlameHeat::Clear() {
  // The line is empty between rows: each row's AddLine clears it after use.
  std::fill_n(s_.line, width_, 0.0f);
  empty_ = true;
}

void FlameHeat::Reset(int32_t seed) {
  crt::srand(static_cast<unsigned>(seed));
  for (int32_t k = 0; k < kRandomSize; ++k)
    s_.random[k] = static_cast<float>((crt::rand() % kRandomSpan) * kRandomUnit);
  // A tongue's values depend only on its half-width: work them out once per layer rather
  // than once per row.
  float* next = s_.ramps;
  for (int32_t k = 0; k < kTongues; ++k) {
    const float a = s_.random[4 * k];
    const float b = s_.random[4 * k + 1];
    swayG_[k] = (b + 1.0f) * kSwayRate;
    phaseG_[k] = b * 10.0;
    swayH_[k] = (a + 1.0f) * kSwayRate;
    phaseH_[k] = a * 10.0;
    const float f = s_.random[4 * k + 3];
    const int32_t hw = static_cast<int32_t>(static_cast<float>(width_ / 30) * (f + 1.0f));
    halfWidth_[k] = hw;
    ramp_[k] = next;
    if (hw <= 0) continue;
    const float step = 1.0f / static_cast<float>(hw);
    float v = 2.0f * static_cast<float>(hw) * step;
    for (int32_t j = 0; j < 2 * hw; ++j) {
      next[j] = v;
      v -= step;
    }
    next += 2 * hw;
  }
}

void FlameHeat::TongueStarts(int64_t t, int32_t* starts, bool wide) const {
  const double steps = static_cast<double>(t);
  int32_t k = 0;
  if (wide) k = TongueStartsAvx2(steps, starts);
  // The tongues' sine arguments (x 1000), two tongues at a time in the same
  // double-precision steps as one at a time.
  static_assert(kTongues % 2 == 0);
  alignas(16) double gScaled[kTongues];
  alignas(16) double hScaled[kTongues];
  const __m128d stepsTwo = _mm_set1_pd(steps), rows = _mm_set1_pd(kReferenceRows);
  const __m128d height = _mm_set1_pd(static_cast<double>(height_)), ten = _mm_set1_pd(10.0);
  const __m128d thousand = _mm_set1_pd(1000.0);
  for (int32_t i = k; i < kTongues; i += 2) {
    auto argument = [&](const double* sway, const double* phase) {
      return _mm_add_pd(
          _mm_add_pd(_mm_div_pd(_mm_mul_pd(_mm_mul_pd(stepsTwo, _mm_load_pd(sway + i)), rows), height),
                     _mm_load_pd(phase + i)),
          ten);
    };
    _mm_store_pd(gScaled + i, _mm_mul_pd(argument(swayG_, phaseG_), thousand));
    // The second argument is taken in single precision.
    const __m128d h = _mm_cvtps_pd(_mm_cvtpd_ps(argument(swayH_, phaseH_)));
    _mm_store_pd(hScaled + i, _mm_mul_pd(h, thousand));
  }
  for (; k < kTongues; ++k) {
    const float f = s_.random[4 * k + 3];
    const int32_t hw = halfWidth_[k];
    const float g = s_.sine[SineIndex(gScaled[k])];
    const float h = s_.sine[SineIndex(hScaled[k])];
    starts[k] = TruncateToInt(-hw + static_cast<float>(hw * (g + h) * 0.25f + static_cast<float>(width_) * f));
  }
}

VIDEO_EFFECTS_AVX2 int32_t FlameHeat::TongueStartsAvx2(double steps, int32_t* starts) const {
  const __m256d stepsFour = _mm256_set1_pd(steps), rows = _mm256_set1_pd(kReferenceRows);
  const __m256d height = _mm256_set1_pd(static_cast<double>(height_)), ten = _mm256_set1_pd(10.0);
  const __m256d thousand = _mm256_set1_pd(1000.0);
  // Arguments whose truncation fits an int32 are truncated as TruncateToInt does; a four
  // with any other goes back to the one-tongue steps.
  const __m256d lowest = _mm256_set1_pd(-2147483648.0), highest = _mm256_set1_pd(2147483647.0);
  const __m128i table = _mm_set1_epi32(kSineSize);
  const __m128 quarter = _mm_set1_ps(0.25f), width = _mm_set1_ps(static_cast<float>(width_));
  int32_t k = 0;
  for (; k + 4 <= kTongues; k += 4) {
    auto argument = [&](const double* sway, const double* phase) VIDEO_EFFECTS_AVX2 {
      return _mm256_add_pd(
          _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(stepsFour, _mm256_load_pd(sway + k)), rows), height),
                        _mm256_load_pd(phase + k)),
          ten);
    };
    const __m256d g = _mm256_mul_pd(argument(swayG_, phaseG_), thousand);
    const __m256d h = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(argument(swayH_, phaseH_))), thousand);
    auto fits = [&](__m256d v) VIDEO_EFFECTS_AVX2 {
      return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(v, lowest, _CMP_GT_OQ),
                                              _mm256_cmp_pd(v, highest, _CMP_LT_OQ))) == 0xF;
    };
    if (!fits(g) || !fits(h)) break;
    // The index into the sine table: the truncated argument modulo the table, wrapped
    // into it. The quotient by a double division truncates exactly: for |i| < 2^31 the
    // quotient of a non-multiple stays a thousandth away from a whole number.
    auto index = [&](__m256d v) VIDEO_EFFECTS_AVX2 {
      const __m128i i = _mm256_cvttpd_epi32(v);
      const __m128i q = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(i), _mm256_set1_pd(kSineSize)));
      const __m128i r = _mm_sub_epi32(i, _mm_mullo_epi32(q, table));
      return _mm_add_epi32(r, _mm_and_si128(_mm_cmplt_epi32(r, _mm_setzero_si128()), table));
    };
    const __m128 sineG = _mm_i32gather_ps(s_.sine, index(g), 4);
    const __m128 sineH = _mm_i32gather_ps(s_.sine, index(h), 4);
    const __m128i hw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halfWidth_ + k));
    const __m128 f = _mm_setr_ps(s_.random[4 * k + 3], s_.random[4 * k + 7], s_.random[4 * k + 11], s_.random[4 * k + 15]);
    const __m128 half = _mm_cvtepi32_ps(hw);
    const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(half, _mm_add_ps(sineG, sineH)), quarter), _mm_mul_ps(width, f));
    const __m128 start = _mm_add_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_setzero_si128(), hw)), sum);
    // Starts lie within a few widths of the line: their truncation fits.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(starts + k), _mm256_cvttpd_epi32(_mm256_cvtps_pd(start)));
  }
  return k;
}

void FlameHeat::LineProfile(int64_t t) {
  const bool wide = HasAvx2();
  int32_t starts[kTongues];
  TongueStarts(t, starts, wide);
  for (int32_t k = 0; k < kTongues; ++k) {
    const int32_t hw = halfWidth_[k];
    if (hw <= 0) continue;
    const int32_t start = starts[k];
    // The ramp starts at its first position inside the line, wherever the tongue starts.
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(int64_t{start} + 2 * int64_t{hw}, width_);
    const float* ramp = ramp_[k];
    float* line = s_.line + first;
    if (wide) AddRampAvx2(line, ramp, end - first);
    else AddRamp(line, ramp, end - first);
  }
}

void FlameHeat::AddLine(int32_t y) {
  float* row = s_.heat + int64_t{y} * width_;
  float* line = s_.line;
  // The first layer adds to an empty heat of zeros.
  // The line is emptied as it is read.
  if (empty_) {
    for (int32_t x = 0; x < width_; ++x) {
      row[x] = 0.0f + line[x];
      line[x] = 0.0f;
    }
  } else {
    for (int32_t x = 0; x < width_; ++x) {
      row[x] += line[x];
      line[x] = 0.0f;
    }
  }
}

void FlameHeat::AddTongues(int32_t frame, double speed) {
  const int64_t c = static_cast<int64_t>(speed * kStepsPerSpeed + 1.0);
  const bool fields = width_ - 2 * kMargin == kFieldWidth &&
                      std::find(std::begin(kFieldHeights), std::end(kFieldHeights), height_) != std::end(kFieldHeights);
  if (fields) {
    // The even rows lie half a frame ahead of the odd ones.
    const int64_t evenStart = static_cast<int64_t>((frame + 0.5) * static_cast<double>(c));
    const int64_t oddStart = c * frame;
    const int32_t lowestEven = (height_ - 1) - (height_ - 1) % 2;
    const int32_t lowestOdd = (height_ - 1) - height_ % 2;
    for (int32_t y = height_ - 1; y >= 0; --y) {
      const bool even = y % 2 == 0;
      const int64_t fromLowest = ((even ? lowestEven : lowestOdd) - y) / 2;
      LineProfile(even ? evenStart - 2 - 2 * fromLowest : oddStart - 1 - 2 * fromLowest);
      AddLine(y);
    }
    empty_ = false;
    return;
  }
  for (int32_t y = height_ - 1; y >= 0; --y) {
    LineProfile(c * frame - (height_ - 1 - y));
    AddLine(y);
  }
  empty_ = false;
}

float FlameHeat::CoolAndBlur(float q) {
  constexpr int32_t r = kBlurRadius;
  constexpr float span = 2 * r + 1;
  // Each row's running sum is one long chain of additions; kRowsAtOnce rows side by side
  // keep the adder busy. A row's values from before the blur are read behind the write
  // position from a small ring.
  constexpr int32_t kRowsAtOnce = 4;
  constexpr int32_t kRing = 16;
  static_assert(kRing > r);
  auto blurRows = [&](int32_t first, int32_t count) {
    float* rows[kRowsAtOnce];
    float sums[kRowsAtOnce];
    float before[kRowsAtOnce][kRing];
    for (int32_t k = 0; k < count; ++k) {
      rows[k] = s_.heat + int64_t{first + k} * width_;
      sums[k] = 0.0f;
      for (int32_t i = 0; i < 2 * r + 1 && i < width_; ++i) sums[k] += rows[k][i];
    }
    // The running sums go into the rows, and are divided afterwards, many at a time.
    for (int32_t i = r; i < width_ - r - 2; ++i) {
      for (int32_t k = 0; k < count; ++k) {
        const int32_t behind = i - r;
        sums[k] -= behind >= r ? before[k][behind % kRing] : rows[k][behind];
        sums[k] += rows[k][i + r + 1];
        before[k][i % kRing] = rows[k][i];
        rows[k][i] = sums[k];
      }
    }
    for (int32_t k = 0; k < count; ++k)
      for (int32_t i = r; i < width_ - r - 2; ++i) rows[k][i] /= span;
  };
  // The cooling grows row by row from the bottom, so the rows are taken bottom-up.
  float amount = 0.0f;
  // Lanes of the largest value; a NaN never replaces one, as with std::max.
  __m128 largest = _mm_set1_ps(-INFINITY);
  float largestLeft = -INFINITY;
  auto finishRows = [&](int32_t first, int32_t count) {
    for (int32_t k = count - 1; k >= 0; --k) {
      amount += q;
      float* row = s_.heat + int64_t{first + k} * width_;
      for (int32_t x = 0; x < width_; ++x) row[x] -= amount;
    }
    blurRows(first, count);
    for (int32_t k = 0; k < count; ++k) {
      const float* row = s_.heat + int64_t{first + k} * width_;
      int32_t x = 0;
      for (; x + 4 <= width_; x += 4) largest = _mm_max_ps(_mm_loadu_ps(row + x), largest);
      for (; x < width_; ++x) largestLeft = std::max(largestLeft, row[x]);
    }
  };
  int32_t y = height_;
  for (; y >= kRowsAtOnce; y -= kRowsAtOnce) finishRows(y - kRowsAtOnce, kRowsAtOnce);
  for (; y > 0; --y) finishRows(y - 1, 1);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, largest);
  for (const float lane : lanes) largestLeft = std::max(largestLeft, lane);
  return largestLeft;
}

}  // namespace video::effects
