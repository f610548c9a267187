// Crosseyed: a double (up to ninefold) image from horizontally shifted copies of the
// picture, blended with weights that sum to 1. Takes one row of float sums from the work
// block; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/CrossTaps.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class CrosseyedEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSpread = 0, kStrength = 1 };
  CrosseyedEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kHalfTurn = 3.14159;
constexpr float kTapUnit = 20.0f;
constexpr float kOffsetScale = 0.027777778f;  // 1/36 of the width per unit of spread
constexpr float kExtraTaps = 7.0f;
constexpr float kSpreadScale = 0.25f;

constexpr tqv::NumberParameter kParameters[] = {
    {CrosseyedEffect::kSpread, u"TQVCrosseyed_Param0", 50},
    {CrosseyedEffect::kStrength, u"TQVCrosseyed_Param1", 50},
};

const tqv::EffectInfo kInfo = {
    u"Crosseyed",
    u"Tellimar Studio Pack 2",
    MakeGuid("{99CC7AC0-6D7B-4C9F-8251-5C612A972EC3}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) CrosseyedEffect; },
};

// A horizontal weighted sum of `a` (1..9) shifted copies, `spread` apart; each channel,
// alpha included, is the truncated sum. `sums` holds four floats per destination column.
void CrossTapBlur(const ImageBuffer& source, float a, float spread, ImageBuffer& destination, bool evenOn,
                  bool oddOn, float* sums) {
  const float m = (a - 1.0f) * 0.5f;
  const float f = m - std::trunc(m);
  float position[kMaxCrossTaps], weight[kMaxCrossTaps];
  int taps = 0;
  auto add = [&](float p, float w) {
    position[taps] = p;
    weight[taps] = w;
    ++taps;
  };
  const int outerPairs = a < 3.0f ? 0 : a < 5.0f ? 1 : a < 7.0f ? 2 : 3;
  for (int k = outerPairs; k >= 1; --k) add(-kTapUnit * (f + k), 1.0f / a);
  add(-kTapUnit * f, f / a);
  add(0.0f, 1.0f / a);
  add(kTapUnit * f, f / a);
  for (int k = 1; k <= outerPairs; ++k) add(kTapUnit * (f + k), 1.0f / a);

  const int32_t width = destination.Width();
  const int32_t height = destination.Height();
  int32_t offset[kMaxCrossTaps];
  for (int k = 0; k < taps; ++k)
    offset[k] = TruncateToInt(static_cast<float>(width) * position[k] * spread * kOffsetScale);

  // A tap of weight 0 adds nothing to any sum (every sum is at least +0), so only the
  // others are applied, in their order.
  int live = 0;
  for (int k = 0; k < taps; ++k) {
    if (weight[k] == 0.0f) continue;
    offset[live] = offset[k];
    weight[live] = weight[k];
    ++live;
  }
  const TapSet set{live, offset, weight};
  const bool wide = HasAvx2();
  const WholeTaps whole = FindWholeTaps(set);
  for (int32_t i = 0; i < height; ++i) {
    if (!(i % 2 == 0 ? evenOn : oddOn)) continue;
    const Pixel* in = source.Row(std::min(i, source.Bottom()));
    Pixel* out = destination.Row(i);
    if (wide && whole.exact) {
      CrossRowWholeAvx2(in, source.Right(), set, whole, out, width, sums);
    } else if (wide) {
      CrossRowAvx2(in, source.Right(), set, out, width, sums);
    } else {
      CrossRow(in, source.Right(), set, out, 0, width, sums);
    }
  }
}

}  // namespace

CrosseyedEffect::CrosseyedEffect() : EffectBase(kInfo) {}

Status CrosseyedEffect::RenderFrame(const Frame& frame) {
  const double spread = ReadParameter(frame.context, kSpread) * kPercent;
  const double strength = ReadParameter(frame.context, kStrength) * kPercent;
  const double d = strength == 0.5 ? 1.0 : strength > 0.5 ? 1.0 - (strength - 0.5) * 2.0 : 2.0 * strength;
  const float e = static_cast<float>((1.0 - std::cos(d * kHalfTurn)) * 0.5);

  ImageBuffer& output = OutputImage();
  float* sums = AllocWork<float>(int64_t{output.Width()} * 4);
  if (sums == nullptr) return PassInputThrough();
  CrossTapBlur(InputImage(), e * kExtraTaps + 1.0f, static_cast<float>(spread) * e * kSpreadScale, output, true,
               true, sums);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
