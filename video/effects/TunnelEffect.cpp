// Tunnel: keeps a disc of the picture and squeezes everything outside it onto the disc's
// rim, through the field-aware sampler. Allocates nothing; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class TunnelEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };
  TunnelEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kRadiusPerHeight = 0.0166 * 0.5;  // per unit of Size
constexpr double kRimSqueeze = 0.01;     // outside the disc, distances shrink a hundredfold
constexpr double kWidthStretch = 1.1111111111111112;  // 10/9: undoes a 0.9 pixel aspect
constexpr double kNoZeroDistance = 0.000001;

constexpr tqv::NumberParameter kParameters[] = {
    {TunnelEffect::kSize, u"TQVTunnel Size", 50},
    {TunnelEffect::kX, u"TQVTunnel X", 50},
    {TunnelEffect::kY, u"TQVTunnel Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Tunnel",
    u"Tellimar Studio Pack 1",
    MakeGuid("{662D8491-896E-4CE2-B863-450CC867216F}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) TunnelEffect; },
};

// The disc of one frame: centre, radius and pixel aspect.
struct TunnelShape {
  int32_t cx, cy;
  double radius, aspect;
};

// Output pixel (j, i); dy = i - cy.
inline tqv::Pixel TunnelPixel(const tqv::ImageBuffer& input, const TunnelShape& shape, int32_t i, float dy, int32_t j) {
  const double dx = static_cast<double>(j - shape.cx) * shape.aspect;
  const double d = std::sqrt(dx * dx + static_cast<double>(dy) * dy + kNoZeroDistance);
  const double d1 = static_cast<float>(d);
  const double m = d1 > shape.radius ? shape.radius + (d1 - shape.radius) * kRimSqueeze : d;
  const double s = m / d1;
  const double x = dx * s * kWidthStretch + shape.cx;
  const double y = s * dy + shape.cy;
  return SampleBilinear(input, static_cast<float>(x), static_cast<float>(y), i % 2);
}

void TunnelRow(const tqv::ImageBuffer& input, const TunnelShape& shape, int32_t i, tqv::Pixel* out, int32_t width) {
  const float dy = static_cast<float>(i - shape.cy);
  for (int32_t j = 0; j < width; ++j) out[j] = TunnelPixel(input, shape, i, dy, j);
}

// The scale m / d of TunnelPixel depends on dx^2 + dy^2 alone: columns cx - a and cx + a
// share it, and so do rows cy - a and cy + a. TunnelScales works it out for distances
// |j - cx| of lo..hi (four at a time, in double precision with the same operations in
// the same order) into scales[0..]; `scales` has room for hi - lo + 4 values.
VIDEO_EFFECTS_AVX2 void TunnelScales(const TunnelShape& shape, float dy, int32_t lo, int32_t hi, double* scales) {
  const __m256d dyWide = _mm256_set1_pd(static_cast<double>(dy));
  const __m256d dy2 = _mm256_mul_pd(dyWide, dyWide);
  const __m256d aspect = _mm256_set1_pd(shape.aspect);
  const __m256d radius = _mm256_set1_pd(shape.radius);
  const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
  for (int32_t a = lo; a <= hi; a += 4) {
    const __m256d dx = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(a), steps)), aspect);
    const __m256d d = _mm256_sqrt_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2), _mm256_set1_pd(kNoZeroDistance)));
    const __m256d d1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(d));
    const __m256d squeezed =
        _mm256_add_pd(radius, _mm256_mul_pd(_mm256_sub_pd(d1, radius), _mm256_set1_pd(kRimSqueeze)));
    const __m256d m = _mm256_blendv_pd(d, squeezed, _mm256_cmp_pd(d1, radius, _CMP_GT_OQ));
    _mm256_storeu_pd(scales + (a - lo), _mm256_div_pd(m, d1));
  }
}

// Row i from the scales of its distances (TunnelScales from `lo`), eight samples at a time.
VIDEO_EFFECTS_AVX2 void TunnelRowAvx2(const tqv::ImageBuffer& input, const TunnelShape& shape, int32_t i,
                                      const double* scales, int32_t lo, tqv::Pixel* out, int32_t width) {
  const float dy = static_cast<float>(i - shape.cy);
  const __m256d dyWide = _mm256_set1_pd(static_cast<double>(dy));
  const __m256d aspect = _mm256_set1_pd(shape.aspect);
  const __m256d cx = _mm256_set1_pd(shape.cx);
  const __m256d cy = _mm256_set1_pd(shape.cy);
  const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
  auto points = [&](int32_t j, __m128& x, __m128& y) VIDEO_EFFECTS_AVX2 {
    const __m128i offset = _mm_add_epi32(_mm_set1_epi32(j - shape.cx), steps);
    const __m256d dx = _mm256_mul_pd(_mm256_cvtepi32_pd(offset), aspect);
    // Right of the centre the four distances rise by one, left of it they fall.
    const int32_t first = j - shape.cx;
    __m256d s;
    if (first >= 0) {
      s = _mm256_loadu_pd(scales + (first - lo));
    } else if (first + 3 <= 0) {
      s = _mm256_permute4x64_pd(_mm256_loadu_pd(scales + (-first - 3 - lo)), _MM_SHUFFLE(0, 1, 2, 3));
    } else {
      s = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), scales, _mm_sub_epi32(_mm_abs_epi32(offset), _mm_set1_epi32(lo)),
                                   _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
    }
    x = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(dx, s), _mm256_set1_pd(kWidthStretch)), cx));
    y = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(s, dyWide), cy));
  };
  for (int32_t j = SampleRowAvx2(input, i % 2, out, width, points); j < width; ++j)
    out[j] = TunnelPixel(input, shape, i, dy, j);
}

}  // namespace

TunnelEffect::TunnelEffect() : EffectBase(kInfo) {}

Status TunnelEffect::RenderFrame(const Frame& frame) {
  // Size is read as it stands (0..100), like BlurEdges' diameter: the radius reaches
  // 0.83 x H at 100 and 0.415 x H at the default 50.
  const double size = ReadParameter(frame.context, kSize);
  const double xShare = ReadParameter(frame.context, kX) * kPercent;
  const double yShare = ReadParameter(frame.context, kY) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const int32_t cx = TruncateToInt(xShare * width);
  const int32_t cy = TruncateToInt(yShare * height);
  const double radius = size * kRadiusPerHeight * height;

  const TunnelShape shape{cx, cy, radius, aspect};
  // The distances |j - cx| a row meets, and room for their scales.
  const int32_t lo = cx < 0 ? -cx : (cx >= width ? cx - width + 1 : 0);
  const int32_t hi = std::max(std::abs(cx), std::abs(width - 1 - cx));
  double* scales = HasAvx2() ? AllocWork<double>(int64_t{hi} - lo + 4) : nullptr;
  if (scales == nullptr) {
    for (int32_t i = 0; i < height; ++i) TunnelRow(InputImage(), shape, i, output.Row(i), width);
    return kOk;
  }
  // Rows cy - a and cy + a, when both are in the picture, are done together.
  for (int32_t i = 0; i < height; ++i) {
    const int64_t partner = 2 * int64_t{cy} - i;
    if (partner >= 0 && partner < i) continue;
    TunnelScales(shape, static_cast<float>(i - cy), lo, hi, scales);
    TunnelRowAvx2(InputImage(), shape, i, scales, lo, output.Row(i), width);
    if (partner > i && partner < height) {
      const auto other = static_cast<int32_t>(partner);
      TunnelRowAvx2(InputImage(), shape, other, scales, lo, output.Row(other), width);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
