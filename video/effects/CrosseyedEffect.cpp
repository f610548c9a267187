// Crosseyed: a double (up to ninefold) image from horizontally shifted copies of the
// picture, blended with weights that sum to 1. Takes one row of float sums from the work
// block; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class CrosseyedEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSpread = 0, kStrength = 1 };
  CrosseyedEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kHalfTurn = 3.14159;
constexpr int kMaxTaps = 9;
constexpr float kTapUnit = 20.0f;
constexpr float kOffsetScale = 0.027777778f;  // 1/36 of the width per unit of spread
constexpr float kExtraTaps = 7.0f;
constexpr float kSpreadScale = 0.25f;

constexpr tqv::NumberParameter kParameters[] = {
    {CrosseyedEffect::kSpread, u"TQVCrosseyed_Param0", 50},
    {CrosseyedEffect::kStrength, u"TQVCrosseyed_Param1", 50},
};

const tqv::EffectInfo kInfo = {
    u"Crosseyed",
    u"Tellimar Studio Pack 2",
    MakeGuid("{99CC7AC0-6D7B-4C9F-8251-5C612A972EC3}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) CrosseyedEffect; },
};

// The taps of one frame: column offsets and weights, in their order.
struct TapSet {
  int count;
  const int32_t* offset;
  const float* weight;
};

// Columns first..end-1 of a row, each source column limited to the row; `sums` holds
// four floats per column from `first` on.
void CrossRow(const Pixel* in, int32_t lastColumn, const TapSet& taps, Pixel* out, int32_t first, int32_t end,
              float* sums) {
  std::fill(sums, sums + int64_t{end - first} * 4, 0.0f);
  for (int k = 0; k < taps.count; ++k) {
    const float w = taps.weight[k];
    for (int32_t j = first; j < end; ++j) {
      const Pixel p = in[std::clamp(int64_t{j} + taps.offset[k], int64_t{0}, int64_t{lastColumn})];
      float* s = sums + int64_t{j - first} * 4;
      s[0] += w * static_cast<float>(p & 0xFF);
      s[1] += w * static_cast<float>((p >> 8) & 0xFF);
      s[2] += w * static_cast<float>((p >> 16) & 0xFF);
      s[3] += w * static_cast<float>(p >> 24);
    }
  }
  for (int32_t j = first; j < end; ++j) {
    const float* s = sums + int64_t{j - first} * 4;
    out[j] = static_cast<Pixel>(s[0]) | (static_cast<Pixel>(s[1]) << 8) | (static_cast<Pixel>(s[2]) << 16) |
             (static_cast<Pixel>(s[3]) << 24);
  }
}

// Pixels start..start+7 of a row, each column limited to 0..lastColumn.
VIDEO_EFFECTS_AVX2 inline __m256i LoadLimited(const Pixel* in, int32_t lastColumn, int64_t start) {
  if (start >= 0 && start + 7 <= lastColumn) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + start));
  if (start + 7 <= 0) return _mm256_set1_epi32(static_cast<int>(in[0]));
  if (start >= lastColumn) return _mm256_set1_epi32(static_cast<int>(in[lastColumn]));
  const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(start)),
                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i limited =
      _mm256_min_epi32(_mm256_max_epi32(columns, _mm256_setzero_si256()), _mm256_set1_epi32(lastColumn));
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), limited, 4);
}

