// PixelFixer: repairs a defective spot by replacing every pixel of a small box with the
// middle value, ranked by brightness, of its 3 x 3 neighbourhood (rows two apart); can
// outline the box. Pixels outside the box are left exactly as they were. Allocates
// nothing; one host thread at a time.
#include <algorithm>
#include <cstdint>
#include <new>

#include "video/effects/LumaMedian.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class PixelFixerEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2, kGuide = 3 };
  PixelFixerEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr float kWidthShare = 0.055555556f;  // 1/18
constexpr double kHeightShare = 40.0 * 0.0020833333333333333;  // 40/480
constexpr int32_t kRepairSide = 3;
constexpr Pixel kGuideColour = 0xFFFFFFFFu;

constexpr tqv::NumberParameter kParameters[] = {
    {PixelFixerEffect::kSize, u"TQVPixelFixer Size", 50},
    {PixelFixerEffect::kX, u"TQVPixelFixer X", 50},
    {PixelFixerEffect::kY, u"TQVPixelFixer Y", 50},
    {PixelFixerEffect::kGuide, u"TQVPixelFixer Guide", 0},
};

const tqv::EffectInfo kInfo = {
    u"PixelFixer",
    u"Tellimar Studio Pack 1",
    MakeGuid("{03FBB570-50A2-43E7-A669-D3540AD01BBB}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) PixelFixerEffect; },
};

}  // namespace

PixelFixerEffect::PixelFixerEffect() : EffectBase(kInfo) {}

Status PixelFixerEffect::RenderFrame(const Frame& frame) {
  const float size = static_cast<float>(ReadParameter(frame.context, kSize));
  const double xShare = ReadParameter(frame.context, kX) * kPercent;
  const double yShare = ReadParameter(frame.context, kY) * kPercent;
  const bool guide = ReadParameter(frame.context, kGuide) * kPercent > 0.5;
  const double aspect = PixelAspect(frame.timing);
  ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, InputImage());
  const int32_t width = output.Width();
  const int32_t height = output.Height();

  const int32_t cx = TruncateToInt(width * xShare);
  const float t = static_cast<float>(width) * size * kPercent * kWidthShare;
  const int32_t x0 = TruncateToInt(cx - t - 1.0f);
  const int32_t x1 = TruncateToInt(cx + t + 1.0f);
  const int32_t cy = TruncateToInt(yShare * height);
  const double u = size * kPercent * height * aspect * kHeightShare;
  const int32_t y0 = TruncateToInt(cy - u - 1.0);
  const int32_t y1 = TruncateToInt(cy + u + 1.0);

  // Only the part of the box inside the picture can change anything.
  Pixel list[kRepairSide * kRepairSide - 1];
  for (int32_t x = std::max(x0, 0); x <= std::min(x1, width - 1); ++x)
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, height - 1); ++y)
      tqv::SetPixelChecked(output, x, y, SelectByLuma(list, GatherNeighbors(InputImage(), x, y, kRepairSide, list)));

  if (guide) {
    for (int32_t x = std::max(x0, -1); x <= std::min(x1, width); ++x) {
      for (int32_t y : {y0, y0 - 1, y1, y1 + 1}) tqv::SetPixelChecked(output, x, y, kGuideColour);
    }
    for (int32_t y = std::max(y0, -1); y <= std::min(y1, height); ++y) {
      for (int32_t x : {x0, x0 - 1, x1, x1 + 1}) tqv::SetPixelChecked(output, x, y, kGuideColour);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
