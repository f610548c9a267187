// SoftFocus: the sharp picture laid over a box-blurred copy at an adjustable opacity.
// The blur's edge copies are the box blur's own; nothing else is allocated. One host
// thread at a time.
#include <algorithm>
#include <cstdint>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/tqv/BoxBlur.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

// Renders each frame in place in the output image, which receives the input, is blurred by rows
// and then by columns, and last takes the unblurred input pixels on top. The input must stay
// unmodified until that final pass. Both parameters are read anew for each frame, and the class
// adds no fields of its own.
class SoftFocusEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kBlur = 0, kBlend = 1 };
  SoftFocusEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kLargestBlur = 20.0;

constexpr tqv::NumberParameter kParameters[] = {
    {SoftFocusEffect::kBlur, u"TQVSoftFocus Blur", 50},
    {SoftFocusEffect::kBlend, u"TQVSoftFocus Blend", 50},
};

const tqv::EffectInfo kInfo = {
    u"SoftFocus",
    u"Tellimar Studio Pack 1",
    MakeGuid("{B9DF406A-36FD-4B9E-89EB-97B01457CDAA}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) SoftFocusEffect; },
};

}  // namespace

SoftFocusEffect::SoftFocusEffect() : EffectBase(kInfo) {}

Status SoftFocusEffect::RenderFrame(const Frame& frame) {
  // Cut to a whole radius: a setting of 50 gives 0.5 x 20 = 10.
  const int32_t radius = TruncateToInt(ReadParameter(frame.context, kBlur) * kPercent * kLargestBlur);
  // The clamp keeps the value within the one byte it is shifted into below; 50 gives 127.5, cut to
  // 127.
  const int32_t opacity = std::clamp(TruncateToInt(ReadParameter(frame.context, kBlend) * kPercent * 255.0), 0, 255);
  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, input);
  tqv::BoxBlurRows(output, radius);
  tqv::BoxBlurColumns(output, radius);
  const Pixel alpha = static_cast<Pixel>(opacity) << 24;
  // Limits the blend to the area both images share; output pixels outside it get no sharp layer.
  const int32_t columns = std::min(input.Width(), output.Width());
  const int32_t rows = std::min(input.Height(), output.Height());
  for (int32_t y = 0; y < rows; ++y) {
    const Pixel* in = input.Row(y);
    // The input's own alpha is masked off, so one opacity applies to the whole frame.
    for (int32_t x = 0; x < columns; ++x) tqv::BlendPixel(x, y, alpha | (in[x] & 0x00FFFFFFu), output);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