// The same sums eight columns at a time, channel by channel; the last columns of a row
// that do not fill eight go through CrossRow.
VIDEO_EFFECTS_AVX2 void CrossRowAvx2(const Pixel* in, int32_t lastColumn, const TapSet& taps, Pixel* out,
                                     int32_t width, float* sums) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    __m256 blue = _mm256_setzero_ps(), green = blue, red = blue, alpha = blue;
    for (int k = 0; k < taps.count; ++k) {
      const __m256 w = _mm256_set1_ps(taps.weight[k]);
      const __m256i p = LoadLimited(in, lastColumn, int64_t{j} + taps.offset[k]);
      blue = _mm256_add_ps(blue, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(p, byte))));
      green = _mm256_add_ps(green, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte))));
      red = _mm256_add_ps(red, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte))));
      alpha = _mm256_add_ps(alpha, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24))));
    }
    const __m256i result = _mm256_or_si256(
        _mm256_or_si256(_mm256_cvttps_epi32(blue), _mm256_slli_epi32(_mm256_cvttps_epi32(green), 8)),
        _mm256_or_si256(_mm256_slli_epi32(_mm256_cvttps_epi32(red), 16), _mm256_slli_epi32(_mm256_cvttps_epi32(alpha), 24)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), result);
  }
  CrossRow(in, lastColumn, taps, out, j, width, sums);
}

// A horizontal weighted sum of `a` (1..9) shifted copies, `spread` apart; each channel,
// alpha included, is the truncated sum. `sums` holds four floats per destination column.
void CrossTapBlur(const ImageBuffer& source, float a, float spread, ImageBuffer& destination, bool evenOn,
                  bool oddOn, float* sums) {
  const float m = (a - 1.0f) * 0.5f;
  const float f = m - std::trunc(m);
  float position[kMaxTaps], weight[kMaxTaps];
  int taps = 0;
  auto add = [&](float p, float w) {
    position[taps] = p;
    weight[taps] = w;
    ++taps;
  };
  const int outerPairs = a < 3.0f ? 0 : a < 5.0f ? 1 : a < 7.0f ? 2 : 3;
  for (int k = outerPairs; k >= 1; --k) add(-kTapUnit * (f + k), 1.0f / a);
  add(-kTapUnit * f, f / a);
  add(0.0f, 1.0f / a);
  add(kTapUnit * f, f / a);
  for (int k = 1; k <= outerPairs; ++k) add(kTapUnit * (f + k), 1.0f / a);

  const int32_t width = destination.Width();
  const int32_t height = destination.Height();
  int32_t offset[kMaxTaps];
  for (int k = 0; k < taps; ++k)
    offset[k] = TruncateToInt(static_cast<float>(width) * position[k] * spread * kOffsetScale);

  // A tap of weight 0 adds nothing to any sum (every sum is at least +0), so only the
  // others are applied, in their order.
  int live = 0;
  for (int k = 0; k < taps; ++k) {
    if (weight[k] == 0.0f) continue;
    offset[live] = offset[k];
    weight[live] = weight[k];
    ++live;
  }
  const TapSet set{live, offset, weight};
  const bool wide = HasAvx2();
  for (int32_t i = 0; i < height; ++i) {
    if (!(i % 2 == 0 ? evenOn : oddOn)) continue;
    const Pixel* in = source.Row(std::min(i, source.Bottom()));
    Pixel* out = destination.Row(i);
    if (wide) {
      CrossRowAvx2(in, source.Right(), set, out, width, sums);
    } else {
      CrossRow(in, source.Right(), set, out, 0, width, sums);
    }
  }
}

}  // namespace

CrosseyedEffect::CrosseyedEffect() : EffectBase(kInfo) {}

Status CrosseyedEffect::RenderFrame(const Frame& frame) {
  const double spread = ReadParameter(frame.context, kSpread) * kPercent;
  const double strength = ReadParameter(frame.context, kStrength) * kPercent;
  const double d = strength == 0.5 ? 1.0 : strength > 0.5 ? 1.0 - (strength - 0.5) * 2.0 : 2.0 * strength;
  const float e = static_cast<float>((1.0 - std::cos(d * kHalfTurn)) * 0.5);

  ImageBuffer& output = OutputImage();
  float* sums = AllocWork<float>(int64_t{output.Width()} * 4);
  if (sums == nullptr) return PassInputThrough();
  CrossTapBlur(InputImage(), e * kExtraTaps + 1.0f, static_cast<float>(spread) * e * kSpreadScale, output, true,
               true, sums);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
