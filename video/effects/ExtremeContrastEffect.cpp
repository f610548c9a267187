// Extreme Contrast: equalises the brightness histogram of the frame while keeping each
// pixel's colour; pixels at or below the black limit are left out of the histogram. The
// histogram and its table live in the work block; one host thread at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class ExtremeContrastEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kBlackLimit = 0, kBlend = 1 };
  ExtremeContrastEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr int32_t kBins = 4096;
constexpr float kTableToUnit = 1.0f / 256.0f;
constexpr float kLumaToUnit = 1.0f / 65280.0f;
constexpr int kGainPasses = 3;  // repeated so a pixel clipped at 255 still nears its target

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

// Brightness 0..4080.
inline uint32_t Brightness(Pixel p) {
  return (77u * ((p >> 16) & 0xFF) + 150u * ((p >> 8) & 0xFF) + 29u * (p & 0xFF)) >> 4;
}

// One pixel: scaled toward the table's brightness with its colour kept, then mixed with
// the unadjusted pixel by `blend`.
Pixel EqualizePixel(Pixel c, const uint32_t* table, float blend) {
  const int red0 = tqv::Red(c), green0 = tqv::Green(c), blue0 = tqv::Blue(c);
  if (red0 + green0 + blue0 == 0) return tqv::kOpaque;
  const float target = static_cast<float>(table[Brightness(c)]) * kTableToUnit;
  float red = red0, green = green0, blue = blue0;
  for (int pass = 0; pass < kGainPasses; ++pass) {
    if (!(red + green + blue > 3.0f)) break;
    const float luma = (29.0f * blue + 150.0f * green + 77.0f * red) * kLumaToUnit;
    const float gain = target / luma;
    red = std::min(255.0f, red * gain);
    green = std::min(255.0f, green * gain);
    blue = std::min(255.0f, blue * gain);
  }
  auto mix = [blend](int unadjusted, float adjusted) {
    return static_cast<int>(blend * unadjusted + (1.0f - blend) * adjusted);
  };
  return tqv::MakePixel(mix(red0, red), mix(green0, green), mix(blue0, blue), 255);
}

}  // namespace

ExtremeContrastEffect::ExtremeContrastEffect() : EffectBase(kInfo) {}

// The inputs record is not read here: the input image of the frame is all it needs.
Status ExtremeContrastEffect::RenderFrame(const Frame& frame) {
  const double blackLimit = ReadParameter(frame.context, kBlackLimit) * kPercent;
  const float blend = static_cast<float>(ReadParameter(frame.context, kBlend) * kPercent);
  const uint32_t black = static_cast<uint32_t>(std::max(0, TruncateToInt(blackLimit * kBins)));
  const ImageBuffer& input = InputImage();
  ImageBuffer& output = OutputImage();

  uint32_t* counts = AllocWork<uint32_t>(kBins);
  uint32_t* table = AllocWork<uint32_t>(kBins);
  if (counts == nullptr || table == nullptr) return PassInputThrough();
  std::memset(counts, 0, kBins * sizeof(uint32_t));
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const bool sameSize = input.SameBounds(output);
  for (int32_t j = 0; j < height; ++j) {
    const Pixel* in = input.Row(std::min(j, input.Bottom()));
    for (int32_t i = 0; i < width; ++i) {
      const uint32_t y = Brightness(sameSize ? in[i] : in[std::min(i, input.Right())]);
      if (y > black) ++counts[y];
    }
  }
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
    for (int32_t i = 0; i < width; ++i) out[i] = EqualizePixel(in[std::min(i, input.Right())], table, blend);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
