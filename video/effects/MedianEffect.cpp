// Median: every pixel becomes the middle value, ranked by brightness, of its l x l
// neighbourhood (rows two apart, so interlaced fields stay apart); the colour is always
// that of an actual neighbour. The input image is keyed in place first. The neighbour
// list lives in the render's stack frame; nothing is allocated. One host thread at a time.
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

class MedianEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0 };
  MedianEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr float kSideRange = 9.0f;

constexpr tqv::NumberParameter kParameters[] = {
    {MedianEffect::kSize, u"TQVMedian Size", 50},
};

const tqv::EffectInfo kInfo = {
    u"Median",
    u"Tellimar Studio Pack 1",
    MakeGuid("{914D9C04-E731-48E1-BF67-A55712A508C7}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) MedianEffect; },
};

}  // namespace

MedianEffect::MedianEffect() : EffectBase(kInfo) {}

Status MedianEffect::RenderFrame(const Frame& frame) {
  const float size = static_cast<float>(ReadParameter(frame.context, kSize) * kPercent);
  const int32_t l = std::clamp(TruncateToInt(size * kSideRange + 1.0f), 1, kLargestNeighbourhood);
  ImageBuffer& keyed = MutableInputImage();
  for (int32_t y = 0; y < keyed.Height(); ++y) {
    Pixel* row = keyed.Row(y);
    for (int32_t x = 0; x < keyed.Width(); ++x) row[x] = KeyedPixel(row[x]);
  }
  ImageBuffer& output = OutputImage();
  if (l == 1) {
    tqv::ImageOps::Instance().ResampleBilinear(output, keyed);
    return kOk;
  }

  // The neighbourhood of every pixel, as GatherNeighbors takes it, from rows and columns
  // limited once per row and once per frame.
  const int32_t first = -(l / 2);
  const int32_t end = l - l / 2;
  const int32_t width = output.Width();
  const Pixel* rows[kLargestNeighbourhood];
  Pixel list[kMostNeighbours];
  for (int32_t y = 0; y < output.Height(); ++y) {
    for (int32_t dy = first; dy < end; ++dy)
      rows[dy - first] = keyed.Row(std::clamp(y + 2 * dy, 0, keyed.Bottom()));
    Pixel* out = output.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      int32_t n = 0;
      for (int32_t dx = first; dx < end; ++dx) {
        const int32_t column = std::clamp(x + dx, 0, keyed.Right());
        for (int32_t dy = first; dy < end; ++dy) {
          if (dx != 0 || dy != 0) list[n++] = rows[dy - first][column];
        }
      }
      out[x] = SelectByLuma(list, n) | tqv::kOpaque;
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
