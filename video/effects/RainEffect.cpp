/*
 * Draws streaks of rain over a copy of the input picture, computing their positions afresh from
 * the frame time and keeping no state between frames. RenderFrame turns the parameters and the
 * clock into drop count, speed, slant and opacity, then makes two passes, one per row parity. Each
 * pass restarts the random sequence, derives both ends of every streak and hands them to
 * DrawFieldLine, which blends on rows of that parity. StepsInside trims the walk along very long
 * lines.
 */
#include "video/effects/RainEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/crt/Random.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
constexpr double kAngleCentre = 0.5;       // radians subtracted: parameter 50 falls straight down
constexpr int kOpacitySteps = 24;
constexpr float kDropsPerAmount = 800.0f;
constexpr float kFewestDrops = 200.0f;
constexpr float kUnitPerRow = 0.0020833334f;  // 1/480
constexpr int kSpeeds = 16;
constexpr float kSlowest = 20.0f;
constexpr double kWrap = 1000.0;              // frames of wrap-around added before the remainder
constexpr double kFieldLead = 0.5;            // field 0 is half a frame ahead
constexpr int kRainRed = 205, kRainGreen = 205, kRainBlue = 255;

constexpr tqv::NumberParameter kParameters[] = {
    {RainEffect::kAmount, u"TQVRain Size", 50},
    {RainEffect::kAngle, u"TQVRain Size", 50},
    {RainEffect::kOpacity, u"TQVRain Size", 50},
};

const tqv::EffectInfo kInfo = {
    u"Rain",
    u"Tellimar Studio Pack 2",
    MakeGuid("{B4FFA3F3-6016-45CB-9F3F-9A62CDEED038}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) RainEffect; },
};

// A drop's line is a few pixels long; only times far outside any clip make the walk long.
// Such a walk visits just the steps that can land in the image, each position computed
// directly rather than accumulated.
struct Walk {
  int64_t first, last;  // step numbers, inclusive
  bool direct;
};

Walk StepsInside(int64_t start, int64_t steps, int sign, int32_t extent) {
  if (steps <= 4 * int64_t{extent} + 16) return {0, steps, false};
  // Steps whose position start + sign x i lies in -1 .. extent.
  int64_t lo = sign > 0 ? -1 - start : start - extent;
  int64_t hi = sign > 0 ? extent - start : start + 1;
  // With start -5000, sign 1, extent 480 and 10000 steps this gives 4999..5480, positions -1..480.
  // A line that misses the image gives first > last, so the caller's loop does not run.
  return {std::max<int64_t>(lo, 0), std::min(hi, steps), true};
}

}  // namespace

void DrawFieldLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, tqv::Pixel colour, tqv::ImageBuffer& image,
                   int f) {
  const int a = tqv::Alpha(colour);
  const int64_t dx = int64_t{x1} - x0;
  const int64_t dy = int64_t{y1} - y0;
  // Ties and zero-length lines take this branch, so the division by steps further down never sees
  // zero.
  if (std::llabs(dy) >= std::llabs(dx)) {
    const int64_t steps = std::llabs(dy);
    const int sign = dy < 0 ? -1 : 1;
    const double slope = steps != 0 ? static_cast<double>(dx) / static_cast<double>(steps) : 0.0;
    const Walk walk = StepsInside(y0, steps, sign, image.Height());
    double x = x0;
    for (int64_t i = walk.first; i <= walk.last; ++i) {
      if (walk.direct) x = x0 + slope * static_cast<double>(i);
      const int64_t y = y0 + sign * i;
      if (y % 2 == f) {
        const int32_t xi = TruncateToInt(x);
        // The two shares add up to exactly a: with a = 100 and x = 10.25, column 11 gets 25 and
        // column 10 gets 75.
        const int d = TruncateToInt(a * (x - xi));
        tqv::BlendPixel(xi, static_cast<int32_t>(y), tqv::WithAlpha(colour, a - d), image);
        tqv::BlendPixel(xi + 1, static_cast<int32_t>(y), tqv::WithAlpha(colour, d), image);
      }
      if (!walk.direct) x += slope;
    }
    return;
  }
  const int64_t steps = std::llabs(dx);
  const int sign = dx < 0 ? -1 : 1;
  const double slope = static_cast<double>(dy) / static_cast<double>(steps);
  const Walk walk = StepsInside(x0, steps, sign, image.Width());
  double y = y0;
  for (int64_t i = walk.first; i <= walk.last; ++i) {
    if (walk.direct) y = y0 + slope * static_cast<double>(i);
    const int64_t x = x0 + sign * i;
    const int32_t yi = TruncateToInt(y);
    const int d = TruncateToInt((y - yi) * a);
    // Of rows yi and yi + 1 just one has parity f: for yi = 6, field 0 blends row 6 with a - d and
    // field 1 blends row 7 with d.
    if (yi % 2 == f) {
      tqv::BlendPixel(static_cast<int32_t>(x), yi, tqv::WithAlpha(colour, a - d), image);
    } else {
      tqv::BlendPixel(static_cast<int32_t>(x), yi + 1, tqv::WithAlpha(colour, d), image);
    }
    if (!walk.direct) y += slope;
  }
}

