// Color Cycle (deliverable QuarlithColorCycle): every pixel at least as bright as a
// threshold has its three channels rotated through a 96-step cycle that moves on with
// time: (blue, green, red) -> (green, red, blue) -> (red, blue, green) -> back, blending
// between neighbouring orders in 32 steps.
//
// Each frame first tabulates the two weighted shares of every byte value. Each pixel
// reads only itself, so the picture is walked row by row. Nothing is allocated. One host
// thread at a time.
#include <new>

#include "video/families/art/ArtEffect.h"
#include "video/families/common/EffectTime.h"

namespace video::art {
namespace {

enum Id : int32_t { kRate = 1, kOffset, kThreshold };

constexpr ParameterSpec kParameters[] = {
    NumberSpec(kRate, u"Rate", 50, 1, 0, 100),
    NumberSpec(kOffset, u"Offset", 0, 1, 0, 100),
    NumberSpec(kThreshold, u"Threshold", 50, 1, 0, 100),
};

constexpr double kOffsetScale = 0.959;    // Offset 0..100 -> phase 0..95.9
constexpr double kRateScale = 0.1;        // Rate 0..100 -> 0..10 phases a frame
constexpr double kThresholdScale = 7.68;  // Threshold 0..100 -> channel sum 0..768
constexpr int32_t kPhases = 96;
constexpr int32_t kBandSteps = 32;

class ColorCycleEffect final : public ArtEffect {
 public:
  ColorCycleEffect() : ArtEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                IRenderHost*) override;
};

ArtEffect* Create() { return new (std::nothrow) ColorCycleEffect(); }

const EffectInfo& ColorCycleEffect::Info() {
  static const EffectInfo info{u"Color Cycle", MakeGuid("{07ACDE95-A1D5-499D-B5EF-CA729C8B7629}"), false, 1, Create};
  return info;
}

Status ColorCycleEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context,
                                ITiming*, IRenderHost*) {
  const double rate = Read(context, kRate) * kRateScale;
  const double offset = Read(context, kOffset) * kOffsetScale;
  const double threshold = Read(context, kThreshold) * kThresholdScale;
  TimeRecord now;
  if (context != nullptr) now = context->GetCurrentTime();
  const double t = FramesPerSecond(now) * Seconds(now);  // the frame position, not truncated

  ArtFrames frames;
  if (!OpenFrames(output, inputs, frames)) return kNoInputFrame;

  // A time before the clip would give a negative remainder; it stands for the same place
  // in the cycle as the remainder plus one cycle.
  int32_t phase = TruncateToInt(t * rate + offset) % kPhases;
  if (phase < 0) phase += kPhases;
  const int32_t limit = TruncateToInt(threshold);
  const int32_t band = phase / kBandSteps;
  const int32_t a = phase % kBandSteps;
  const int32_t c = kBandSteps - a;

  // Channel j takes share a of channel (j + band + 1) mod 3 and share c of (j + band) mod 3.
  int32_t toward[3], from[3];
  for (int j = 0; j < 3; ++j) {
    toward[j] = (j + band + 1) % 3;
    from[j] = (j + band) % 3;
  }
  uint8_t shareA[256], shareC[256];
  for (int32_t v = 0; v < 256; ++v) {
    shareA[v] = static_cast<uint8_t>(v * a / kBandSteps);
    shareC[v] = static_cast<uint8_t>(v * c / kBandSteps);
  }

  ForEachPixel(frames, [&](const uint8_t* s, uint8_t* o) {
    if (s[0] + s[1] + s[2] < limit) {
      o[0] = s[0];
      o[1] = s[1];
      o[2] = s[2];
      return;
    }
    const uint8_t in[3] = {s[0], s[1], s[2]};
    for (int j = 0; j < 3; ++j) o[j] = static_cast<uint8_t>(shareA[in[toward[j]]] + shareC[in[from[j]]]);
  });
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return ColorCycleEffect::Info(); }

}  // namespace video::art
