// Extreme Contrast: equalises the brightness histogram of the frame while keeping each
// pixel's colour; pixels at or below the black limit are left out of the histogram. The
// histogram and its table live in the work block; one host thread at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "video/effects/ExtremeContrastEqualize.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;
using namespace contrast;

class ExtremeContrastEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kBlackLimit = 0, kBlend = 1 };
  ExtremeContrastEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;

constexpr tqv::NumberParameter kParameters[] = {
    {ExtremeContrastEffect::kBlackLimit, u"Black Limit", 50},
    {ExtremeContrastEffect::kBlend, u"Blend", 50},
};

const tqv::EffectInfo kInfo = {
    u"Extreme Contrast",
    u"Tellimar Studio Pack 2",
    MakeGuid("{91D03F34-9F19-4817-905C-852EF7442C0D}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) ExtremeContrastEffect; },
};

}  // namespace

ExtremeContrastEffect::ExtremeContrastEffect() : EffectBase(kInfo) {}

// The inputs record is not read here: the input image of the frame is all it needs.
Status ExtremeContrastEffect::RenderFrame(const Frame& frame) {
  const double blackLimit = ReadParameter(frame.context, kBlackLimit) * kPercent;
  const float blend = static_cast<float>(ReadParameter(frame.context, kBlend) * kPercent);
  const uint32_t black = static_cast<uint32_t>(std::max(0, TruncateToInt(blackLimit * kBins)));
  const ImageBuffer& input = InputImage();
  ImageBuffer& output = OutputImage();

  // kPartialCounts histograms side by side, so that runs of equal brightness do not wait
  // on one counter; the first ends as their sum.
  uint32_t* counts = AllocWork<uint32_t>(kPartialCounts * kBins);
  uint32_t* table = AllocWork<uint32_t>(kBins);
  if (counts == nullptr || table == nullptr) return PassInputThrough();
  std::memset(counts, 0, kPartialCounts * kBins * sizeof(uint32_t));
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  // The output is never larger than the input.
  const bool wide = HasAvx2();
  for (int32_t j = 0; j < height; ++j) {
    if (wide) CountRowAvx2(input.Row(j), width, counts);
    else CountRow(input.Row(j), width, counts);
  }
  for (int32_t k = 1; k < kPartialCounts; ++k)
    for (int32_t b = 0; b < kBins; ++b) counts[b] += counts[k * kBins + b];
  // Pixels at or below the black limit are not counted.
  std::fill_n(counts, std::min<uint32_t>(black + 1, kBins), 0u);
  // Cumulative counts, each scaled to 0..255 of the total counted.
  uint64_t total = 0;
  for (int32_t i = 0; i < kBins; ++i) total += counts[i];
  uint64_t running = 0;
  for (int32_t i = 0; i < kBins; ++i) {
    running += counts[i];
    table[i] = total == 0 ? 0 : static_cast<uint32_t>(running * 255 / total);
  }

  for (int32_t j = 0; j < height; ++j) {
    const Pixel* in = input.Row(std::min(j, input.Bottom()));
    Pixel* out = output.Row(j);
    // The output is never wider than the input.
    int32_t i = wide ? EqualizeRowAvx2(in, out, width, table, blend) : 0;
    for (; i + 4 <= width; i += 4) EqualizeFour(in + i, out + i, table, blend);
    for (; i < width; ++i) out[i] = EqualizePixel(in[i], table, blend);
  }
  // Each pixel kept the alpha of the input's pixel at its place.
  OutputKeepsInputAlpha();
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
