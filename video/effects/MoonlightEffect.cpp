// Moonlight: darkens the picture along a vertical gradient and cools it: blue keeps more
// than red and green.
#include <new>

#include "video/effects/TintGradient.h"

namespace video::effects {
namespace {

constexpr ChannelExponents kExponents = {1.0f, 1.0f, 0.75f};

constexpr tqv::NumberParameter kParameters[] = {
    {TintGradientEffect::kTop, u"TQVMoonlight Size", 50},
    {TintGradientEffect::kBottom, u"TQVMoonlight X", 50},
    {TintGradientEffect::kShape, u"TQVMoonlight Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Moonlight",
    u"Tellimar Studio Pack 1",
    MakeGuid("{976AC1D6-26F5-4BC1-9E80-AD895ECB7EEC}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) TintGradientEffect(kInfo, kExponents); },
};

}  // namespace
}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
