// Sunset: darkens the picture along a vertical gradient and warms it: red keeps the most,
// then blue, then green. Allocates nothing; one host thread at a time.
#include <new>

#include "video/effects/TintGradient.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class SunsetEffect final : public tqv::EffectBase {
 public:
  // Darkening at the top, toward the bottom, and the gradient's shape.
  enum ParameterId { kTop = 0, kBottom = 1, kShape = 2 };
  SunsetEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr ChannelExponents kExponents = {0.7f, 1.0f, 0.75f};
// A fixed work block whatever the frame size.
constexpr tqv::MemoryRule kFixedMemory = {0, 5242880};

constexpr tqv::NumberParameter kParameters[] = {
    {SunsetEffect::kTop, u"TQVSunset Size", 50},
    {SunsetEffect::kBottom, u"TQVSunset X", 50},
    {SunsetEffect::kShape, u"TQVSunset Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Sunset",
    u"Tellimar Studio Pack 2",
    MakeGuid("{DCFC9138-C5C7-444F-8EBC-AFA2266E4E04}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) SunsetEffect; },
    kFixedMemory,
};

}  // namespace

SunsetEffect::SunsetEffect() : EffectBase(kInfo) {}

Status SunsetEffect::RenderFrame(const Frame& frame) {
  const float top = static_cast<float>(ReadParameter(frame.context, kTop) * kPercent);
  const float bottom = static_cast<float>(ReadParameter(frame.context, kBottom) * kPercent);
  const float shape = static_cast<float>(ReadParameter(frame.context, kShape) * kPercent);
  RenderTintGradient(InputImage(), OutputImage(), top, bottom, shape, kExponents);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
