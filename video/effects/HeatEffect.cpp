// Heat: the lower part of the picture shimmers like air over a hot road. Each row is
// remapped in small windows that pull pixels toward their centres; the window positions
// follow the clock and a generator re-seeded for every row, so the picture depends only
// on the input, the parameters and the clock. Takes one row-sized scratch from the work
// block; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "platform/crt/Random.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/ImageOps.h"

namespace video::effects {
namespace {

using tqv::ImageBuffer;
using tqv::Pixel;

class HeatEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kHeight = 0, kIntensity = 1 };
  HeatEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr int kShapeSteps = 201;  // a quarter wave from -1 to +1
constexpr double kShapeStep = 0.01;
constexpr double kQuarterTurn = 1.570795;
constexpr int kWaveSteps = 180;  // one full wave
constexpr double kWaveStep = 0.03490658640079712;
constexpr double kRipplesPerIntensity = 80.0;
constexpr double kFewestRipples = 10.0;
constexpr double kGrowthPerRow = 0.2;
constexpr int32_t kWidthPerShimmerPixel = 40;
constexpr int kRippleKinds = 16;
constexpr int32_t kSwing = 32;  // the ripple centres swing 0..32 and back
constexpr double kNoWindow = 0.000001;

constexpr tqv::NumberParameter kParameters[] = {
    {HeatEffect::kHeight, u"TQVHeat Height", 100},
    {HeatEffect::kIntensity, u"TQVHeat Intensity", 50},
};

const tqv::EffectInfo kInfo = {
    u"Heat",
    u"Tellimar Studio Pack 1",
    MakeGuid("{22233962-EC55-4D25-BAD5-2EEAF11148E4}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) HeatEffect; },
};

struct HeatTables {
  double shape[kShapeSteps];
  float wave[kWaveSteps];
};

// Remaps the pixels of row y within centre +- |halfWidth| through the quarter-wave shape,
// in place; `scratch` holds the new pixels until the window is done.
void HeatRipple(double centre, int32_t y, int32_t width, int32_t height, double halfWidth, ImageBuffer& image,
                const HeatTables& tables, Pixel* scratch) {
  const double h = std::fabs(halfWidth);
  if (h < kNoWindow) return;
  int32_t lo = TruncateToInt(std::ceil(centre - h));
  if (lo >= width) return;
  int32_t hi = TruncateToInt(std::floor(centre + h));
  if (hi < 0 || y < 0 || y >= height || y > image.Bottom()) return;
  lo = std::max(lo, 0);
  hi = std::min({hi, width - 1, image.Right()});
  if (hi < lo) return;

  Pixel* row = image.Row(y);
  const int32_t last = image.Right();
  for (int32_t x = lo; x <= hi; ++x) {
    const double v = (x - centre) / h;
    const double s = v < -1.0 ? tables.shape[0]
                     : v > 1.0 ? tables.shape[kShapeSteps - 1]
                               : tables.shape[std::clamp(TruncateToInt((v + 1.0) * 100.0), 0, kShapeSteps - 1)];
    const double source = s * h + centre;
    Pixel p;
    if (source < 0.0) {
      p = row[0];
    } else if (source >= last) {
      p = row[last];
    } else {
      const int32_t k = static_cast<int32_t>(std::floor(source));
      const uint32_t w = static_cast<uint32_t>(TruncateToInt(source * 256.0)) & 0xFF;
      const Pixel a = row[k], b = row[k + 1];
      p = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t channel = (((b >> shift) & 0xFF) * w + ((a >> shift) & 0xFF) * (256 - w)) >> 8;
        p |= channel << shift;
      }
    }
    scratch[x - lo] = p;
  }
  std::copy(scratch, scratch + (hi - lo + 1), row + lo);
}

// The triangle wave of period 64 that runs 0..32 and back.
int32_t Swing(int32_t q) {
  if (q < kSwing) return q;
  return (q / kSwing) % 2 == 1 ? kSwing - q % kSwing : q % kSwing;
}

}  // namespace

HeatEffect::HeatEffect() : EffectBase(kInfo) {}

Status HeatEffect::RenderFrame(const Frame& frame) {
  const double share = ReadParameter(frame.context, kHeight) * kPercent;
  const double intensity = ReadParameter(frame.context, kIntensity) * kPercent;
  const double clock =
      (frame.timing != nullptr ? Seconds(frame.timing->GetFrameRate()) : 0.0) * kAnimationFramesPerSecond;
  ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, InputImage());
  const int32_t width = InputImage().Width();
  const int32_t height = InputImage().Height();

  HeatTables tables;
  for (int k = 0; k < kShapeSteps; ++k) tables.shape[k] = std::sin((k * kShapeStep - 1.0) * kQuarterTurn);
  for (int k = 0; k < kWaveSteps; ++k) tables.wave[k] = static_cast<float>(std::sin(k * kWaveStep));
  const int32_t ripples = TruncateToInt(intensity * kRipplesPerIntensity + kFewestRipples);
  const int32_t spacing = width / ripples;
  const int32_t firstRow = std::max(0, TruncateToInt(height - height * share));
  const int32_t cap = width / kWidthPerShimmerPixel;
  Pixel* scratch = AllocWork<Pixel>(2 * int64_t{cap} + 2);
  if (scratch == nullptr) return PassInputThrough();

  for (int32_t y = firstRow; y < height; ++y) {
    crt::srand(0);  // every row draws the same sequence
    const double halfWidth = std::min((y - firstRow) * kGrowthPerRow, static_cast<double>(cap));
    int32_t x0 = 0;
    for (int32_t k = 0; k <= ripples; ++k) {
      const int32_t o = crt::rand() % kRippleKinds + 1;
      const int32_t p = TruncateToInt(o * clock);
      const int32_t q = Swing(TruncateToInt(o + k + clock));
      // The wave index wraps into 0..179 even for times before the clip.
      int64_t index = (int64_t{p} + y) % kWaveSteps;
      if (index < 0) index += kWaveSteps;
      const float centre = static_cast<float>(q) * tables.wave[index] + static_cast<float>(x0);
      HeatRipple(centre, y, width, height, halfWidth, output, tables, scratch);
      x0 += spacing;
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
