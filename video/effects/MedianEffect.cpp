// Median: every pixel becomes the middle value, ranked by brightness, of its l x l
// neighbourhood (rows two apart, so interlaced fields stay apart); the colour is always
// that of an actual neighbour. The input image is keyed in place first. The key
// histogram lives in the render's stack frame; nothing is allocated. One host thread at
// a time.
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

  // Along each row the neighbourhood slides one column at a time, so a histogram of its
  // keys is kept up to date and the middle rank followed from one pixel to the next; the
  // colour is then that of the first neighbour, in gathering order, with that key. Same
  // values as ranking the gathered list of every pixel, far fewer steps.
  const int32_t first = -(l / 2);
  const int32_t end = l - l / 2;
  const int32_t rank = (l * l - 1) / 2;
  const int32_t width = output.Width();
  const Pixel* rows[kLargestNeighbourhood];
  int32_t columns[2 * kLargestNeighbourhood];
  for (int32_t y = 0; y < output.Height(); ++y) {
    for (int32_t dy = first; dy < end; ++dy)
      rows[dy - first] = keyed.Row(std::clamp(y + 2 * dy, 0, keyed.Bottom()));
    const Pixel* centreRow = keyed.Row(std::clamp(y, 0, keyed.Bottom()));
    int32_t histogram[256] = {};
    auto addColumn = [&](int32_t x, int32_t step, uint32_t median, int32_t& below) {
      const int32_t column = std::clamp(x, 0, keyed.Right());
      for (int32_t k = 0; k < l; ++k) {
        const uint32_t key = rows[k][column] >> 24;
        histogram[key] += step;
        if (key < median) below += step;
      }
    };
    uint32_t median = 0;
    int32_t below = 0;  // keys below the median in the window
    for (int32_t dx = first; dx < end; ++dx) addColumn(dx, 1, median, below);
    Pixel* out = output.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      if (x > 0) {
        addColumn(x - 1 + first, -1, median, below);
        addColumn(x + end - 1, 1, median, below);
      }
      // The centre takes no part.
      const uint32_t centre = centreRow[std::clamp(x, 0, keyed.Right())] >> 24;
      --histogram[centre];
      if (centre < median) --below;
      while (below > rank) below -= histogram[--median];
      while (below + histogram[median] <= rank) below += histogram[median++];

      for (int32_t dx = first; dx < end; ++dx) columns[dx - first] = std::clamp(x + dx, 0, keyed.Right());
      Pixel chosen = 0;
      for (int32_t dx = first; dx < end && chosen == 0; ++dx)
        for (int32_t dy = first; dy < end; ++dy) {
          const Pixel p = rows[dy - first][columns[dx - first]];
          if ((p >> 24) == median && (dx != 0 || dy != 0)) {
            chosen = p | tqv::kOpaque;
            break;
          }
        }
      out[x] = chosen;
      ++histogram[centre];
      if (centre < median) ++below;
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
