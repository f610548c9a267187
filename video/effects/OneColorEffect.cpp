// OneColor: keeps the pixels close to a target colour in colour and turns the rest grey,
// with a share of the untouched input mixed back. Allocates nothing; one host thread at
// a time.
#include <algorithm>
#include <new>

#include "video/effects/ColorKey.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class OneColorEffect final : public tqv::EffectBase {
 public:
  // The first three are the target's red, green and blue, whatever their names say.
  enum ParameterId { kRed = 0, kGreen = 1, kBlue = 2, kBlend = 3 };
  OneColorEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;

constexpr tqv::NumberParameter kParameters[] = {
    {OneColorEffect::kRed, u"TQVOneColor Size", 50},
    {OneColorEffect::kGreen, u"TQVOneColor X", 50},
    {OneColorEffect::kBlue, u"TQVOneColor Y", 50},
    {OneColorEffect::kBlend, u"TQVOneColor Blend", 50},
};

const tqv::EffectInfo kInfo = {
    u"OneColor",
    u"Tellimar Studio Pack 1",
    MakeGuid("{13433561-EAD3-443C-B1B4-5F0B1B006082}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) OneColorEffect; },
};

}  // namespace

OneColorEffect::OneColorEffect() : EffectBase(kInfo) {}

Status OneColorEffect::RenderFrame(const Frame& frame) {
  const float r = static_cast<float>(ReadParameter(frame.context, kRed) * kPercent);
  const float g = static_cast<float>(ReadParameter(frame.context, kGreen) * kPercent);
  const float b = static_cast<float>(ReadParameter(frame.context, kBlue) * kPercent);
  const double blend = ReadParameter(frame.context, kBlend) * kPercent;
  ColorKeyPixels(InputImage(), OutputImage(), r, g, b, 1.0f - std::max({r, g, b}), 0.0f);
  MixBack(InputImage(), OutputImage(), blend);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
