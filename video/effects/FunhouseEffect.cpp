// Funhouse: keeps a disc of the picture and stretches everything outside it outward, as
// a curved mirror would, through the field-aware sampler. Allocates nothing; one host
// thread at a time.
#include <cmath>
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
constexpr double kRadiusPerHeight = 0.0166 * 0.5;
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

}  // namespace

FunhouseEffect::FunhouseEffect() : EffectBase(kInfo) {}

Status FunhouseEffect::RenderFrame(const Frame& frame) {
  const double size = ReadParameter(frame.context, kSize) * kPercent;
  const double xShare = ReadParameter(frame.context, kX) * kPercent;
  const double yShare = ReadParameter(frame.context, kY) * kPercent;
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const int32_t cx = TruncateToInt(xShare * width);
  const int32_t cy = TruncateToInt(yShare * height);
  const double radius = size * kRadiusPerHeight * height;

  for (int32_t i = 0; i < height; ++i) {
    const double dy = static_cast<double>(cy) - i;
    tqv::Pixel* out = output.Row(i);
    for (int32_t j = 0; j < width; ++j) {
      const double dx = static_cast<double>(cx) - j;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double k = 1.0 / (d + kNoZeroDistance);
      double x = j + kPixelCentre;
      double y = i + kPixelCentre;
      if (static_cast<float>(d) >= radius) {
        const double e = d - radius;
        x += dx * k * e * kTowardRim;
        y += e * (dy * k) * kTowardRim;
      }
      out[j] = SampleBilinear(InputImage(), static_cast<float>(x), static_cast<float>(y), i % 2);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
