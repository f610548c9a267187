// Heat: the lower part of the picture shimmers like air over a hot road. Each row is
// remapped in small windows that pull pixels toward their centres; the window positions
// follow the clock and a generator re-seeded for every row, so the picture depends only
// on the input, the parameters and the clock. Takes a row-sized scratch, the places of
// one window and the windows' phases from the work block; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/crt/Random.h"
#include "video/effects/HeatRipple.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"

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
constexpr double kShapeStep = 0.01;
constexpr double kQuarterTurn = 1.570795;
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

// The places of a window are worked out and blended in runs of this many; the scratch
// and the places have room for a run beyond the widest window.
constexpr int32_t kPlaceRun = 8;

// The places of one window that many rows share: `count` of them (-1 before they are
// worked out).
struct SharedPlaces {
  int32_t* places;
  int32_t count;
};

// Remaps the pixels of row y within centre +- |halfWidth| through the quarter-wave shape,
// in place; `scratch` holds the new pixels until the window is done, `places` where they
// are read. The places depend on the window alone: with `shared`, a window met before
// reads them back.
void HeatRipple(double centre, int32_t y, int32_t width, int32_t height, double halfWidth, ImageBuffer& image,
                const HeatTables& tables, Pixel* scratch, int32_t* places, SharedPlaces* shared) {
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
  int32_t x = lo;
  if (HasAvx2()) {
    // Whole runs of eight: the places past hi are worked out the same way (inside the
    // row, or a marker) and their pixels are not written back.
    const int32_t count = (hi - lo + kPlaceRun) & ~(kPlaceRun - 1);
    if (shared == nullptr) {
      RipplePlaces(last, centre, h, tables, lo, lo + count - 1, places);
    } else {
      places = shared->places;
      if (shared->count < 0) shared->count = RipplePlaces(last, centre, h, tables, lo, lo + count - 1, places) - lo;
    }
    RippleBlend(row, last, centre, h, places, count, scratch);
    x = hi + 1;
  }
  for (; x <= hi; ++x) scratch[x - lo] = RipplePixel(row, last, centre, h, tables, x);
  // Word by word: the next window reads these pixels at once, and a block move's stores
  // would hold those reads up.
  for (int32_t n = 0; n <= hi - lo; ++n) row[lo + n] = scratch[n];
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
  const ImageBuffer& input = InputImage();
  const int32_t width = input.Width();
  const int32_t height = input.Height();

  HeatTables tables;
  for (int k = 0; k < kShapeSteps; ++k) tables.shape[k] = std::sin((k * kShapeStep - 1.0) * kQuarterTurn);
  for (int k = 0; k < kWaveSteps; ++k) tables.wave[k] = static_cast<float>(std::sin(k * kWaveStep));
  const int32_t ripples = TruncateToInt(intensity * kRipplesPerIntensity + kFewestRipples);
  const int32_t spacing = width / ripples;
  const int32_t firstRow = std::max(0, TruncateToInt(height - height * share));
  const int32_t cap = width / kWidthPerShimmerPixel;
  const int64_t room = 2 * int64_t{cap} + 2 + kPlaceRun;
  Pixel* scratch = AllocWork<Pixel>(room);
  auto* places = AllocWork<int32_t>(room);
  auto* sharedPlaces = AllocWork<int32_t>(room);
  // Every row draws the same sequence from the generator: the kind of each window, and
  // from it the window's phase and swing.
  struct Window {
    int32_t p, q, x0;
  };
  auto* windows = AllocWork<Window>(int64_t{ripples} + 1);
  if (scratch == nullptr || places == nullptr || windows == nullptr) return PassInputThrough();

  // The whole-picture copy goes row by row, each row just before its windows, so that the
  // row is still close at hand while they remap it (as the copy does, nothing is copied
  // between images of other sizes).
  const bool copies = output.SameBounds(input) && !output.IsEmpty() && !input.IsEmpty();
  const size_t rowBytes = static_cast<size_t>(width) * sizeof(Pixel);
  auto copyRow = [&](int32_t y) {
    if (copies) std::memmove(output.Row(y), input.Row(y), rowBytes);
  };
  if (firstRow >= height) {
    for (int32_t y = 0; y < height; ++y) copyRow(y);
    return kOk;
  }
  crt::srand(0);
  int32_t x0 = 0;
  for (int32_t k = 0; k <= ripples; ++k) {
    const int32_t o = crt::rand() % kRippleKinds + 1;
    windows[k] = {TruncateToInt(o * clock), Swing(TruncateToInt(o + k + clock)), x0};
    x0 += spacing;
  }
  auto halfWidthOf = [&](int32_t y) { return std::min((y - firstRow) * kGrowthPerRow, static_cast<double>(cap)); };
  auto ripple = [&](int32_t k, int32_t y, SharedPlaces* shared) {
    // The wave index wraps into 0..179 even for times before the clip.
    int64_t index = (int64_t{windows[k].p} + y) % kWaveSteps;
    if (index < 0) index += kWaveSteps;
    const float centre = static_cast<float>(windows[k].q) * tables.wave[index] + static_cast<float>(windows[k].x0);
    HeatRipple(centre, y, width, height, halfWidthOf(y), output, tables, scratch, places, shared);
  };

  for (int32_t y = 0; y < firstRow; ++y) copyRow(y);
  // Rows are independent. While the shimmer grows each row has windows of its own; once
  // it reaches its full width, window k of a row depends only on the row's wave index, so
  // rows 180 apart share the places of every window: they are done together, window by
  // window, the places worked out for the first of them.
  int32_t fullRow = firstRow;
  while (fullRow < height && halfWidthOf(fullRow) != static_cast<double>(cap)) ++fullRow;
  for (int32_t y = firstRow; y < fullRow; ++y) {
    copyRow(y);
    for (int32_t k = 0; k <= ripples; ++k) ripple(k, y, nullptr);
  }
  for (int32_t start = fullRow; start < std::min(height, fullRow + kWaveSteps); ++start) {
    for (int32_t y = start; y < height; y += kWaveSteps) copyRow(y);
    for (int32_t k = 0; k <= ripples; ++k) {
      SharedPlaces shared{sharedPlaces, -1};
      for (int32_t y = start; y < height; y += kWaveSteps) ripple(k, y, sharedPlaces != nullptr ? &shared : nullptr);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
