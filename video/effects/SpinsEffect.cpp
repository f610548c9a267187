// Spins: the average of two to six copies of the picture placed on a circle that turns
// with clip time. One division table per frame replaces the per-channel divisions; it
// lives in the render's own stack frame. Allocates nothing; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class SpinsEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };
  SpinsEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr int kMaxTaps = 6;
constexpr double kTapsPerSize = 4.0;
constexpr double kFewestTaps = 2.0;
constexpr double kRadiusPerHeight = 0.1;
constexpr double kTurnsPerAnimationFrame = 0.05;
constexpr float kFullTurn = 6.2831855f;
constexpr float kPixelCentre = 0.5f;

constexpr tqv::NumberParameter kParameters[] = {
    {SpinsEffect::kSize, u"TQVSpins Size", 50},
    {SpinsEffect::kX, u"TQVSpins X", 50},
    {SpinsEffect::kY, u"TQVSpins Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Spins",
    u"Tellimar Studio Pack 2",
    MakeGuid("{F5DD3806-F0B5-434F-BEDD-0635D12EF6FE}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) SpinsEffect; },
};

}  // namespace

SpinsEffect::SpinsEffect() : EffectBase(kInfo) {}

Status SpinsEffect::RenderFrame(const Frame& frame) {
  const double size = ReadParameter(frame.context, kSize) * kPercent;
  const double speed = ReadParameter(frame.context, kX) * kPercent;
  const double radiusShare = ReadParameter(frame.context, kY) * kPercent;
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const int taps = std::clamp(TruncateToInt(size * kTapsPerSize + kFewestTaps), 2, kMaxTaps);
  const float radius = static_cast<float>(radiusShare * height * kRadiusPerHeight);

  // The animation clock, unquantised: the copies make 1.5 x X turns per second.
  const double seconds = frame.timing != nullptr ? Seconds(frame.timing->GetFrameRate()) : 0.0;
  const double turns = seconds * kAnimationFramesPerSecond * speed * kTurnsPerAnimationFrame;
  float offsetX[kMaxTaps], offsetY[kMaxTaps];
  for (int k = 0; k < taps; ++k) {
    const double phase = std::isfinite(turns) ? turns : 0.0;
    const float angle = static_cast<float>((phase + static_cast<double>(k) / taps) * kFullTurn);
    offsetX[k] = std::sin(angle) * radius + kPixelCentre;
    offsetY[k] = std::cos(angle) * radius + kPixelCentre;
  }
  uint8_t quotient[256 * kMaxTaps];
  for (int v = 0; v < 256 * taps; ++v) quotient[v] = static_cast<uint8_t>(v / taps);

  for (int32_t i = 0; i < height; ++i) {
    tqv::Pixel* out = output.Row(i);
    for (int32_t j = 0; j < width; ++j) {
      uint32_t blue = 0, green = 0, red = 0, alpha = 0;
      for (int k = 0; k < taps; ++k) {
        const tqv::Pixel p = SampleBilinear(InputImage(), static_cast<float>(j) + offsetX[k],
                                            static_cast<float>(i) + offsetY[k], i % 2);
        blue += p & 0xFF;
        green += (p >> 8) & 0xFF;
        red += (p >> 16) & 0xFF;
        alpha += p >> 24;
      }
      out[j] = (tqv::Pixel{quotient[alpha]} << 24) | (tqv::Pixel{quotient[red]} << 16) |
               (tqv::Pixel{quotient[green]} << 8) | quotient[blue];
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
