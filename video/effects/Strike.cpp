/*
 * Paints a lightning bolt over the input picture for one frame of the clip. RenderStrike copies
 * the input to a canvas and sets the bolt's frames and its glow factors, which come from
 * TintForColour. It then fills the output with the picture, and the bolt is drawn last because
 * that fill would overwrite it.
 */
#include "video/effects/Strike.h"

#include <algorithm>
#include <cmath>

#include "video/families/tqv/ImageOps.h"

namespace video::effects {
namespace {
constexpr double kGreenHue = 0.3333;
constexpr double kBlueHue = 0.6667;
constexpr double kHueSpread = 3.0;
constexpr double kBaseFloor = 0.7;
constexpr double kBaseRange = 0.26;
constexpr double kFlashFloor = 0.93;
constexpr double kFlashRange = 0.05;
constexpr int32_t kHoldStartFrame = 8;  // the hold is a share of the clip after this frame
constexpr int32_t kFadeInFrames = 2;
constexpr int32_t kFadeOutFrames = 6;

// A weight 1 - spread x distance, at least 0, raised to the power 1/4.
double HueWeight(double distance) {
  // The weight falls to 0 at distance 1/3. A distance of 1/6 gives 0.5, which the fourth root
  // lifts to about 0.84.
  const double w = std::max(0.0, 1.0 - kHueSpread * distance);
  return std::sqrt(std::sqrt(w));
}
}  // namespace

StrikeTint TintForColour(double c) {
  // Red lies at both ends of the 0..1 range, so its distance is the shorter way round: 0.9 is 0.1
  // from red.
  const double weights[3] = {HueWeight(std::min(c, 1.0 - c)), HueWeight(std::fabs(kGreenHue - c)),
                             HueWeight(std::fabs(kBlueHue - c))};
  StrikeTint tint;
  for (int i = 0; i < 3; ++i) {
    tint.base[i] = kBaseFloor + kBaseRange * weights[i];
    tint.flash[i] = kFlashFloor + kFlashRange * weights[i];
  }
  return tint;
}

void RenderStrike(const Strike& strike, ClipTime time, tqv::Allocator& allocator, const tqv::ImageBuffer& input,
                  tqv::ImageBuffer& output) {
  // A 108-frame clip at duration 0.5 holds for (108 - 8) x 0.5 = 50 frames; a clip of 8 frames or
  // fewer holds for none.
  const int32_t hold = TruncateToInt(std::max(0.0, static_cast<double>(time.clipFrames) - kHoldStartFrame) *
                                     strike.duration);
  tqv::ImageBuffer canvas(allocator);
  canvas.AllocImage(input.Width(), input.Height());
  const tqv::ImageOps& ops = tqv::ImageOps::Instance();
  ops.ResampleBilinear(canvas, input);

  LightningBolt bolt(output.Width(), output.Height(), strike.start, strike.end, strike.depth);
  bolt.SetFrames(time.frame, strike.peakFrame);
  const StrikeTint tint = TintForColour(strike.colour);
  bolt.SetBaseFactors(tint.base[0], tint.base[1], tint.base[2]);
  bolt.SetFlashFactors(tint.flash[0], tint.flash[1], tint.flash[2]);

  // The output starts as the input (resampled when the host sized it differently).
  ops.ResampleBilinear(output, canvas.IsEmpty() ? input : canvas);
  bolt.SetFadeFrames(kFadeInFrames, hold, kFadeOutFrames);
  bolt.Draw(allocator, canvas, output);
  canvas.ReleasePixels();
}

}  // namespace video::effects
