// DreamBorder: the picture fades into a white border outside an ellipse-shaped centre
// (round on screen through the pixel aspect). Allocates nothing; one host thread at a
// time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class DreamBorderEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kInner = 0, kFade = 1 };
  DreamBorderEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr Pixel kBorder = 0xFFF8F8F8u;
constexpr Pixel kBorderColour = 0x00F8F8F8u;

constexpr tqv::NumberParameter kParameters[] = {
    {DreamBorderEffect::kInner, u"TQVDreamBorder_Param0", 50},
    {DreamBorderEffect::kFade, u"TQVDreamBorder_Param1", 50},
};

const tqv::EffectInfo kInfo = {
    u"DreamBorder",
    u"Tellimar Studio Pack 2",
    MakeGuid("{638C9380-C23D-41FE-9407-38A693AB79B6}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) DreamBorderEffect; },
};

}  // namespace

DreamBorderEffect::DreamBorderEffect() : EffectBase(kInfo) {}

Status DreamBorderEffect::RenderFrame(const Frame& frame) {
  const double inner = ReadParameter(frame.context, kInner) * kPercent;
  const double fade = ReadParameter(frame.context, kFade) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  tqv::ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, InputImage());
  const int32_t width = InputImage().Width();
  const int32_t height = InputImage().Height();
  const int32_t columns = std::min(width, output.Width());
  const int32_t rows = std::min(height, output.Height());

  const int32_t cx = width / 2;
  const int32_t cy = height / 2;
  const float r0 = static_cast<float>((width / 3) * inner);
  const float r1 = static_cast<float>((width / 2) * fade + width / 4 + r0);

  for (int32_t j = 0; j < rows; ++j) {
    const double dy2 = static_cast<double>(j - cy) * (j - cy);
    Pixel* out = output.Row(j);
    for (int32_t i = 0; i < columns; ++i) {
      const double dx = TruncateToInt((i - cx) * aspect);
      const double d = std::sqrt(dx * dx + dy2);
      if (d <= r0) continue;
      // The fade needs r1 above r0; a border with none is white at once.
      if (static_cast<float>(d) > r1 || r1 <= r0) {
        out[i] = kBorder;
        continue;
      }
      const int alpha = std::clamp(TruncateToInt((d - r0) / (r1 - r0) * 255.0), 0, 255);
      tqv::BlendPixel(i, j, (static_cast<Pixel>(alpha) << 24) | kBorderColour, output);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
