// SparkleByColor: scatters four-pointed stars over the pixels close to a target colour
// and tints them toward white. The generator is seeded with 0 for every frame, so the
// pattern depends on the picture alone, never on other threads. Allocates nothing; one
// host thread at a time.
#include <algorithm>
#include <new>

#include "video/effects/ColorKey.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class SparkleByColorEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kRed = 0, kGreen = 1, kBlue = 2, kBlend = 3 };
  SparkleByColorEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
// A fixed work block whatever the frame size.
constexpr tqv::MemoryRule kFixedMemory = {0, 5242880};

constexpr tqv::NumberParameter kParameters[] = {
    {SparkleByColorEffect::kRed, u"TQVSparkleByColor Red", 50},
    {SparkleByColorEffect::kGreen, u"TQVSparkleByColor Green", 50},
    {SparkleByColorEffect::kBlue, u"TQVSparkleByColor Blue", 50},
    {SparkleByColorEffect::kBlend, u"TQVSparkleByColor Blend", 50},
};

const tqv::EffectInfo kInfo = {
    u"SparkleByColor",
    u"Tellimar Studio Pack 2",
    MakeGuid("{2AA13FE7-B654-4901-8C39-170D8C7FE0F7}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) SparkleByColorEffect; },
    kFixedMemory,
};

}  // namespace

SparkleByColorEffect::SparkleByColorEffect() : EffectBase(kInfo) {}

Status SparkleByColorEffect::RenderFrame(const Frame& frame) {
  const float r = static_cast<float>(ReadParameter(frame.context, kRed) * kPercent);
  const float g = static_cast<float>(ReadParameter(frame.context, kGreen) * kPercent);
  const float b = static_cast<float>(ReadParameter(frame.context, kBlue) * kPercent);
  const double blend = ReadParameter(frame.context, kBlend) * kPercent;
  // The matches are kept between the counting and the stars when there is room for them.
  uint64_t* masks = AllocWork<uint64_t>(SparkleMaskWords(OutputImage().Width(), OutputImage().Height()));
  SparkleMap(InputImage(), OutputImage(), r, g, b, 1.0f - std::max({r, g, b}), masks);
  MixBack(InputImage(), OutputImage(), blend);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
