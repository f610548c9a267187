// EdgeDetector: dark lines where a pixel is darker or brighter than a whole run of its
// neighbours to the right or below, on a light ground, with a share of the picture mixed
// back. The input image becomes an integer brightness map once, so each run test reads
// one word per neighbour. Allocates nothing; one host thread at a time.
#include <algorithm>
#include <cstdint>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class EdgeDetectorEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSensitivity = 0, kRunLength = 1, kMixBack = 2 };
  EdgeDetectorEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr uint32_t kMapScale = 1000000;
constexpr uint32_t kMapSumRange = 768;
constexpr double kMapToBrightness = 0.000001;
constexpr int32_t kRunFirstDistance = 2;  // the pixel next door takes no part

constexpr tqv::NumberParameter kParameters[] = {
    {EdgeDetectorEffect::kSensitivity, u"TQVEdgeDetector Param0", 50},
    {EdgeDetectorEffect::kRunLength, u"TQVEdgeDetector Param1", 50},
    {EdgeDetectorEffect::kMixBack, u"TQVEdgeDetector Param2", 0},
};

const tqv::EffectInfo kInfo = {
    u"EdgeDetector",
    u"Tellimar Studio Pack 2",
    MakeGuid("{9A38D127-6B75-445A-B420-11E8B0E53B44}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) EdgeDetectorEffect; },
};

inline float MapBrightness(Pixel value) { return static_cast<float>(value * kMapToBrightness); }

// True when every pixel of the run (read clamped) is at least `threshold` darker than
// `value`, or every one at least `threshold` brighter.
template <bool kDown>
bool EdgeRun(const ImageBuffer& map, int32_t x, int32_t y, float value, float threshold, int32_t n) {
  bool darker = true, brighter = true;
  for (int32_t s = kRunFirstDistance; s < kRunFirstDistance + n && (darker || brighter); ++s) {
    const float m = kDown ? MapBrightness(*map.RowPointer(x, std::min(y + s, map.Bottom())))
                          : MapBrightness(*map.RowPointer(std::min(x + s, map.Right()), y));
    darker = darker && value >= threshold + m;
    brighter = brighter && m >= value + threshold;
  }
  return darker || brighter;
}

bool EdgeRunRight(const ImageBuffer& map, int32_t x, int32_t y, float value, float threshold, int32_t n) {
  return EdgeRun<false>(map, x, y, value, threshold, n);
}

bool EdgeRunDown(const ImageBuffer& map, int32_t x, int32_t y, float value, float threshold, int32_t n) {
  return EdgeRun<true>(map, x, y, value, threshold, n);
}

}  // namespace

EdgeDetectorEffect::EdgeDetectorEffect() : EffectBase(kInfo) {}

Status EdgeDetectorEffect::RenderFrame(const Frame& frame) {
  const double sensitivity = ReadParameter(frame.context, kSensitivity) * kPercent;
  const double runShare = ReadParameter(frame.context, kRunLength) * kPercent;
  const double mixBack = ReadParameter(frame.context, kMixBack) * kPercent;
  const float threshold = static_cast<float>(0.5 - sensitivity * 0.5);
  const int32_t n = TruncateToInt(runShare * 10.0 + 1.0);
  const uint32_t k = static_cast<uint32_t>(std::clamp(TruncateToInt(mixBack * 256.0), 0, 256));

  ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().ResampleBilinear(output, InputImage());
  ImageBuffer& map = MutableInputImage();
  for (int32_t y = 0; y < map.Height(); ++y) {
    Pixel* row = map.Row(y);
    for (int32_t x = 0; x < map.Width(); ++x) {
      const Pixel p = row[x];
      row[x] = ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) * kMapScale / kMapSumRange;
    }
  }

  for (int32_t y = 0; y < output.Height(); ++y) {
    Pixel* out = output.Row(y);
    const int32_t my = std::min(y, map.Bottom());
    for (int32_t x = 0; x < output.Width(); ++x) {
      const int32_t mx = std::min(x, map.Right());
      const float value = MapBrightness(*map.RowPointer(mx, my));
      const bool edge = EdgeRunRight(map, mx, my, value, threshold, n) || EdgeRunDown(map, mx, my, value, threshold, n);
      const uint32_t level = edge ? tqv::kChannelFloor : tqv::kChannelCeiling;
      const Pixel c = out[x];
      const uint32_t base = level * (256 - k);
      out[x] = tqv::kOpaque | (((base + ((c >> 16) & 0xFF) * k) >> 8) << 16) |
               (((base + ((c >> 8) & 0xFF) * k) >> 8) << 8) | ((base + (c & 0xFF) * k) >> 8);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
