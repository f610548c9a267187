// ExtremeColor: posterises each channel to two levels (15 and 248) at a threshold of its
// own, after an optional box blur of the input, with a share of the (blurred) input
// mixed back. The blur's edge copies are the box blur's own; nothing else is allocated.
// One host thread at a time.
#include <algorithm>
#include <cstdint>
#include <new>

#include "video/effects/ColorKey.h"
#include "video/effects/FourPixels.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/BoxBlur.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class ExtremeColorEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kRed = 0, kGreen = 1, kBlue = 2, kSmoothness = 3, kBlend = 4 };
  ExtremeColorEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kLargestBlur = 5.0;
constexpr Pixel kAllBright = 0xFFF8F8F8u;
constexpr uint32_t kBrightToDark = 248 - 15;

constexpr tqv::NumberParameter kParameters[] = {
    {ExtremeColorEffect::kRed, u"TQVExtremeColor Red", 50},
    {ExtremeColorEffect::kGreen, u"TQVExtremeColor Green", 50},
    {ExtremeColorEffect::kBlue, u"TQVExtremeColor Blue", 50},
    {ExtremeColorEffect::kSmoothness, u"TQVExtremeColor Smoothness", 50},
    {ExtremeColorEffect::kBlend, u"TQVExtremeColor Blend", 50},
};

const tqv::EffectInfo kInfo = {
    u"ExtremeColor",
    u"Tellimar Studio Pack 2",
    MakeGuid("{EA46AF2A-2419-40B4-8EF5-6059D38B24DE}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) ExtremeColorEffect; },
};

// The larger the share, the more of the channel's range counts as bright; a threshold
// below 0 makes every value bright.
int32_t Threshold(double share) { return TruncateToInt(256.0 - share * 256.0 - 1.0); }

}  // namespace

ExtremeColorEffect::ExtremeColorEffect() : EffectBase(kInfo) {}

Status ExtremeColorEffect::RenderFrame(const Frame& frame) {
  const double red = ReadParameter(frame.context, kRed) * kPercent;
  const double green = ReadParameter(frame.context, kGreen) * kPercent;
  const double blue = ReadParameter(frame.context, kBlue) * kPercent;
  const int32_t radius = TruncateToInt(ReadParameter(frame.context, kSmoothness) * kPercent * kLargestBlur);
  const double blend = ReadParameter(frame.context, kBlend) * kPercent;

  tqv::ImageBuffer& input = MutableInputImage();
  if (radius > 0) {
    tqv::BoxBlurRows(input, radius);
    tqv::BoxBlurColumns(input, radius);
  }
  const int32_t tr = Threshold(red), tg = Threshold(green), tb = Threshold(blue);
  tqv::ImageBuffer& output = OutputImage();
  for (int32_t y = 0; y < output.Height(); ++y) {
    const Pixel* in = input.Row(std::min(y, input.Bottom()));
    Pixel* out = output.Row(y);
    // The output is never wider than the input.
    int32_t x = 0;
    for (; x + 4 <= output.Width(); x += 4) {
      const __m128i c = four::Load(in + x);
      __m128i p = _mm_set1_epi32(static_cast<int32_t>(kAllBright));
      auto darken = [&](int shift, int32_t threshold) {
        const __m128i below = _mm_cmplt_epi32(four::Channel(c, shift), _mm_set1_epi32(threshold));
        p = _mm_sub_epi32(p, _mm_and_si128(below, _mm_set1_epi32(static_cast<int32_t>(kBrightToDark << shift))));
      };
      darken(16, tr);
      darken(8, tg);
      darken(0, tb);
      four::Store(out + x, p);
    }
    for (; x < output.Width(); ++x) {
      const Pixel c = in[x];
      Pixel p = kAllBright;
      if (tqv::Red(c) < tr) p -= kBrightToDark << 16;
      if (tqv::Green(c) < tg) p -= kBrightToDark << 8;
      if (tqv::Blue(c) < tb) p -= kBrightToDark;
      out[x] = p;
    }
  }
  MixBack(input, output, blend);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
