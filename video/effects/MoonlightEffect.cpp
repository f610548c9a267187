// Moonlight: darkens the picture along a vertical gradient and cools it: blue keeps more
// than red and green. Allocates nothing; one host thread at a time.
#include <new>

#include "video/effects/TintGradient.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class MoonlightEffect final : public tqv::EffectBase {
 public:
  // Darkening at the top, toward the bottom, and the gradient's shape.
  enum ParameterId { kTop = 0, kBottom = 1, kShape = 2 };
  MoonlightEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr ChannelExponents kExponents = {1.0f, 1.0f, 0.75f};

constexpr tqv::NumberParameter kParameters[] = {
    {MoonlightEffect::kTop, u"TQVMoonlight Size", 50},
    {MoonlightEffect::kBottom, u"TQVMoonlight X", 50},
    {MoonlightEffect::kShape, u"TQVMoonlight Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Moonlight",
    u"Tellimar Studio Pack 1",
    MakeGuid("{976AC1D6-26F5-4BC1-9E80-AD895ECB7EEC}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) MoonlightEffect; },
};

}  // namespace

MoonlightEffect::MoonlightEffect() : EffectBase(kInfo) {}

Status MoonlightEffect::RenderFrame(const Frame& frame) {
  const float top = static_cast<float>(ReadParameter(frame.context, kTop) * kPercent);
  const float bottom = static_cast<float>(ReadParameter(frame.context, kBottom) * kPercent);
  const float shape = static_cast<float>(ReadParameter(frame.context, kShape) * kPercent);
  RenderTintGradient(InputImage(), OutputImage(), top, bottom, shape, kExponents);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
