/*
 * Aims a jagged bolt at a target point and renders it through RenderStrike. RenderFrame seeds the
 * random generator from the settings, then uses the first number to place the bolt's start on the
 * top edge. Later draws continue that sequence, so the seeding, this draw and the strike must keep
 * their order.
 */
#include "video/effects/LightningEffect.h"

#include <new>

#include "platform/crt/Random.h"
#include "video/effects/Strike.h"
#include "video/families/common/EffectTime.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
constexpr int32_t kBoltDepth = 8;
constexpr int32_t kPeakFrame = 10;
constexpr double kRandomnessSeedScale = 10000.0;
constexpr double kYSeedScale = 100.0;
constexpr double kXSeedScale = 10.0;

constexpr tqv::NumberParameter kParameters[] = {
    {LightningEffect::kX, u"TQVLightning X", 50},
    {LightningEffect::kY, u"TQVLightning Y", 50},
    {LightningEffect::kColor, u"TQVLightning Color", 66},
    {LightningEffect::kRandomness, u"TQVLightning Randomness", 50},
    {LightningEffect::kDuration, u"TQVLightning Duration", 100},
};

const tqv::EffectInfo kInfo = {
    u"Lightning",
    u"Tellimar Studio Pack 1",
    MakeGuid("{5AA3741C-AFF5-4B5C-8B9F-3141690D18E5}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) LightningEffect; },
};

}  // namespace

LightningEffect::LightningEffect() : EffectBase(kInfo) {}

Status LightningEffect::RenderFrame(const Frame& frame) {
  const double x = ReadParameter(frame.context, kX) * kPercent;
  const double y = ReadParameter(frame.context, kY) * kPercent;
  const double colour = ReadParameter(frame.context, kColor) * kPercent;
  const double randomness = ReadParameter(frame.context, kRandomness);
  const double duration = ReadParameter(frame.context, kDuration) * kPercent;
  const ClipTime time = ReadClipTime(frame.context, frame.timing);

  const double w = OutputImage().Width();
  const double h = OutputImage().Height();
  // With randomness, x and y all at 50 the seed is 500000 + 50 + 5 = 500055. Truncation drops the
  // fraction, so moving x to 51 adds only 0.1 and keeps the same seed.
  crt::srand(static_cast<unsigned>(
      TruncateToInt(randomness * kRandomnessSeedScale + y * kYSeedScale + x * kXSeedScale)));
  const int r = crt::rand();
  Strike strike;
  // The start lies within half the target's depth on either side of it. At 1920x1080 with the
  // target at (960, 540), its x runs from 690 to 1230.
  strike.start = {w * x - h * y / 2.0 + (static_cast<double>(r) / crt::kRandMax) * h * y, 0.0};
  strike.end = {w * x, h * y};
  strike.depth = kBoltDepth;
  strike.peakFrame = kPeakFrame;
  strike.colour = colour;
  strike.duration = duration;
  RenderStrike(strike, time, WorkAllocator(), InputImage(), OutputImage());
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
