#include "video/effects/FlameEffect.h"

#include <algorithm>
#include <new>

#include "video/effects/FlameHeat.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
constexpr int32_t kLayers = 4;
constexpr double kSwayPerLayer = 0.1;
constexpr double kSwayPerSpeed = 0.5;
constexpr float kCooling = 20.0f;
constexpr float kNoHeight = 0.001f;
constexpr float kSmallestPeak = 0.000001f;
constexpr float kRedRise = 6.0f;  // red reaches full at a sixth of the peak heat
constexpr float kGreenRise = 2.0f;

constexpr tqv::NumberParameter kParameters[] = {
    {FlameEffect::kSpeed, u"TQVFlame Speed", 50},
    {FlameEffect::kHeight, u"TQVFlame Height", 50},
};

const tqv::EffectInfo kInfo = {
    u"Flame",
    u"Tellimar Studio Pack 2",
    MakeGuid("{34073E3E-0AA4-47A8-906D-1CE3DBA80B4B}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) FlameEffect; },
};

// Each channel moves toward 255 by the heat's share of the peak: red fastest, blue slowest.
void Colorize(const FlameHeat& heat, tqv::ImageBuffer& output) {
  const float peak = std::max(heat.Largest(), kSmallestPeak);
  for (int32_t y = 0; y < output.Height(); ++y) {
    const float* heatRow = heat.Row(y) + FlameHeat::kMargin;
    auto* row = reinterpret_cast<uint8_t*>(output.Row(y));
    for (int32_t x = 0; x < output.Width(); ++x) {
      const float v = heatRow[x];
      if (!(v > 0.0f)) continue;
      const float u = std::min(1.0f, v / peak);
      const tqv::Pixel p = tqv::LoadPixel(row + int64_t{x} * 4);
      auto toward = [](int channel, float k) {
        return static_cast<int>(static_cast<float>(channel) * (1.0f - k) + 255.0f * k);
      };
      tqv::StorePixel(row + int64_t{x} * 4,
                      tqv::MakePixel(toward(tqv::Red(p), std::min(1.0f, kRedRise * u)),
                                     toward(tqv::Green(p), std::min(1.0f, kGreenRise * u)), toward(tqv::Blue(p), u),
                                     255));
    }
  }
}

}  // namespace

FlameEffect::FlameEffect() : EffectBase(kInfo) {}

Status FlameEffect::RenderFrame(const Frame& frame) {
  const double speed = ReadParameter(frame.context, kSpeed) * kPercent;
  const auto height = static_cast<float>(ReadParameter(frame.context, kHeight) * kPercent);
  const int32_t counter = ClockFrameCounter(ClockRecord(frame.timing));

  tqv::ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, InputImage());
  const int32_t heatWidth = output.Width() + 2 * FlameHeat::kMargin;
  const int32_t heatHeight = output.Height();
  FlameHeat::Storage storage{AllocWork<float>(FlameHeat::kSineSize), AllocWork<float>(FlameHeat::kRandomSize),
                             AllocWork<float>(heatWidth), AllocWork<float>(int64_t{heatWidth} * heatHeight),
                             AllocWork<float>(FlameHeat::RampStorage(heatWidth))};
  if (!storage.sine || !storage.random || !storage.line || !storage.heat || !storage.ramps) return PassInputThrough();

  FlameHeat heat(storage, heatWidth, heatHeight);
  heat.Clear();
  for (int32_t layer = 0; layer < kLayers; ++layer) {
    heat.Reset(layer);
    heat.AddTongues(counter, kSwayPerLayer * layer + kSwayPerSpeed * speed);
  }
  heat.Cool(kCooling / (static_cast<float>(heatHeight) * height + kNoHeight));
  heat.Blur();
  Colorize(heat, output);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
