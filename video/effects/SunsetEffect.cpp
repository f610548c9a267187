// Sunset: darkens the picture along a vertical gradient and warms it: red keeps the most,
// then blue, then green.
#include <new>

#include "video/effects/TintGradient.h"

namespace video::effects {
namespace {

constexpr ChannelExponents kExponents = {0.7f, 1.0f, 0.75f};
// A fixed work block whatever the frame size.
constexpr tqv::MemoryRule kFixedMemory = {0, 5242880};

constexpr tqv::NumberParameter kParameters[] = {
    {TintGradientEffect::kTop, u"TQVSunset Size", 50},
    {TintGradientEffect::kBottom, u"TQVSunset X", 50},
    {TintGradientEffect::kShape, u"TQVSunset Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Sunset",
    u"Tellimar Studio Pack 2",
    MakeGuid("{DCFC9138-C5C7-444F-8EBC-AFA2266E4E04}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) TintGradientEffect(kInfo, kExponents); },
    kFixedMemory,
};

}  // namespace
}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
