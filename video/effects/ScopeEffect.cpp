// Scope: the picture through a pair of binocular circles, black elsewhere, with a soft
// edge. Circles stay round on screen through the pixel aspect. Takes three rows of
// distances and shades from the work block (and draws without them when it cannot have
// them); one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/FourPixels.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class ScopeEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kRadius = 0, kDisplacement = 1, kSharpness = 2 };
  ScopeEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kRadiusPerHeight = 1.666 * 0.5;
constexpr double kSoftestEdge = 0.01;

constexpr tqv::NumberParameter kParameters[] = {
    {ScopeEffect::kRadius, u"TQVScope Radius", 50},
    {ScopeEffect::kDisplacement, u"TQVScope Displacement", 50},
    {ScopeEffect::kSharpness, u"TQVScope Sharpness", 50},
};

const tqv::EffectInfo kInfo = {
    u"Scope",
    u"Tellimar Studio Pack 2",
    MakeGuid("{72B94FE2-D5A6-45F4-8E7E-C637E1182887}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) ScopeEffect; },
};

// What a pixel keeps of its colour, from its squared distances to the two centres.
struct Shading {
  double k, edge;
  float Share(double left, double right, float vertical) const {
    const double dl = std::sqrt(left + vertical) * k;
    const double dr = static_cast<float>(std::sqrt(right + vertical) * k);
    const double dm = std::min(dl, dr);
    const double t = std::clamp((dm - 1.0) * 2.0 / edge, 0.0, 1.0);
    return static_cast<float>(1.0 - t);
  }
  // Share for two pixels at once, in the same double-precision steps.
  __m128 ShareTwo(const double* left, const double* right, float vertical) const {
    const __m128d v = _mm_set1_pd(vertical), scale = _mm_set1_pd(k);
    const __m128d dl = _mm_mul_pd(_mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(left), v)), scale);
    const __m128d dr =
        _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(right), v)), scale)));
    const __m128d dm = _mm_min_pd(dr, dl);
    const __m128d ramp = _mm_div_pd(_mm_mul_pd(_mm_sub_pd(dm, _mm_set1_pd(1.0)), _mm_set1_pd(2.0)), _mm_set1_pd(edge));
    const __m128d t = _mm_min_pd(_mm_max_pd(ramp, _mm_setzero_pd()), _mm_set1_pd(1.0));
    return _mm_cvtpd_ps(_mm_sub_pd(_mm_set1_pd(1.0), t));
  }
  // Share for four pixels at once (AVX2), in the same double-precision steps.
  VIDEO_EFFECTS_AVX2 __m128 ShareFour(const double* left, const double* right, float vertical) const {
    const __m256d v = _mm256_set1_pd(vertical), scale = _mm256_set1_pd(k);
    const __m256d dl = _mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_loadu_pd(left), v)), scale);
    const __m256d dr = _mm256_cvtps_pd(
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sqrt_pd(_mm256_add_pd(_mm256_loadu_pd(right), v)), scale)));
    const __m256d dm = _mm256_min_pd(dr, dl);
    const __m256d ramp = _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(dm, _mm256_set1_pd(1.0)), _mm256_set1_pd(2.0)),
                                       _mm256_set1_pd(edge));
    const __m256d t = _mm256_min_pd(_mm256_max_pd(ramp, _mm256_setzero_pd()), _mm256_set1_pd(1.0));
    return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_set1_pd(1.0), t));
  }
};

// One row's shares, four at a time (the arrays hold whole fours).
void RowShares(const Shading& shading, const double* lefts, const double* rights, float vertical, float* shares,
               int32_t columns) {
  for (int32_t i = 0; i < columns; i += 4) {
    const __m128 low = shading.ShareTwo(lefts + i, rights + i, vertical);
    const __m128 high = shading.ShareTwo(lefts + i + 2, rights + i + 2, vertical);
    _mm_storeu_ps(shares + i, _mm_movelh_ps(low, high));
  }
}

