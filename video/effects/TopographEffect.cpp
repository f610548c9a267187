/*
 * Draws the picture as rows of dark lines on a light sheet and mixes that drawing with the
 * picture. RenderFrame builds the drawing in the output image itself: for each horizontal band,
 * ColumnLumas averages the input's brightness per column, and DrawSpan sets one short vertical
 * stroke per column, shifted by that brightness. The mix then overwrites the drawing in place, so
 * all lines must be finished before it starts. Images of equal size take a path of four pixels at
 * a time; other sizes go through a clamped per-pixel loop.
 */
#include "video/effects/TopographEffect.h"

#include <algorithm>
#include <new>

#include "video/effects/FourPixels.h"
#include "video/effects/RowLanes.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
// Line thickness, spacing and shift all grow with the output height; at 480 rows the scale is 1.
constexpr float kScalePerRow = 0.0020833333333333333f;  // 1/480
constexpr tqv::Pixel kSheet = 0xFFF8F8F8u;
constexpr tqv::Pixel kInk = 0xFF0F0F0Fu;
constexpr float kSpacingRows = 15.0f;
constexpr float kGainRows = 16.0f * 0.0078125f;
constexpr float kMidLuma = 128.0f;
constexpr int32_t kRowsBeforePairing = 400;  // taller outputs average row pairs
constexpr int kMixOne = 256;

constexpr tqv::NumberParameter kParameters[] = {
    {TopographEffect::kLineSpacing, u"TQVTopograph Line Spacing", 50},
    {TopographEffect::kAmplitude, u"TQVTopograph Amplitude", 50},
    {TopographEffect::kOpacity, u"TQVTopograph Opacity", 50},
};

const tqv::EffectInfo kInfo = {
    u"Topograph",
    u"Tellimar Studio Pack 1",
    MakeGuid("{3B0FB3FC-5C55-4629-B3C9-9F034A4A4FA8}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) TopographEffect; },
};

// The weights add up to 256, so white stays 255.
int Luma(tqv::Pixel p) { return (77 * tqv::Red(p) + 150 * tqv::Green(p) + 29 * tqv::Blue(p)) / 256; }

// ColumnLuma of every column at once: the mean luma of rows t .. t + l, the partial first
// and last rows weighted by their share. Sums row by row so the picture is read in order;
// each column adds its rows in the same order as a column walk would.
void ColumnLumas(const tqv::ImageBuffer& image, int32_t width, float t, float l, float* sums) {
  const float e = t + l;
  const int32_t i0 = TruncateToInt(t);
  const int32_t i1 = TruncateToInt(e);
  std::fill_n(sums, width, 0.0f);
  float total = 0.0f;
  for (int32_t i = i0; i <= i1; ++i) {
    // For t = 2.5 and l = 3, rows 2 to 5 weigh 0.5, 1, 1 and 0.5, a total of 3. When the band ends
    // on a whole row, the last weight is 0.
    const float weight = i == i0 ? 1.0f - (t - static_cast<float>(i0)) : i == i1 ? e - static_cast<float>(i1) : 1.0f;
    total += weight;
    // A band that ends at the picture's lower edge still visits the row after it, and an output
    // taller than the input goes further; both read the last row instead.
    const int32_t row = std::clamp(i, 0, image.Height() - 1);
    const auto* pixels = reinterpret_cast<const uint8_t*>(image.Row(row));
    const int32_t last = image.Width() - 1;
    int32_t x = 0;
    // Four columns at a time inside the picture: the same whole-number luma, the same
    // float product and sum.
    const __m128 w = _mm_set1_ps(weight);
    // The bound stops the four-pixel loads at the input's last column; the loop below repeats that
    // column for a wider output.
    for (; x + 4 <= std::min(width, last + 1); x += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + int64_t{x} * 4));
      _mm_storeu_ps(sums + x, _mm_add_ps(_mm_loadu_ps(sums + x), _mm_mul_ps(w, _mm_cvtepi32_ps(lanes::FourLumas(four)))));
    }
    for (; x < width; ++x)
      sums[x] += weight * static_cast<float>(Luma(tqv::LoadPixel(pixels + int64_t{std::min(x, last)} * 4)));
  }
  for (int32_t x = 0; x < width; ++x) sums[x] = total != 0.0f ? sums[x] / total : 0.0f;
}

