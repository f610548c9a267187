// Metallic (deliverable QuarlithMetal): each pixel's brightness drives a sine wave that
// gives a metallic sheen in a chosen colour, added to a dimmed copy of the picture. Each
// time a pixel's sheen exceeds the largest seen so far in the process, a line goes to the
// debug output.
//
// The sheen depends only on the sum of a pixel's three channels, so each frame first
// tabulates it for the 766 possible sums (and the dimmed picture for the 256 byte values)
// with the same arithmetic a pixel would use; with AVX2, four-pixel steps of 32-bit frames
// do the same double sums and truncations four lanes at a time. Nothing is allocated. One host thread at a
// time per object; the largest sheen is shared by every object of the library and kept
// race-free.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/win32/DebugOutput.h"
#include "video/effects/MetallicRows.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/art/ArtEffect.h"

namespace video::art {
namespace {

enum Id : int32_t { kRed = 1, kGreen, kBlue, kShine, kComplexity, kOffset, kMetal, kPicture };

constexpr ParameterSpec kParameters[] = {
    IntegerSpec(kRed, u"Red", 205, 1, 0, 255),
    IntegerSpec(kGreen, u"Green", 127, 1, 0, 255),
    IntegerSpec(kBlue, u"Blue", 50, 1, 0, 255),
    NumberSpec(kShine, u"Shine", 66, 1, 0, 100),
    NumberSpec(kComplexity, u"Complexity", 32, 1, 0, 100),
    NumberSpec(kOffset, u"Offset", 32, 1, 0, 100),
    NumberSpec(kMetal, u"Metal", 50, 1, 0, 100),
    NumberSpec(kPicture, u"Picture", 50, 1, 0, 100),
};

constexpr int kSums = 3 * 255 + 1;
constexpr double kBrightnessUnit = 768.0;  // L = channel sum / 768: white stays below 1
constexpr double kColourUnit = 256.0;
constexpr double kTurn = 6.283;  // the wave's period in brightness-driven phase (not quite 2 pi)
constexpr double kWavesPerComplexity = 6.0;
constexpr double kLevelUnit = 256.0;

// The largest sheen any pixel has reached in this process (in this library).
std::atomic<double> gMaxLevel{0.0};

class MetallicEffect final : public ArtEffect {
 public:
  MetallicEffect() : ArtEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                IRenderHost*) override;
};

ArtEffect* Create() { return new (std::nothrow) MetallicEffect(); }

const EffectInfo& MetallicEffect::Info() {
  static const EffectInfo info{u"Metallic", MakeGuid("{D3653343-A440-4612-A035-3CE2C5746741}"), true, 2, Create};
  return info;
}

// Raises the process's largest sheen to `level` when it is larger, and then reports the
// pixel. Returns the largest sheen now known.
double RaiseMaxLevel(double level, double brightness, double shine) {
  double known = gMaxLevel.load(std::memory_order_relaxed);
  while (level > known) {
    if (gMaxLevel.compare_exchange_weak(known, level, std::memory_order_relaxed)) {
      if (platform::DebugOutputEnabled()) {
        char text[160];
        std::snprintf(text, sizeof text, "Level: %f, Shine: %f, Result: %f\n", brightness, shine, level);
        platform::DebugOutput(text);
      }
      return level;
    }
  }
  return known;
}

Status MetallicEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                              IRenderHost*) {
  const double picture = Read(context, kPicture) * kPercentScale;
  const double metal = Read(context, kMetal) * kPercentScale;
  const double shine = Read(context, kShine) * kPercentScale;
  const double offset = Read(context, kOffset) * kPercentScale;
  const double complexity = Read(context, kComplexity) * kPercentScale;
  const double red = Read(context, kRed);
  const double green = Read(context, kGreen);
  const double blue = Read(context, kBlue);
  const double colour[3] = {blue / kColourUnit, green / kColourUnit, red / kColourUnit};

  ArtFrames frames;
  if (!OpenFrames(output, inputs, frames)) return kNoInputFrame;

  // level[sum] and each channel's sheen for it; dimmed[v] the picture's share of byte v.
  double level[kSums];
  double sheen[3][kSums];
  double dimmed[256];
  for (int sum = 0; sum < kSums; ++sum) {
    const double l = sum / kBrightnessUnit;
    const double angle = kTurn * ((kWavesPerComplexity * complexity + 1.0) * l + offset);
    level[sum] = (l + 0.5 * (1.0 + shine * std::sin(angle))) * metal * kLevelUnit;
    for (int j = 0; j < 3; ++j) sheen[j][sum] = level[sum] * colour[j];
  }
  for (int v = 0; v < 256; ++v) dimmed[v] = v * picture;

  double known = gMaxLevel.load(std::memory_order_relaxed);
  auto rule = [&](const uint8_t* s, uint8_t* o) {
    const int sum = s[0] + s[1] + s[2];
    if (level[sum] > known) known = RaiseMaxLevel(level[sum], sum / kBrightnessUnit, shine);
    for (int j = 0; j < 3; ++j) {
      const int32_t v = static_cast<int32_t>(dimmed[s[j]] + sheen[j][sum]);
      o[j] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  };
  if (frames.in.bytesPerPixel == 4 && frames.out.bytesPerPixel == 4 && effects::HasAvx2()) {
    const MetalRow row{level, colour, picture, &known, *std::max_element(level, level + kSums)};
    for (int32_t y = 0; y < frames.height; ++y) {
      const uint8_t* s = frames.in.Row(y);
      uint8_t* o = frames.out.Row(y);
      for (int32_t x = MetalFour(row, s, o, frames.width, rule); x < frames.width; ++x) {
        rule(s + 4 * x, o + 4 * x);
        o[4 * x + 3] = s[4 * x + 3];
      }
    }
    return kOk;
  }
  ForEachPixel(frames, rule);
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return MetallicEffect::Info(); }

}  // namespace video::art