VIDEO_EFFECTS_AVX2 void RowSharesAvx2(const Shading& shading, const double* lefts, const double* rights,
                                      float vertical, float* shares, int32_t columns) {
  for (int32_t i = 0; i < columns; i += 4)
    _mm_storeu_ps(shares + i, shading.ShareFour(lefts + i, rights + i, vertical));
}

// Each channel of four pixels times its share, truncated; alpha 255.
void ShadeFour(const Pixel* in, const float* share, Pixel* out) {
  const __m128i c = four::Load(in);
  const __m128 e = _mm_loadu_ps(share);
  auto scaled = [&](int shift) { return _mm_cvttps_epi32(_mm_mul_ps(four::ChannelAsFloat(c, shift), e)); };
  four::Store(out, four::MakeOpaque(scaled(16), scaled(8), scaled(0)));
}

}  // namespace

ScopeEffect::ScopeEffect() : EffectBase(kInfo) {}

Status ScopeEffect::RenderFrame(const Frame& frame) {
  const double radius = ReadParameter(frame.context, kRadius) * kPercent;
  const float displacement = static_cast<float>(ReadParameter(frame.context, kDisplacement) * kPercent);
  const double sharpness = ReadParameter(frame.context, kSharpness) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = input.Width();
  const int32_t height = input.Height();
  const int32_t columns = std::min(width, output.Width());
  const int32_t rows = std::min(height, output.Height());

  // Radius 0 would make the scale infinite: every pixel then lies outside both circles,
  // the centres included, and the picture is black.
  const double scaleBase = height * radius * kRadiusPerHeight;
  if (!(scaleBase > 0.0)) {
    for (int32_t j = 0; j < rows; ++j) std::fill(output.Row(j), output.Row(j) + columns, tqv::kOpaque);
    return kOk;
  }
  const double k = 1.0 / scaleBase;
  const float cl = static_cast<float>(width) * (1.0f - displacement) * 0.5f;
  const float cr = static_cast<float>(width) * (1.0f + displacement) * 0.5f;
  const float cy = static_cast<float>(height) * 0.5f;
  const double a2 = aspect * aspect;
  const Shading shading{k, sharpness + kSoftestEdge};
  auto left = [&](int32_t i) { return (i - cl) * (i - cl) * a2; };
  auto right = [&](int32_t i) { return (i - cr) * (i - cr) * a2; };
  auto shadePixel = [](Pixel p, float e) {
    return tqv::MakePixel(static_cast<int>(tqv::Red(p) * e), static_cast<int>(tqv::Green(p) * e),
                          static_cast<int>(tqv::Blue(p) * e), 255);
  };

  // The squared horizontal distances of each column to the two centres, and one row's
  // shares, in pairs and fours with a whole one at the end.
  const int32_t padded = columns + 4;
  double* lefts = AllocWork<double>(padded);
  double* rights = AllocWork<double>(padded);
  float* shares = AllocWork<float>(padded);
  if (lefts == nullptr || rights == nullptr || shares == nullptr) {
    for (int32_t j = 0; j < rows; ++j) {
      const float vertical = static_cast<float>((j - cy) * (j - cy));
      const Pixel* in = input.Row(j);
      Pixel* out = output.Row(j);
      for (int32_t i = 0; i < columns; ++i) out[i] = shadePixel(in[i], shading.Share(left(i), right(i), vertical));
    }
    return kOk;
  }
  for (int32_t i = 0; i < padded; ++i) {
    lefts[i] = left(i);
    rights[i] = right(i);
  }
  const bool wide = HasAvx2();
  for (int32_t j = 0; j < rows; ++j) {
    const float vertical = static_cast<float>((j - cy) * (j - cy));
    if (wide) RowSharesAvx2(shading, lefts, rights, vertical, shares, columns);
    else RowShares(shading, lefts, rights, vertical, shares, columns);
    const Pixel* in = input.Row(j);
    Pixel* out = output.Row(j);
    int32_t i = 0;
    for (; i + 4 <= columns; i += 4) ShadeFour(in + i, shares + i, out + i);
    for (; i < columns; ++i) out[i] = shadePixel(in[i], shares[i]);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
