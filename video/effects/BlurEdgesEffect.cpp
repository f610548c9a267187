/*
 * Keeps an ellipse of the picture sharp and blends what lies outside it into a blurred copy, more
 * strongly with distance. RenderFrame reads size and centre, puts the sharp picture into both a
 * scratch image and the output, and then treats the two interlaced fields in turn. For each field
 * the scratch image is rebuilt from that field's rows and blurred, and the result is mixed into
 * the same rows of the output. Both passes share the one scratch image, so their order matters.
 */
#include "video/effects/BlurEdgesEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "video/effects/FourPixels.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/BoxBlur.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
// The default Size of 50 gives a diameter of 0.83 of the height.
constexpr double kDiameterPerSize = 0.0166;  // Size is read unscaled
constexpr int32_t kBlurRadius = 3;
// At a width of 1800 the ramp from sharp to fully blurred is 100 pixels long.
constexpr float kRampWidths = 18.0f;         // full blur W / 18 pixels beyond the circle

constexpr tqv::NumberParameter kParameters[] = {
    {BlurEdgesEffect::kSize, u"TQVBlurEdges Size", 50},
    {BlurEdgesEffect::kX, u"TQVBlurEdges X", 50},
    {BlurEdgesEffect::kY, u"TQVBlurEdges Y", 50},
};

// The factory returns null when the allocation fails instead of throwing, so its caller has to
// check.
const tqv::EffectInfo kInfo = {
    u"BlurEdges",
    u"Tellimar Studio Pack 2",
    MakeGuid("{27F033D9-EC53-4A03-8447-57E786B86C0F}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) BlurEdgesEffect; },
};

// Rows s + 1, s + 3, ... (with a row below them) become the mean of their neighbours,
// leaving rows of field s alone.
void InterpolateRows(tqv::ImageBuffer& image, int32_t s) {
  // Rows are read from one field and written to the other, so working in place is sound. With six
  // rows, s = 0 fills rows 1 and 3 and leaves 5; s = 1 fills 2 and 4 and leaves 0, which has no
  // row above.
  for (int32_t j = s + 1; j < image.Height() - 1; j += 2) {
    const auto* above = reinterpret_cast<const uint8_t*>(image.Row(j - 1));
    const auto* below = reinterpret_cast<const uint8_t*>(image.Row(j + 1));
    auto* row = reinterpret_cast<uint8_t*>(image.Row(j));
    for (int32_t x = 0; x < image.Width(); ++x) {
      const int64_t at = int64_t{x} * 4;
      tqv::StorePixel(row + at, tqv::MeanOfTwo(tqv::LoadPixel(above + at), tqv::LoadPixel(below + at)));
    }
  }
}

// Position and size are shares, so they fit a picture of any size. The aspect scales horizontal
// distances.
struct Circle {
  float x, y;      // centre as shares of the width and height
  float diameter;  // share of the height
  double aspect;
};

// Rows s, s + 2, ... of the output: pixels beyond the circle move toward the blurred
// picture, fully W / 18 pixels beyond it.
void BlendBeyondEllipse(const tqv::ImageBuffer& blurred, const Circle& circle, tqv::ImageBuffer& output, int32_t s) {
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const int32_t cx = TruncateToInt(static_cast<float>(width) * circle.x);
  const int32_t cy = TruncateToInt(static_cast<float>(height) * circle.y);
  // The radius in pixels: a height of 1000 and a diameter of 0.83 give 415.
  const float h = static_cast<float>(height) * circle.diameter * 0.5f;
  const float k = kRampWidths / static_cast<float>(width);
  // Horizontal distances are multiplied by the aspect, so the ellipse reaches h / aspect to each
  // side and h up and down.
  const double aspect2 = circle.aspect * circle.aspect;
  const bool sameSize = blurred.SameBounds(output);
  for (int32_t y = s; y < height; y += 2) {
    const double g = static_cast<double>(cy) - y;
    auto* row = reinterpret_cast<uint8_t*>(output.Row(y));
    const auto* softRow = reinterpret_cast<const uint8_t*>(blurred.Row(std::min(y, blurred.Bottom())));
    int32_t x = 0;
    if (sameSize) {
      // Four pixels at a time in the one-pixel code's steps; pixels inside keep every byte.
      const __m128d centre = _mm_set1_pd(cx), squeeze = _mm_set1_pd(aspect2), g2 = _mm_set1_pd(g * g);
      // Distances are computed in double and then narrowed to float, as in the loop for single
      // pixels, so both paths place the edge alike.
      auto distanceTwo = [&](int32_t i) {
        const __m128d across = _mm_sub_pd(centre, _mm_setr_pd(i, i + 1));
        return _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(squeeze, across), across), g2)));
      };
      auto* pixels = reinterpret_cast<tqv::Pixel*>(row);
      const auto* softPixels = reinterpret_cast<const tqv::Pixel*>(softRow);
      // Up to three pixels at the end of the row are left to the loop below, which takes the whole
      // row when the bounds differ.
      for (; x + 4 <= width; x += 4) {
        const __m128 d = _mm_movelh_ps(distanceTwo(x), distanceTwo(x + 2));
        const __m128 inside = _mm_cmplt_ps(d, _mm_set1_ps(h));
        if (_mm_movemask_ps(inside) == 0xF) continue;
        const __m128 t =
            _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_sub_ps(d, _mm_set1_ps(h)), _mm_set1_ps(k)), _mm_setzero_ps()),
                       _mm_set1_ps(1.0f));
        const __m128i sharp = four::Load(pixels + x);
        const __m128i mixed = four::Mix(sharp, four::Load(softPixels + x), _mm_sub_ps(_mm_set1_ps(1.0f), t), t);
        // In a group that straddles the edge, the pixels inside get their original bytes back,
        // alpha included.
        four::Store(pixels + x, four::Select(_mm_castps_si128(inside), sharp, mixed));
      }
    }
    for (; x < width; ++x) {
      const double across = static_cast<double>(cx) - x;
      const auto d = static_cast<float>(std::sqrt(aspect2 * across * across + g * g));
      // A pixel exactly on the edge is not skipped: t is 0 and its colour stays, but its alpha
      // becomes 255.
      if (d < h) continue;
      // With a width of 1800, k is 0.01, so a pixel 50 beyond the edge gets t = 0.5.
      const float t = std::clamp((d - h) * k, 0.0f, 1.0f);
      const tqv::Pixel sharp = tqv::LoadPixel(row + int64_t{x} * 4);
      const tqv::Pixel soft = sameSize ? tqv::LoadPixel(softRow + int64_t{x} * 4) : tqv::FetchPixelClamped(blurred, x, y);
      auto mix = [t](int a, int b) {
        return static_cast<int>((1.0f - t) * static_cast<float>(a) + t * static_cast<float>(b));
      };
      tqv::StorePixel(row + int64_t{x} * 4, tqv::MakePixel(mix(tqv::Red(sharp), tqv::Red(soft)),
                                                           mix(tqv::Green(sharp), tqv::Green(soft)),
                                                           mix(tqv::Blue(sharp), tqv::Blue(soft)), 255));
    }
  }
}

