// Extreme Black and White: black and white at the threshold that makes a chosen share of
// the pixels, the brightest, white; after an optional box blur, with a share of the
// (blurred) input mixed back. The histogram lives in the work block. One host thread at
// a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "video/effects/FourPixels.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/BoxBlur.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class ExtremeBlackAndWhiteEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kWhite = 0, kSmoothness = 1, kBlend = 2 };
  ExtremeBlackAndWhiteEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kLargestBlur = 5.0;
constexpr int32_t kSums = 768;  // R + G + B runs 0..765
constexpr int32_t kNoneWhite = 768;
constexpr int32_t kPartialCounts = 4;

constexpr tqv::NumberParameter kParameters[] = {
    {ExtremeBlackAndWhiteEffect::kWhite, u"TQVExtremeBlackAndWhite White", 50},
    {ExtremeBlackAndWhiteEffect::kSmoothness, u"TQVExtremeBlackAndWhite Smoothness", 50},
    {ExtremeBlackAndWhiteEffect::kBlend, u"TQVExtremeBlackAndWhite Blend", 0},
};

const tqv::EffectInfo kInfo = {
    u"Extreme Black and White",
    u"Tellimar Studio Pack 2",
    MakeGuid("{1C7F518F-C33F-4568-BF85-D7084981018B}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) ExtremeBlackAndWhiteEffect; },
};

inline int32_t Sum(Pixel p) { return tqv::Red(p) + tqv::Green(p) + tqv::Blue(p); }

// The smallest sum R + G + B at which a pixel turns white so that about `share` of the
// pixels do: the first sum whose cumulative count (from sum 0) exceeds (1 - share) of
// them; 768 when none is to be white. `counts` has room for kPartialCounts x kSums.
int32_t HistogramThreshold(const ImageBuffer& image, double share, uint32_t* counts) {
  const int64_t n = int64_t{image.Width()} * image.Height();
  if (1.0 / static_cast<double>(n) > share) return kNoneWhite;
  // kPartialCounts histograms side by side, so that runs of equal sums do not wait on
  // one counter; the first ends as their sum.
  std::memset(counts, 0, kPartialCounts * kSums * sizeof(uint32_t));
  for (int32_t y = 0; y < image.Height(); ++y) {
    const Pixel* row = image.Row(y);
    int32_t x = 0;
    for (; x + kPartialCounts <= image.Width(); x += kPartialCounts)
      for (int32_t k = 0; k < kPartialCounts; ++k) ++counts[k * kSums + Sum(row[x + k])];
    for (; x < image.Width(); ++x) ++counts[Sum(row[x])];
  }
  for (int32_t k = 1; k < kPartialCounts; ++k)
    for (int32_t i = 0; i < kSums; ++i) counts[i] += counts[k * kSums + i];
  const uint64_t limit = static_cast<uint64_t>((1.0 - share) * static_cast<double>(n));
  uint64_t running = counts[0];
  for (int32_t i = 1; i < kSums; ++i) {
    running += counts[i];
    if (running > limit) return i;
  }
  return kNoneWhite;
}

}  // namespace

ExtremeBlackAndWhiteEffect::ExtremeBlackAndWhiteEffect() : EffectBase(kInfo) {}

Status ExtremeBlackAndWhiteEffect::RenderFrame(const Frame& frame) {
  const double white = ReadParameter(frame.context, kWhite) * kPercent;
  const int32_t radius = TruncateToInt(ReadParameter(frame.context, kSmoothness) * kPercent * kLargestBlur);
  const uint32_t k =
      static_cast<uint32_t>(std::clamp(TruncateToInt(ReadParameter(frame.context, kBlend) * kPercent * 256.0), 0, 256));
  uint32_t* counts = AllocWork<uint32_t>(kPartialCounts * kSums);
  if (counts == nullptr) return PassInputThrough();

  ImageBuffer& input = MutableInputImage();
  if (radius > 0) {
    tqv::BoxBlurRows(input, radius);
    tqv::BoxBlurColumns(input, radius);
  }
  const int32_t threshold = HistogramThreshold(input, white, counts);
  ImageBuffer& output = OutputImage();
  const int32_t columns = std::min(input.Width(), output.Width());
  const int32_t rows = std::min(input.Height(), output.Height());
  for (int32_t y = 0; y < rows; ++y) {
    const Pixel* in = input.Row(y);
    Pixel* out = output.Row(y);
    int32_t x = 0;
    // Four pixels at a time; each product and sum stays below 2^16, so the 16-bit
    // multiplies give the exact values.
    const __m128i weight = _mm_set1_epi32(static_cast<int32_t>(k));
    const __m128i dark = _mm_set1_epi32(static_cast<int32_t>(tqv::kChannelFloor * (256 - k)));
    const __m128i bright = _mm_set1_epi32(static_cast<int32_t>(tqv::kChannelCeiling * (256 - k)));
    for (; x + 4 <= columns; x += 4) {
      const __m128i c = four::Load(in + x);
      const __m128i red = four::Channel(c, 16), green = four::Channel(c, 8), blue = four::Channel(c, 0);
      const __m128i sum = _mm_add_epi32(_mm_add_epi32(red, green), blue);
      const __m128i base = four::Select(_mm_cmplt_epi32(sum, _mm_set1_epi32(threshold)), dark, bright);
      auto level = [&](__m128i channel) { return _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(weight, channel), base), 8); };
      four::Store(out + x, four::MakeOpaque(level(red), level(green), level(blue)));
    }
    for (; x < columns; ++x) {
      const Pixel c = in[x];
      const uint32_t level = Sum(c) < threshold ? tqv::kChannelFloor : tqv::kChannelCeiling;
      const uint32_t base = level * (256 - k);
      out[x] = tqv::kOpaque | (((k * ((c >> 16) & 0xFF) + base) >> 8) << 16) |
               (((k * ((c >> 8) & 0xFF) + base) >> 8) << 8) | ((k * (c & 0xFF) + base) >> 8);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