RainEffect::RainEffect() : EffectBase(kInfo) {}

Status RainEffect::RenderFrame(const Frame& frame) {
  const auto amount = static_cast<float>(ReadParameter(frame.context, kAmount) * kPercent);
  const double angle = ReadParameter(frame.context, kAngle) * kPercent - kAngleCentre;
  const int opacity = static_cast<int>(ReadParameter(frame.context, kOpacity) * kPercent * kOpacitySteps);
  const double seconds = Seconds(ClockRecord(frame.timing));

  const int32_t width = InputImage().Width();
  const int32_t height = InputImage().Height();
  const int drops = static_cast<int>(amount * kDropsPerAmount + kFewestDrops);
  const float unit = static_cast<float>(height) * kUnitPerRow;
  tqv::ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, InputImage());

  const double sinAngle = std::sin(angle);
  const double cosAngle = std::cos(angle);
  const double frames = seconds * kAnimationFramesPerSecond;
  for (int f = 0; f < 2; ++f) {
    const double m = f == 0 ? frames + kFieldLead : frames;
    // Both fields must draw the same drops, so the sequence restarts and the three calls per drop
    // keep their order.
    crt::srand(0);
    for (int drop = 0; drop < drops; ++drop) {
      const int r1 = crt::rand();
      const int r2 = crt::rand();
      const int k = crt::rand() % kSpeeds;
      // A higher k is slower: at amount 0.5 and 480 rows, v runs from about 32 down to 17 pixels
      // per frame.
      const double v = (kSlowest - static_cast<float>(k) + amount * static_cast<float>(kOpacitySteps)) * unit;
      // The added 1000 widths leave the remainder unchanged but keep the sum positive when a
      // negative angle moves drops left.
      const int64_t xa = TruncateToInt(v * m * sinAngle + width * kWrap + r2);
      const int64_t ya = TruncateToInt(v * m * cosAngle + height * kWrap + r1);
      const int64_t x0 = xa % width;
      const int64_t y0 = ya % height;
      // The end is shifted by the start's offset, not wrapped itself; otherwise a streak crossing
      // the edge would span the picture. At width 720, 720715 and 720725 become 715 and 725.
      const int64_t x1 = TruncateToInt(v * (m + kFieldLead) * sinAngle + width * kWrap + r2) - (xa - x0);
      const int64_t y1 = TruncateToInt(v * (m + kFieldLead) * cosAngle + height * kWrap + r1) - (ya - y0);
      // Slower drops are fainter: at opacity 12, k = 0 gives 96 and k = 15 gives 6.
      const int alpha = ((kSpeeds - k) * opacity) / 2;
      const tqv::Pixel colour = tqv::MakePixel(kRainRed, kRainGreen, kRainBlue, alpha);
      auto limit = [](int64_t value) {
        return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
      };
      DrawFieldLine(limit(x0), limit(y0), limit(x1), limit(y1), colour, output, f);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
