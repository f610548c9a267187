// Scope: the picture through a pair of binocular circles, black elsewhere, with a soft
// edge. Circles stay round on screen through the pixel aspect. Allocates nothing; one
// host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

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
  const double edge = sharpness + kSoftestEdge;

  for (int32_t j = 0; j < rows; ++j) {
    const float vertical = static_cast<float>((j - cy) * (j - cy));
    const Pixel* in = input.Row(j);
    Pixel* out = output.Row(j);
    for (int32_t i = 0; i < columns; ++i) {
      const double dl = std::sqrt((i - cl) * (i - cl) * a2 + vertical) * k;
      const double dr = static_cast<float>(std::sqrt((i - cr) * (i - cr) * a2 + vertical) * k);
      const double dm = std::min(dl, dr);
      const double t = std::clamp((dm - 1.0) * 2.0 / edge, 0.0, 1.0);
      const float e = static_cast<float>(1.0 - t);
      const Pixel p = in[i];
      out[i] = tqv::MakePixel(static_cast<int>(tqv::Red(p) * e), static_cast<int>(tqv::Green(p) * e),
                              static_cast<int>(tqv::Blue(p) * e), 255);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
