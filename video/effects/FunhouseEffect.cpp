// Funhouse: keeps a disc of the picture and stretches everything outside it outward, as
// a curved mirror would, through the field-aware sampler. Allocates nothing; one host
// thread at a time.
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class FunhouseEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };
  FunhouseEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kRadiusPerHeight = 0.0166 * 0.5;  // per unit of Size
constexpr double kNoZeroDistance = 0.0001;
constexpr double kTowardRim = 0.5;  // outside the disc the source lies halfway to the rim
constexpr double kPixelCentre = 0.5;

constexpr tqv::NumberParameter kParameters[] = {
    {FunhouseEffect::kSize, u"TQVFunhouse Size", 50},
    {FunhouseEffect::kX, u"TQVFunhouse X", 50},
    {FunhouseEffect::kY, u"TQVFunhouse Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Funhouse",
    u"Tellimar Studio Pack 1",
    MakeGuid("{F4062445-0165-45D6-8C38-B48E45CC502F}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) FunhouseEffect; },
};

// The disc of one frame.
struct FunhouseShape {
  int32_t cx, cy;
  double radius;
};

// Output pixel (j, i); dy = cy - i.
inline tqv::Pixel FunhousePixel(const tqv::ImageBuffer& input, const FunhouseShape& shape, int32_t i, double dy,
                                int32_t j) {
  const double dx = static_cast<double>(shape.cx) - j;
  const double d = std::sqrt(dx * dx + dy * dy);
  const double k = 1.0 / (d + kNoZeroDistance);
  double x = j + kPixelCentre;
  double y = i + kPixelCentre;
  if (static_cast<float>(d) >= shape.radius) {
    const double e = d - shape.radius;
    x += dx * k * e * kTowardRim;
    y += e * (dy * k) * kTowardRim;
  }
  return SampleBilinear(input, static_cast<float>(x), static_cast<float>(y), i % 2);
}

void FunhouseRow(const tqv::ImageBuffer& input, const FunhouseShape& shape, int32_t i, tqv::Pixel* out,
                 int32_t width) {
  const double dy = static_cast<double>(shape.cy) - i;
  for (int32_t j = 0; j < width; ++j) out[j] = FunhousePixel(input, shape, i, dy, j);
}

// The same row, the sample points of four columns at a time in double precision (the
// same operations in the same order), eight samples at a time.
VIDEO_EFFECTS_AVX2 void FunhouseRowAvx2(const tqv::ImageBuffer& input, const FunhouseShape& shape, int32_t i,
                                        tqv::Pixel* out, int32_t width) {
  const double dyScalar = static_cast<double>(shape.cy) - i;
  const __m256d dy = _mm256_set1_pd(dyScalar);
  const __m256d dy2 = _mm256_mul_pd(dy, dy);
  const __m256d radius = _mm256_set1_pd(shape.radius);
  const __m256d half = _mm256_set1_pd(kTowardRim);
  const __m256d rowCentre = _mm256_set1_pd(i + kPixelCentre);
  const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
  auto points = [&](int32_t j, __m128& x, __m128& y) VIDEO_EFFECTS_AVX2 {
    const __m256d column = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(j), steps));
    const __m256d dx = _mm256_sub_pd(_mm256_set1_pd(shape.cx), column);
    const __m256d d = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), dy2));
    const __m256d k = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_add_pd(d, _mm256_set1_pd(kNoZeroDistance)));
    const __m256d e = _mm256_sub_pd(d, radius);
    const __m256d outside = _mm256_cmp_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(d)), radius, _CMP_GE_OQ);
    const __m256d moveX = _mm256_and_pd(outside, _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(dx, k), e), half));
    const __m256d moveY = _mm256_and_pd(outside, _mm256_mul_pd(_mm256_mul_pd(e, _mm256_mul_pd(dy, k)), half));
    x = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(column, _mm256_set1_pd(kPixelCentre)), moveX));
    y = _mm256_cvtpd_ps(_mm256_add_pd(rowCentre, moveY));
  };
  for (int32_t j = SampleRowAvx2(input, i % 2, out, width, points); j < width; ++j)
    out[j] = FunhousePixel(input, shape, i, dyScalar, j);
}

}  // namespace

FunhouseEffect::FunhouseEffect() : EffectBase(kInfo) {}

Status FunhouseEffect::RenderFrame(const Frame& frame) {
  // Size is read as it stands (0..100), like BlurEdges' diameter: the radius reaches
  // 0.83 x H at 100 and 0.415 x H at the default 50.
  const double size = ReadParameter(frame.context, kSize);
  const double xShare = ReadParameter(frame.context, kX) * kPercent;
  const double yShare = ReadParameter(frame.context, kY) * kPercent;
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const int32_t cx = TruncateToInt(xShare * width);
  const int32_t cy = TruncateToInt(yShare * height);
  const double radius = size * kRadiusPerHeight * height;

  const FunhouseShape shape{cx, cy, radius};
  const bool wide = HasAvx2();
  for (int32_t i = 0; i < height; ++i) {
    if (wide) {
      FunhouseRowAvx2(InputImage(), shape, i, output.Row(i), width);
    } else {
      FunhouseRow(InputImage(), shape, i, output.Row(i), width);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
