// Spotlight: a circular spot at full brightness, the rest at half, with a short ramp
// between. The circle stays round on screen through the pixel aspect. Allocates
// nothing; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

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
constexpr double kRadiusPerHeight = 0.0166 * 0.5;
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

}  // namespace

SpotlightEffect::SpotlightEffect() : EffectBase(kInfo) {}

Status SpotlightEffect::RenderFrame(const Frame& frame) {
  const double size = ReadParameter(frame.context, kSize) * kPercent;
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

  for (int32_t j = 0; j < rows; ++j) {
    const float dy2 = (j - cy) * (j - cy);
    const Pixel* in = input.Row(j);
    Pixel* out = output.Row(j);
    for (int32_t i = 0; i < columns; ++i) {
      const float dx = static_cast<float>(aspect * (i - cx));
      const float d2 = dy2 + dx * dx;
      double l = 0.0;
      if (d2 >= f2) {
        l = 1.0;
      } else if (d2 > e2) {
        l = (std::sqrt(static_cast<double>(d2)) - e) * inverse * kRampSteepness;
      }
      const uint32_t v = static_cast<uint32_t>(std::clamp(static_cast<int>(256.0 - l * kDimming), 0, 256));
      out[i] = Scale(in[i], v);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
