// ColorBalance (deliverable QuarlithColorCorrect): scales the three channels so that a
// chosen reference colour becomes neutral grey, with a strength ("Boost") and a trim per
// channel.
//
// The gains are fixed for the frame, so each channel's result is tabulated for the 256
// byte values first. Nothing is allocated. One host thread at a time.
#include <algorithm>
#include <cmath>
#include <new>

#include "video/families/art/ArtEffect.h"
#include "video/families/common/EffectTime.h"

namespace video::art {
namespace {

enum Id : int32_t { kRed = 1, kGreen, kBlue, kBoost, kAdjustRed, kAdjustGreen, kAdjustBlue };

constexpr ParameterSpec kParameters[] = {
    IntegerSpec(kRed, u"Red", 205, 1, 0, 255),
    IntegerSpec(kGreen, u"Green", 127, 1, 0, 255),
    IntegerSpec(kBlue, u"Blue", 50, 1, 0, 255),
    NumberSpec(kBoost, u"Boost", 0, 1, -100, 100),
    NumberSpec(kAdjustRed, u"Adjust Red", 0, 1, -100, 100),
    NumberSpec(kAdjustGreen, u"Adjust GREEN", 0, 1, -100, 100),
    NumberSpec(kAdjustBlue, u"Adjust Blue", 0, 1, -100, 100),
};

// Boost and the trims, -100..100, become exponents 0..2 (this scale, not 0.00999).
constexpr double kControlScale = 0.00999999;
constexpr double kBoostBase = 2.0;  // boost 0.5 at -100, 1 at 0, 2 at 100
constexpr double kBoostFactor = 0.5;
constexpr double kTrimBase = 1.5;  // trims 2/3 at -100, 1 at 0, 1.5 at 100
constexpr double kTrimFactor = 2.0 / 3.0;
constexpr double kGainUnit = 256.0;

class ColorBalanceEffect final : public ArtEffect {
 public:
  ColorBalanceEffect() : ArtEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                IRenderHost*) override;
};

ArtEffect* Create() { return new (std::nothrow) ColorBalanceEffect(); }

const EffectInfo& ColorBalanceEffect::Info() {
  static const EffectInfo info{u"ColorBalance", MakeGuid("{E04C9807-0B95-4B29-A58D-7FB8A6A6002C}"), false, 1, Create};
  return info;
}

// The gain (x 256) that takes reference channel `value` to the grey `mean`, strengthened
// by `boost` and trimmed by `trim`.
int32_t ChannelGain(double value, double mean, double boost, double trim) {
  if (value == 0.0) value = 1.0;
  const double boosted = std::max(1.0, mean + boost * (value - mean));
  return TruncateToInt(std::max(0.0, mean / (boosted / trim) * kGainUnit));
}

Status ColorBalanceEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context,
                                  ITiming*, IRenderHost*) {
  const double red = Read(context, kRed);
  const double green = Read(context, kGreen);
  const double blue = Read(context, kBlue);
  const double boost = std::pow(kBoostBase, Read(context, kBoost) * kControlScale + 1.0) * kBoostFactor;
  auto trim = [&](Id id) { return std::pow(kTrimBase, Read(context, id) * kControlScale + 1.0) * kTrimFactor; };
  const double trimRed = trim(kAdjustRed);
  const double trimGreen = trim(kAdjustGreen);
  const double trimBlue = trim(kAdjustBlue);

  ArtFrames frames;
  if (!OpenFrames(output, inputs, frames)) return kNoInputFrame;

  const double mean = (blue + green + red) / 3.0;
  const int32_t gains[3] = {ChannelGain(blue, mean, boost, trimBlue), ChannelGain(green, mean, boost, trimGreen),
                            ChannelGain(red, mean, boost, trimRed)};
  uint8_t scaled[3][256];
  for (int j = 0; j < 3; ++j)
    for (int v = 0; v < 256; ++v) scaled[j][v] = static_cast<uint8_t>(std::min<int64_t>(255, (int64_t{v} * gains[j]) >> 8));

  ForEachPixel(frames, [&](const uint8_t* s, uint8_t* o) {
    for (int j = 0; j < 3; ++j) o[j] = scaled[j][s[j]];
  });
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return ColorBalanceEffect::Info(); }

}  // namespace video::art
