// WitnessProtection: blurs a circular region (round on screen through the pixel aspect)
// and leaves the rest sharp, sharpening again over a fifth of the radius. The blur's edge
// copies are the box blur's own; nothing else is allocated. One host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/FourPixels.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/BoxBlur.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class WitnessProtectionEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };
  WitnessProtectionEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr int32_t kBlurPerHeight = 16;  // the blur radius is H / 16 whatever the size
constexpr double kRimSteepness = 5.0;

constexpr tqv::NumberParameter kParameters[] = {
    {WitnessProtectionEffect::kSize, u"TQVWitnessProtection Size", 50},
    {WitnessProtectionEffect::kX, u"TQVWitnessProtection X", 50},
    {WitnessProtectionEffect::kY, u"TQVWitnessProtection Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"WitnessProtection",
    u"Tellimar Studio Pack 1",
    MakeGuid("{D49108C4-00B8-46DA-B906-0C29F5B590CA}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) WitnessProtectionEffect; },
};

}  // namespace

WitnessProtectionEffect::WitnessProtectionEffect() : EffectBase(kInfo) {}

Status WitnessProtectionEffect::RenderFrame(const Frame& frame) {
  const double size = ReadParameter(frame.context, kSize) * kPercent;
  const double xShare = ReadParameter(frame.context, kX) * kPercent;
  const double yShare = ReadParameter(frame.context, kY) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, input);
  const int32_t width = input.Width();
  const int32_t height = input.Height();

  // Radius 0 would make the scale infinite: every pixel then lies outside the region,
  // the centre included, and the picture stays sharp.
  const float scaleBase = static_cast<float>(height * size * 0.5);
  if (!(scaleBase > 0.0f)) return kOk;
  const float k = 1.0f / scaleBase;
  tqv::BoxBlurRows(output, height / kBlurPerHeight);
  tqv::BoxBlurColumns(output, height / kBlurPerHeight);

  const double cx = width * xShare;
  const double cy = height * yShare;
  const double a2 = aspect * aspect;
  const int32_t columns = std::min(width, output.Width());
  const int32_t rows = std::min(height, output.Height());
  const __m128d centre = _mm_set1_pd(cx), squeeze = _mm_set1_pd(a2), scale = _mm_set1_pd(k);
  const __m128d one = _mm_set1_pd(1.0), steepness = _mm_set1_pd(kRimSteepness);
  for (int32_t j = 0; j < rows; ++j) {
    const double dy2 = (j - cy) * (j - cy);
    const Pixel* sharp = input.Row(j);
    Pixel* out = output.Row(j);
    // The share of the sharp picture at two columns, in the one-pixel code's steps.
    auto rimTwo = [&](int32_t i) {
      const __m128d across = _mm_sub_pd(_mm_setr_pd(i, i + 1), centre);
      const __m128d d2 = _mm_add_pd(_mm_set1_pd(dy2), _mm_mul_pd(_mm_mul_pd(across, across), squeeze));
      return _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(_mm_mul_pd(_mm_sqrt_pd(d2), scale), one), steepness));
    };
    int32_t i = 0;
    for (; i + 4 <= columns; i += 4) {
      const __m128 rim = _mm_movelh_ps(rimTwo(i), rimTwo(i + 2));
      const __m128 full = _mm_cmpge_ps(rim, _mm_set1_ps(1.0f));
      const __m128 v = _mm_or_ps(_mm_and_ps(full, _mm_set1_ps(1.0f)),
                                 _mm_andnot_ps(full, _mm_max_ps(rim, _mm_setzero_ps())));
      four::Store(out + i, four::Mix(four::Load(out + i), four::Load(sharp + i), _mm_sub_ps(_mm_set1_ps(1.0f), v), v));
    }
    for (; i < columns; ++i) {
      const double rim = (std::sqrt(dy2 + (i - cx) * (i - cx) * a2) * k - 1.0) * kRimSteepness;
      const float v = static_cast<float>(rim) >= 1.0f ? 1.0f : std::max(0.0f, static_cast<float>(rim));
      const float u = 1.0f - v;
      const Pixel b = out[i], s = sharp[i];
      auto mix = [u, v](int blurred, int original) { return static_cast<int>(u * blurred + v * original); };
      out[i] = tqv::MakePixel(mix(tqv::Red(b), tqv::Red(s)), mix(tqv::Green(b), tqv::Green(s)),
                              mix(tqv::Blue(b), tqv::Blue(s)), 255);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
