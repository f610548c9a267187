// Glint: one four-pointed star at a chosen point that grows and fades over a share of
// the clip, lighting the picture toward a warm white. The input image serves as the
// star's intensity map once the picture is copied. Allocates nothing; one host thread
// at a time.
#include <algorithm>
#include <cmath>
#include <new>

#include "video/effects/ColorKey.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class GlintEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2, kDuration = 3 };
  GlintEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr int32_t kShortestLife = 3;  // frames
// Age 100 of life 200 is the midpoint, so a clip that yields no usable life shows the star at its
// peak.
constexpr int32_t kFallbackAge = 100;
constexpr int32_t kFallbackLife = 200;
constexpr double kGrowth = 4.0;
constexpr double kRadiusPerHeight = 0.125;
constexpr double kStarWeight = 2.0;
constexpr uint32_t kFullIntensity = 65535;
constexpr uint32_t kHalfIntensity = 32767;

constexpr tqv::NumberParameter kParameters[] = {
    {GlintEffect::kSize, u"TQVGlint Size", 50},
    {GlintEffect::kX, u"TQVGlint X", 50},
    {GlintEffect::kY, u"TQVGlint Y", 50},
    {GlintEffect::kDuration, u"TQVGlint Duration", 25},
};

const tqv::EffectInfo kInfo = {
    u"Glint",
    u"Tellimar Studio Pack 1",
    MakeGuid("{28546AC9-A02F-4EDE-B489-C9BDA4087474}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) GlintEffect; },
};

}  // namespace

GlintEffect::GlintEffect() : EffectBase(kInfo) {}

Status GlintEffect::RenderFrame(const Frame& frame) {
  const double size = ReadParameter(frame.context, kSize) * kPercent;
  const double xShare = ReadParameter(frame.context, kX) * kPercent;
  const double yShare = ReadParameter(frame.context, kY) * kPercent;
  const double duration = ReadParameter(frame.context, kDuration) * kPercent;
  const ClipTime time = ReadClipTime(frame.context, frame.timing);

  // The share applies to the frames beyond the first three: 103 frames at 25% give 100 x 0.25 + 3
  // = 28. An empty clip at 100% gives 0, which the division below could not take.
  int32_t life = TruncateToInt((static_cast<double>(time.clipFrames) - kShortestLife) * duration + kShortestLife);
  int32_t age;
  if (life > 0) {
    // Past its life the age stays equal to life, where the size comes out as 0 and the star stays
    // gone.
    age = std::min(time.frame, life);
  } else {
    age = kFallbackAge;
    life = kFallbackLife;
  }
  // A triangle over the life, 0 at both ends and highest halfway. At size 50% the peak is 0.5 x
  // 0.5 x 4 = 1, a radius of 135 on 1080 rows.
  const double a = (0.5 - std::fabs(0.5 - static_cast<double>(age) / life)) * size * kGrowth;

  tqv::ImageBuffer& output = OutputImage();
  tqv::ImageBuffer& map = MutableInputImage();
  // The map is the input image itself, so its picture has to reach the output before the fill
  // wipes it.
  tqv::ImageOps::Instance().Copy(output, map);
  tqv::ImageOps::Instance().Fill(map, 0);
  const int32_t width = map.Width();
  const int32_t height = map.Height();
  DrawStar(map, height * a * kRadiusPerHeight, width * xShare, height * yShare, kStarWeight);

  for (int32_t y = 0; y < height; ++y) {
    Pixel* intensity = map.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const Pixel p = tqv::FetchPixelClamped(output, x, y);
      const uint32_t f = intensity[x];
      // Red and green get twice blue's weight, capped at full, which warms the light: f = 20000
      // weighs them at about 61% and blue at about 31%.
      const uint32_t f2 = f > kHalfIntensity ? kFullIntensity : 2 * f;
      auto light = [](uint32_t channel, uint32_t weight) {
        return static_cast<int>(((kFullIntensity - weight) * channel + weight * tqv::kChannelCeiling) >> 16);
      };
      // The finished pixel replaces the intensity just read, so the map ends up holding the whole
      // result.
      intensity[x] = tqv::MakePixel(light(tqv::Red(p), f2), light(tqv::Green(p), f2), light(tqv::Blue(p), f), 255);
    }
  }
  tqv::ImageOps::Instance().Copy(output, map);
  return kOk;
}

}  // namespace video::effects

// The Heat effect defines this same function, so the two cannot be linked into one binary.
const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
