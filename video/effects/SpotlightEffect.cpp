// Spotlight: a circular spot at full brightness, the rest at half, with a short ramp
// between. The circle stays round on screen through the pixel aspect. Takes one table of
// a float per column from the work block; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class SpotlightEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };
  SpotlightEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kRadiusPerHeight = 0.0166 * 0.5;  // per unit of Size
constexpr double kRampEnd = 1.2;  // the rim ramps from the radius to 1.2 times it
constexpr double kRampSteepness = 5.0;
constexpr double kDimming = 128.0;

constexpr tqv::NumberParameter kParameters[] = {
    {SpotlightEffect::kSize, u"TQVSpotlight Size", 50},
    {SpotlightEffect::kX, u"TQVSpotlight X", 50},
    {SpotlightEffect::kY, u"TQVSpotlight Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Spotlight",
    u"Tellimar Studio Pack 2",
    MakeGuid("{581E6DA1-55F4-401A-8054-CCC517DB582F}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) SpotlightEffect; },
};

// Each colour channel (v x channel) >> 8, v <= 256; alpha 255.
inline Pixel Scale(Pixel p, uint32_t v) {
  const uint32_t low = (((p & 0x00FF00FFu) * v) >> 8) & 0x00FF00FFu;
  const uint32_t green = ((((p >> 8) & 0xFFu) * v) >> 8) << 8;
  return 0xFF000000u | low | green;
}

// The spot of one frame: radius, the squares of the radius and of the ramp's end, and
// the squared horizontal distance of every column.
struct SpotShape {
  float e, e2, f2;
  double inverse;
  const float* across;
};

inline Pixel SpotPixel(const SpotShape& spot, float dy2, Pixel p, int32_t i) {
  const float d2 = dy2 + spot.across[i];
  double l = 0.0;
  if (d2 >= spot.f2) {
    l = 1.0;
  } else if (d2 > spot.e2) {
    l = (std::sqrt(static_cast<double>(d2)) - spot.e) * spot.inverse * kRampSteepness;
  }
  const uint32_t v = static_cast<uint32_t>(std::clamp(static_cast<int>(256.0 - l * kDimming), 0, 256));
  return Scale(p, v);
}

// SpotPixel eight columns at a time (the ramp's arithmetic in double precision, four
// lanes at a time, only where the ramp is). Returns the first column not done.
VIDEO_EFFECTS_AVX2 int32_t SpotRowAvx2(const SpotShape& spot, float dy2, const Pixel* in, Pixel* out,
                                       int32_t columns) {
  const __m256 f2 = _mm256_set1_ps(spot.f2);
  const __m256 e2 = _mm256_set1_ps(spot.e2);
  const __m256i pair = _mm256_set1_epi32(0x00FF00FF);
  const __m256i green = _mm256_set1_epi32(0xFF);
  auto levels = [&](__m256 d2, __m256 far, __m256 ramp, int half) VIDEO_EFFECTS_AVX2 {
    const __m128 part = half == 0 ? _mm256_castps256_ps128(d2) : _mm256_extractf128_ps(d2, 1);
    const __m256d farWide = _mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(far) : _mm256_extractf128_ps(far, 1));
    const __m256d rampWide =
        _mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(ramp) : _mm256_extractf128_ps(ramp, 1));
    const __m256d rising = _mm256_mul_pd(
        _mm256_mul_pd(_mm256_sub_pd(_mm256_sqrt_pd(_mm256_cvtps_pd(part)), _mm256_set1_pd(spot.e)),
                      _mm256_set1_pd(spot.inverse)),
        _mm256_set1_pd(kRampSteepness));
    // Masks widened from single to double keep their sign bit, which is all blendv reads.
    __m256d l = _mm256_blendv_pd(_mm256_setzero_pd(), rising, rampWide);
    l = _mm256_blendv_pd(l, _mm256_set1_pd(1.0), farWide);
    const __m128i v = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_set1_pd(256.0), _mm256_mul_pd(l, _mm256_set1_pd(kDimming))));
    return _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), _mm_set1_epi32(256));
  };
  int32_t i = 0;
  for (; i + 8 <= columns; i += 8) {
    const __m256 d2 = _mm256_add_ps(_mm256_set1_ps(dy2), _mm256_loadu_ps(spot.across + i));
    const __m256 far = _mm256_cmp_ps(d2, f2, _CMP_GE_OQ);
    const __m256 ramp = _mm256_andnot_ps(far, _mm256_cmp_ps(d2, e2, _CMP_GT_OQ));
    __m256i v;
    if (_mm256_movemask_ps(ramp) == 0) {
      v = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_set1_epi32(256)),
                                               _mm256_castsi256_ps(_mm256_set1_epi32(128)), far));
    } else {
      v = _mm256_set_m128i(levels(d2, far, ramp, 1), levels(d2, far, ramp, 0));
    }
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i low = _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(p, pair), v), 8), pair);
    const __m256i middle = _mm256_slli_epi32(
        _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 8), green), v), 8), 8);
    const __m256i result = _mm256_or_si256(_mm256_set1_epi32(static_cast<int>(0xFF000000u)), _mm256_or_si256(low, middle));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
  }
  return i;
}

}  // namespace

SpotlightEffect::SpotlightEffect() : EffectBase(kInfo) {}

Status SpotlightEffect::RenderFrame(const Frame& frame) {
  // Size is read as it stands (0..100), like BlurEdges' diameter: the radius reaches
  // 0.83 x H at 100 and 0.415 x H at the default 50.
  const double size = ReadParameter(frame.context, kSize);
  const double xShare = ReadParameter(frame.context, kX) * kPercent;
  const double yShare = ReadParameter(frame.context, kY) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = input.Width();
  const int32_t height = input.Height();
  const int32_t columns = std::min(width, output.Width());
  const int32_t rows = std::min(height, output.Height());

  const float cx = static_cast<float>(xShare * width);
  const float cy = static_cast<float>(yShare * height);
  const float e = static_cast<float>(height * size * kRadiusPerHeight);
  const float e2 = e * e;
  const float f2 = static_cast<float>((kRampEnd * e) * (kRampEnd * e));
  const double inverse = e > 0.0f ? 1.0 / e : 0.0;

  // The horizontal term depends on the column alone: one table per frame.
  float* across = AllocWork<float>(std::max(columns, 1));
  if (across == nullptr) return PassInputThrough();
  for (int32_t i = 0; i < columns; ++i) {
    const float dx = static_cast<float>(aspect * (i - cx));
    across[i] = dx * dx;
  }
  const SpotShape shape{e, e2, f2, inverse, across};
  const bool wide = HasAvx2();
  for (int32_t j = 0; j < rows; ++j) {
    const float dy2 = (j - cy) * (j - cy);
    int32_t i = 0;
    if (wide) i = SpotRowAvx2(shape, dy2, input.Row(j), output.Row(j), columns);
    for (; i < columns; ++i) output.Row(j)[i] = SpotPixel(shape, dy2, input.Row(j)[i], i);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
