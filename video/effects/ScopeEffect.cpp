// Scope: the picture through a pair of binocular circles, black elsewhere, with a soft
// edge. Circles stay round on screen through the pixel aspect. Takes three rows of
// distances and shades from the work block (and draws without them when it cannot have
// them); one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/FourPixels.h"
#include "video/effects/ScopeShading.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using tqv::Pixel;

class ScopeEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kRadius = 0, kDisplacement = 1, kSharpness = 2 };
  ScopeEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr double kRadiusPerHeight = 1.666 * 0.5;
constexpr double kSoftestEdge = 0.01;

constexpr tqv::NumberParameter kParameters[] = {
    {ScopeEffect::kRadius, u"TQVScope Radius", 50},
    {ScopeEffect::kDisplacement, u"TQVScope Displacement", 50},
    {ScopeEffect::kSharpness, u"TQVScope Sharpness", 50},
};

const tqv::EffectInfo kInfo = {
    u"Scope",
    u"Tellimar Studio Pack 2",
    MakeGuid("{72B94FE2-D5A6-45F4-8E7E-C637E1182887}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) ScopeEffect; },
};

// Each channel of four pixels times its share, truncated; alpha 255.
void ShadeFour(const Pixel* in, const float* share, Pixel* out) {
  const __m128i c = four::Load(in);
  const __m128 e = _mm_loadu_ps(share);
  auto scaled = [&](int shift) { return _mm_cvttps_epi32(_mm_mul_ps(four::ChannelAsFloat(c, shift), e)); };
  four::Store(out, four::MakeOpaque(scaled(16), scaled(8), scaled(0)));
}

}  // namespace

ScopeEffect::ScopeEffect() : EffectBase(kInfo) {}

Status ScopeEffect::RenderFrame(const Frame& frame) {
  const double radius = ReadParameter(frame.context, kRadius) * kPercent;
  const float displacement = static_cast<float>(ReadParameter(frame.context, kDisplacement) * kPercent);
  const double sharpness = ReadParameter(frame.context, kSharpness) * kPercent;
  const double aspect = PixelAspect(frame.timing);
  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = input.Width();
  const int32_t height = input.Height();
  const int32_t columns = std::min(width, output.Width());
  const int32_t rows = std::min(height, output.Height());

  // Radius 0 would make the scale infinite: every pixel then lies outside both circles,
  // the centres included, and the picture is black.
  const double scaleBase = height * radius * kRadiusPerHeight;
  if (!(scaleBase > 0.0)) {
    for (int32_t j = 0; j < rows; ++j) std::fill(output.Row(j), output.Row(j) + columns, tqv::kOpaque);
    return kOk;
  }
  const double k = 1.0 / scaleBase;
  const float cl = static_cast<float>(width) * (1.0f - displacement) * 0.5f;
  const float cr = static_cast<float>(width) * (1.0f + displacement) * 0.5f;
  const float cy = static_cast<float>(height) * 0.5f;
  const double a2 = aspect * aspect;
  const ScopeShading shading{k, sharpness + kSoftestEdge};
  auto left = [&](int32_t i) { return (i - cl) * (i - cl) * a2; };
  auto right = [&](int32_t i) { return (i - cr) * (i - cr) * a2; };
  auto shadePixel = [](Pixel p, float e) {
    return tqv::MakePixel(static_cast<int>(tqv::Red(p) * e), static_cast<int>(tqv::Green(p) * e),
                          static_cast<int>(tqv::Blue(p) * e), 255);
  };

  // The squared horizontal distances of each column to the two centres, and one row's
  // shares, in pairs and fours with a whole one at the end.
  const int32_t padded = columns + 4;
  double* lefts = AllocWork<double>(padded);
  double* rights = AllocWork<double>(padded);
  float* shares = AllocWork<float>(padded);
  if (lefts == nullptr || rights == nullptr || shares == nullptr) {
    for (int32_t j = 0; j < rows; ++j) {
      const float vertical = static_cast<float>((j - cy) * (j - cy));
      const Pixel* in = input.Row(j);
      Pixel* out = output.Row(j);
      for (int32_t i = 0; i < columns; ++i) out[i] = shadePixel(in[i], shading.Share(left(i), right(i), vertical));
    }
    return kOk;
  }
  for (int32_t i = 0; i < padded; ++i) {
    lefts[i] = left(i);
    rights[i] = right(i);
  }
  const bool wide = HasAvx2();
  for (int32_t j = 0; j < rows; ++j) {
    const float vertical = static_cast<float>((j - cy) * (j - cy));
    if (wide) RowSharesAvx2(shading, lefts, rights, vertical, shares, columns);
    else RowShares(shading, lefts, rights, vertical, shares, columns);
    const Pixel* in = input.Row(j);
    Pixel* out = output.Row(j);
    int32_t i = 0;
    for (; i + 4 <= columns; i += 4) ShadeFour(in + i, shares + i, out + i);
    for (; i < columns; ++i) out[i] = shadePixel(in[i], shares[i]);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
