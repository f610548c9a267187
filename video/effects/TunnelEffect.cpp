// Tunnel: keeps a disc of the picture and squeezes everything outside it onto the disc's
// rim, through the field-aware sampler. Allocates nothing; one host thread at a time.
#include <cmath>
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
constexpr double kRadiusPerHeight = 0.0166 * 0.5;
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

}  // namespace

TunnelEffect::TunnelEffect() : EffectBase(kInfo) {}

Status TunnelEffect::RenderFrame(const Frame& frame) {
  const double size = ReadParameter(frame.context, kSize) * kPercent;
  const double xShare = ReadParameter(frame.context, kX) * kPercent;
  const double yShare = ReadParameter(frame.context, kY) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const int32_t cx = TruncateToInt(xShare * width);
  const int32_t cy = TruncateToInt(yShare * height);
  const double radius = size * kRadiusPerHeight * height;

  for (int32_t i = 0; i < height; ++i) {
    const float dy = static_cast<float>(i - cy);
    tqv::Pixel* out = output.Row(i);
    for (int32_t j = 0; j < width; ++j) {
      const double dx = static_cast<double>(j - cx) * aspect;
      const double d = std::sqrt(dx * dx + static_cast<double>(dy) * dy + kNoZeroDistance);
      const double d1 = static_cast<float>(d);
      const double m = d1 > radius ? radius + (d1 - radius) * kRimSqueeze : d;
      const double s = m / d1;
      const double x = dx * s * kWidthStretch + cx;
      const double y = s * dy + cy;
      out[j] = SampleBilinear(InputImage(), static_cast<float>(x), static_cast<float>(y), i % 2);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