// Per channel (picture x m + drawing x n) / 256, truncated; the picture's alpha.
tqv::Pixel MixPixel(tqv::Pixel picture, tqv::Pixel drawing, int m, int n) {
  auto mix = [m, n](int a, int b) { return (a * m + b * n) / kMixOne; };
  return tqv::MakePixel(mix(tqv::Red(picture), tqv::Red(drawing)), mix(tqv::Green(picture), tqv::Green(drawing)),
                        mix(tqv::Blue(picture), tqv::Blue(drawing)), tqv::Alpha(picture));
}

}  // namespace

void DrawSpan(int32_t x, float y, float length, tqv::Pixel colour, tqv::ImageBuffer& image) {
  const float e = y + length;
  const int32_t top = TruncateToInt(y);
  const int32_t bottom = TruncateToInt(e);
  // Each end row is blended by the share of it the span covers. For y = 10.25 and length 1.5 the
  // span ends at 11.75, so rows 10 and 11 each get alpha 0.75 x 255 = 191, truncated.
  tqv::BlendPixel(x, top, tqv::WithAlpha(colour, TruncateToInt((1.0f - (y - static_cast<float>(top))) * 255.0f)), image);
  tqv::BlendPixel(x, bottom, tqv::WithAlpha(colour, TruncateToInt((e - static_cast<float>(bottom)) * 255.0f)), image);
  // The rows strictly between the two ends are drawn opaque, clipped to the image.
  const int32_t from = std::max(top + 1, 0);
  const int32_t to = std::min(bottom, image.Height());
  for (int32_t row = from; row < to; ++row) tqv::BlendPixel(x, row, colour | 0xFF000000u, image);
}

TopographEffect::TopographEffect() : EffectBase(kInfo) {}