// The other field's rows are replaced before the blur, which would otherwise smear two moments in
// time into each other.
void BlurField(tqv::ImageBuffer& scratch, int32_t s) {
  InterpolateRows(scratch, s);
  tqv::BoxBlurRows(scratch, kBlurRadius);
  tqv::BoxBlurColumns(scratch, kBlurRadius);
}

}  // namespace

BlurEdgesEffect::BlurEdgesEffect() : EffectBase(kInfo) {}

Status BlurEdgesEffect::RenderFrame(const Frame& frame) {
  Circle circle;
  circle.diameter = static_cast<float>(ReadParameter(frame.context, kSize) * kDiameterPerSize);
  circle.x = static_cast<float>(ReadParameter(frame.context, kX) * kPercent);
  circle.y = static_cast<float>(ReadParameter(frame.context, kY) * kPercent);
  circle.aspect = PixelAspect(frame.timing);

  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer scratch(WorkAllocator());
  // Without the scratch image the input is passed through, before anything has been written to the
  // output.
  if (scratch.AllocImage(input.Width(), input.Height()) == nullptr) return PassInputThrough();
  const tqv::ImageOps& ops = tqv::ImageOps::Instance();
  ops.ResampleBilinear(scratch, input);
  tqv::ImageBuffer& output = OutputImage();
  // The output starts as the complete sharp picture, which is why the blend can simply skip pixels
  // inside the ellipse.
  ops.Copy(output, scratch);

  BlurField(scratch, 0);
  BlendBeyondEllipse(scratch, circle, output, 0);
  // Here the scratch image holds field 0's blur, while the output's odd rows are still sharp,
  // because the first blend wrote the even rows alone.
  tqv::CopyFieldRows(output, scratch, 1);
  BlurField(scratch, 1);
  BlendBeyondEllipse(scratch, circle, output, 1);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
