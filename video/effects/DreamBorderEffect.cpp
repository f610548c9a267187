// DreamBorder: the picture fades into a white border outside an ellipse-shaped centre
// (round on screen through the pixel aspect). Takes three rows of distances and alphas
// from the work block (and draws without them when it cannot have them); one host
// thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/DreamBorderFade.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class DreamBorderEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kInner = 0, kFade = 1 };
  DreamBorderEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr tqv::NumberParameter kParameters[] = {
    {DreamBorderEffect::kInner, u"TQVDreamBorder_Param0", 50},
    {DreamBorderEffect::kFade, u"TQVDreamBorder_Param1", 50},
};

const tqv::EffectInfo kInfo = {
    u"DreamBorder",
    u"Tellimar Studio Pack 2",
    MakeGuid("{638C9380-C23D-41FE-9407-38A693AB79B6}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) DreamBorderEffect; },
};

}  // namespace

DreamBorderEffect::DreamBorderEffect() : EffectBase(kInfo) {}

Status DreamBorderEffect::RenderFrame(const Frame& frame) {
  const double inner = ReadParameter(frame.context, kInner) * kPercent;
  const double fade = ReadParameter(frame.context, kFade) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = input.Width();
  const int32_t height = input.Height();
  // An output smaller than the input already holds the input scaled to it, and is drawn
  // over; otherwise each output pixel comes straight from the input.
  const bool sameBounds = output.SameBounds(input);
  const int32_t columns = std::min(width, output.Width());
  const int32_t rows = std::min(height, output.Height());

  const int32_t cx = width / 2;
  const int32_t cy = height / 2;
  const float r0 = static_cast<float>((width / 3) * inner);
  const float r1 = static_cast<float>((width / 2) * fade + width / 4 + r0);
  const FadeTable& blends = FadeBlends();

  // The squared horizontal distance of each column, and the distances of one row, or of
  // two rows mirrored about the centre.
  double* across = AllocWork<double>(columns);
  double* distance = AllocWork<double>(columns);
  int32_t* alphas = AllocWork<int32_t>(columns);
  const bool byColumns = across != nullptr && distance != nullptr && alphas != nullptr;
  if (byColumns) {
    for (int32_t i = 0; i < columns; ++i) {
      const double dx = TruncateToInt((i - cx) * aspect);
      across[i] = dx * dx;
    }
  }
  const bool wide = HasAvx2();
  for (int32_t j = 0; j < rows; ++j) {
    const double dy2 = static_cast<double>(j - cy) * (j - cy);
    const Pixel* in = sameBounds ? input.Row(j) : output.Row(j);
    Pixel* out = output.Row(j);
    if (!byColumns) {
      for (int32_t i = 0; i < columns; ++i) {
        const double dx = TruncateToInt((i - cx) * aspect);
        const double d = std::sqrt(dx * dx + dy2);
        out[i] = DreamPixel(d, DreamFadeAlpha(d, r0, r1), in[i], r0, r1, blends);
      }
      continue;
    }
    // Row 2cy - j lies as far from the centre: drawn with row j from the same distances.
    const int32_t mirror = 2 * cy - j;
    if (mirror < j && mirror >= 0) continue;
    RowDistances(across, dy2, r0, r1, distance, alphas, columns, wide);
    auto draw = [&](const Pixel* from, Pixel* to) {
      for (int32_t i = wide ? DreamPixelsAvx2(distance, alphas, from, to, columns, r0, r1) : 0; i < columns; ++i)
        to[i] = DreamPixel(distance[i], alphas[i], from[i], r0, r1, blends);
    };
    draw(in, out);
    if (mirror > j && mirror < rows) draw(sameBounds ? input.Row(mirror) : output.Row(mirror), output.Row(mirror));
  }
  // Each pixel took its alpha from the input's pixel at its place.
  if (sameBounds) OutputKeepsInputAlpha();
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
