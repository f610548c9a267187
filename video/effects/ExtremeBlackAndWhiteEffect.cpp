// Extreme Black and White: black and white at the threshold that makes a chosen share of
// the pixels, the brightest, white; after an optional box blur, with a share of the
// (blurred) input mixed back. The histogram lives in the work block. One host thread at
// a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "video/effects/ExtremeBlackAndWhiteLevels.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/BoxBlur.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;
using namespace black_and_white;

class ExtremeBlackAndWhiteEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kWhite = 0, kSmoothness = 1, kBlend = 2 };
  ExtremeBlackAndWhiteEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kLargestBlur = 5.0;
constexpr int32_t kNoneWhite = 768;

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

// The smallest sum R + G + B at which a pixel turns white so that about `share` of the
// n pixels counted do: the first sum whose cumulative count (from sum 0) exceeds
// (1 - share) of them; 768 when none is to be white. The partial histograms end summed
// in the first.
int32_t ThresholdFromCounts(uint32_t* counts, int64_t n, double share) {
  if (1.0 / static_cast<double>(n) > share) return kNoneWhite;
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

// The histograms of a whole image, then its threshold. `counts` has room for
// kPartialCounts x kSums.
int32_t HistogramThreshold(const ImageBuffer& image, double share, uint32_t* counts) {
  const int64_t n = int64_t{image.Width()} * image.Height();
  if (1.0 / static_cast<double>(n) > share) return kNoneWhite;
  std::memset(counts, 0, kPartialCounts * kSums * sizeof(uint32_t));
  const bool wide = HasAvx2();
  for (int32_t y = 0; y < image.Height(); ++y) {
    if (wide) CountRowAvx2(image.Row(y), image.Width(), counts);
    else CountRow(image.Row(y), image.Width(), counts);
  }
  return ThresholdFromCounts(counts, n, share);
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

  ImageBuffer& output = OutputImage();
  // Blurred straight into the output when the sizes agree, the histograms counted as
  // each row is finished; otherwise the input itself is blurred.
  const ImageBuffer* blurred = &InputImage();
  int32_t threshold;
  struct Counting {
    ImageBuffer* image;
    uint32_t* counts;
  } counting{&output, counts};
  std::memset(counts, 0, kPartialCounts * kSums * sizeof(uint32_t));
  auto countRow = [](void* context, int32_t y) {
    auto* c = static_cast<Counting*>(context);
    CountRowAvx2(c->image->Row(y), c->image->Width(), c->counts);
  };
  if (radius > 0 && tqv::BoxBlurInto(InputImage(), output, radius, countRow, &counting)) {
    blurred = &output;
    threshold = ThresholdFromCounts(counts, int64_t{output.Width()} * output.Height(), white);
  } else {
    if (radius > 0) {
      ImageBuffer& input = MutableInputImage();
      tqv::BoxBlurRows(input, radius);
      tqv::BoxBlurColumns(input, radius);
    }
    threshold = HistogramThreshold(InputImage(), white, counts);
  }
  const Levels levels{threshold, k};
  const int32_t columns = std::min(blurred->Width(), output.Width());
  const int32_t rows = std::min(blurred->Height(), output.Height());
  const bool wide = HasAvx2();
  for (int32_t y = 0; y < rows; ++y) {
    const Pixel* in = blurred->Row(y);
    Pixel* out = output.Row(y);
    int32_t x = wide ? levels.Eight(in, out, columns) : 0;
    x += levels.Four(in + x, out + x, columns - x);
    for (; x < columns; ++x) out[x] = levels.One(in[x]);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