Status TopographEffect::RenderFrame(const Frame& frame) {
  const auto spacing = static_cast<float>(ReadParameter(frame.context, kLineSpacing) * kPercent);
  const auto amplitude = static_cast<float>(ReadParameter(frame.context, kAmplitude) * kPercent);
  const double opacity = ReadParameter(frame.context, kOpacity) * kPercent;

  tqv::ImageBuffer& output = OutputImage();
  const tqv::ImageBuffer& input = InputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  // One float per output column, refilled for every band. It is taken before the output is
  // touched, so a failure can still pass the input through.
  auto* lumas = AllocWork<float>(width);
  if (lumas == nullptr) return PassInputThrough();

  const float scale = static_cast<float>(height) * kScalePerRow;
  tqv::ImageOps::Instance().Fill(output, kSheet);
  // The added 1 keeps the band at least one row high at zero spacing; without it the loop over t
  // would not advance. At 480 rows and spacing 0.5 a band is 0.5 x 15 + 1 = 8.5 rows.
  const float l = spacing * scale * kSpacingRows + 1.0f;
  const float gain = amplitude * scale * kGainRows;
  // Only bands that fit whole are drawn, so a remainder at the bottom stays blank sheet. An output
  // shorter than one band gets no lines.
  const float limit = static_cast<float>(height) - l;
  if (limit >= 0.0f) {
    for (float t = 0.0f; t <= limit; t += l) {
      const float centre = t + l * 0.5f;
      ColumnLumas(input, width, t, l, lumas);
      // At 480 rows and amplitude 0.5 the gain is 0.0625: a white column lifts its stroke by 127 x
      // 0.0625, about 7.9 rows, and a black one lowers it by 8. Mid luma leaves it at the band's
      // centre.
      for (int32_t x = 0; x < width; ++x) DrawSpan(x, centre - (lumas[x] - kMidLuma) * gain, scale, kInk, output);
    }
  }
  const bool pairing = height > kRowsBeforePairing;
  // Opacity is the picture's share, not the drawing's: at 1, m is 256 and n is 0, and only the
  // picture shows. Taking n as the remainder keeps the sum at 256, so the mix does not change
  // overall brightness.
  const int m = static_cast<int>(opacity * kMixOne);
  const int n = kMixOne - m;
  const bool sameSize = input.SameBounds(output);
  // Whole rows four pixels at a time where the mix fits 16-bit words; a row pair takes its
  // mean first, as the drawing's rows hold it before the mix.
  if (sameSize && m >= 0 && n >= 0) {
    const __m128i mm = _mm_set1_epi16(static_cast<int16_t>(m)), nn = _mm_set1_epi16(static_cast<int16_t>(n));
    // An odd last row has no partner and is mixed without averaging: of 481 rows, 480 are paired.
    const int32_t pairedRows = pairing ? height - height % 2 : 0;
    for (int32_t y = 0; y < height; y += y < pairedRows ? 2 : 1) {
      const bool pair = y < pairedRows;
      tqv::Pixel* upper = output.Row(y);
      tqv::Pixel* lower = pair ? output.Row(y + 1) : upper;
      const tqv::Pixel* pictureUpper = input.Row(y);
      const tqv::Pixel* pictureLower = pair ? input.Row(y + 1) : pictureUpper;
      int32_t x = 0;
      for (; x + 4 <= width; x += 4) {
        __m128i drawing = four::Load(upper + x);
        if (pair) drawing = lanes::FourMeans(drawing, four::Load(lower + x));
        four::Store(upper + x, lanes::FourMixes(four::Load(pictureUpper + x), drawing, mm, nn));
        if (pair) four::Store(lower + x, lanes::FourMixes(four::Load(pictureLower + x), drawing, mm, nn));
      }
      for (; x < width; ++x) {
        tqv::Pixel drawing = upper[x];
        // The mean must be taken before either row is stored, because both rows of the drawing are
        // overwritten by the mix.
        if (pair) drawing = tqv::MeanOfTwo(drawing, lower[x]);
        upper[x] = MixPixel(pictureUpper[x], drawing, m, n);
        if (pair) lower[x] = MixPixel(pictureLower[x], drawing, m, n);
      }
    }
    return kOk;
  }
  // Reached when the sizes differ or a mix weight is negative. Pairs are averaged over the whole
  // drawing first, since the loop after this replaces it with the mix.
  if (pairing) {
    for (int32_t y = 0; y + 1 < height; y += 2) {
      auto* upper = reinterpret_cast<uint8_t*>(output.Row(y));
      auto* lower = reinterpret_cast<uint8_t*>(output.Row(y + 1));
      for (int32_t x = 0; x < width; ++x) {
        const tqv::Pixel a = tqv::LoadPixel(upper + int64_t{x} * 4);
        const tqv::Pixel b = tqv::LoadPixel(lower + int64_t{x} * 4);
        const tqv::Pixel mean = tqv::MeanOfTwo(a, b);
        tqv::StorePixel(upper + int64_t{x} * 4, mean);
        tqv::StorePixel(lower + int64_t{x} * 4, mean);
      }
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(output.Row(y));
    const auto* pictureRow = reinterpret_cast<const uint8_t*>(input.Row(std::min(y, input.Bottom())));
    for (int32_t x = 0; x < width; ++x) {
      // With differing sizes the picture is read by output coordinates held inside the input, so
      // it is not rescaled.
      const tqv::Pixel picture =
          sameSize ? tqv::LoadPixel(pictureRow + int64_t{x} * 4) : tqv::FetchPixelClamped(input, x, y);
      tqv::StorePixel(row + int64_t{x} * 4, MixPixel(picture, tqv::LoadPixel(row + int64_t{x} * 4), m, n));
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
