/*
 * Darkens the input row by row into the output. RenderFrame reads the three controls as fractions,
 * derives one brightness factor per row, and raises it to each channel's power, so a row's pixels
 * share three multipliers. No state passes from one row or frame to the next.
 */
#include "video/effects/TintGradient.h"

#include <algorithm>
#include <cmath>

#include "video/families/tqv/PixelOps.h"

namespace video::effects {

namespace {
constexpr double kPercent = 0.01;
}  // namespace

Status TintGradientEffect::RenderFrame(const Frame& frame) {
  const float top = static_cast<float>(ReadParameter(frame.context, kTop) * kPercent);
  const float bottom = static_cast<float>(ReadParameter(frame.context, kBottom) * kPercent);
  const float shape = static_cast<float>(ReadParameter(frame.context, kShape) * kPercent);
  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer& output = OutputImage();

  // e runs from 10 at shape 0 through 1 at 0.5 to 0 at 1.
  const double e = shape >= 0.5f ? 2.0 * (1.0 - shape) : 1.0 / (shape * 1.8 + 0.1);
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  for (int32_t i = 0; i < height; ++i) {
    // With top 0.2, bottom 0.8 and e = 1, the middle row gives 1 - (0.5 x 0.6 + 0.2) = 0.5. At e =
    // 0 the power is 1 in every row, so the whole picture takes the bottom level.
    const float f =
        static_cast<float>(1.0 - (std::pow(static_cast<double>(i) / height, e) * (bottom - top) + top));
    // Each factor is a power in single precision; x^0 = 1, also for x = 0.
    const float kr = std::pow(f, exponents_.red);
    const float kg = std::pow(f, exponents_.green);
    const float kb = std::pow(f, exponents_.blue);
    // An output larger than the input repeats the input's last row and column.
    const tqv::Pixel* in = input.Row(std::clamp(i, 0, input.Bottom()));
    tqv::Pixel* out = output.Row(i);
    for (int32_t x = 0; x < width; ++x) {
      const tqv::Pixel p = in[std::min(x, input.Right())];
      auto scale = [](int channel, float k) {
        return std::clamp(static_cast<int>(channel * k), tqv::kChannelFloor, tqv::kChannelCeiling);
      };
      out[x] = tqv::MakePixel(scale(tqv::Red(p), kr), scale(tqv::Green(p), kg), scale(tqv::Blue(p), kb), 255);
    }
  }
  return kOk;
}

}  // namespace video::effects
