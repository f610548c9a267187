#include "video/effects/TopographEffect.h"

#include <algorithm>
#include <new>

#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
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
    const float weight = i == i0 ? 1.0f - (t - static_cast<float>(i0)) : i == i1 ? e - static_cast<float>(i1) : 1.0f;
    total += weight;
    const int32_t row = std::clamp(i, 0, image.Height() - 1);
    const auto* pixels = reinterpret_cast<const uint8_t*>(image.Row(row));
    const int32_t last = image.Width() - 1;
    for (int32_t x = 0; x < width; ++x)
      sums[x] += weight * static_cast<float>(Luma(tqv::LoadPixel(pixels + int64_t{std::min(x, last)} * 4)));
  }
  for (int32_t x = 0; x < width; ++x) sums[x] = total != 0.0f ? sums[x] / total : 0.0f;
}

}  // namespace

void DrawSpan(int32_t x, float y, float length, tqv::Pixel colour, tqv::ImageBuffer& image) {
  const float e = y + length;
  const int32_t top = TruncateToInt(y);
  const int32_t bottom = TruncateToInt(e);
  tqv::BlendPixel(x, top, tqv::WithAlpha(colour, TruncateToInt((1.0f - (y - static_cast<float>(top))) * 255.0f)), image);
  tqv::BlendPixel(x, bottom, tqv::WithAlpha(colour, TruncateToInt((e - static_cast<float>(bottom)) * 255.0f)), image);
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
  auto* lumas = AllocWork<float>(width);
  if (lumas == nullptr) return PassInputThrough();

  const float scale = static_cast<float>(height) * kScalePerRow;
  tqv::ImageOps::Instance().Fill(output, kSheet);
  const float l = spacing * scale * kSpacingRows + 1.0f;
  const float gain = amplitude * scale * kGainRows;
  const float limit = static_cast<float>(height) - l;
  if (limit >= 0.0f) {
    for (float t = 0.0f; t <= limit; t += l) {
      const float centre = t + l * 0.5f;
      ColumnLumas(input, width, t, l, lumas);
      for (int32_t x = 0; x < width; ++x) DrawSpan(x, centre - (lumas[x] - kMidLuma) * gain, scale, kInk, output);
    }
  }
  if (height > kRowsBeforePairing) {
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
  const int m = static_cast<int>(opacity * kMixOne);
  const int n = kMixOne - m;
  const bool sameSize = input.SameBounds(output);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(output.Row(y));
    const auto* pictureRow = reinterpret_cast<const uint8_t*>(input.Row(std::min(y, input.Bottom())));
    for (int32_t x = 0; x < width; ++x) {
      const tqv::Pixel picture =
          sameSize ? tqv::LoadPixel(pictureRow + int64_t{x} * 4) : tqv::FetchPixelClamped(input, x, y);
      const tqv::Pixel drawing = tqv::LoadPixel(row + int64_t{x} * 4);
      auto mix = [m, n](int a, int b) { return (a * m + b * n) / kMixOne; };
      tqv::StorePixel(row + int64_t{x} * 4,
                      tqv::MakePixel(mix(tqv::Red(picture), tqv::Red(drawing)), mix(tqv::Green(picture), tqv::Green(drawing)),
                                     mix(tqv::Blue(picture), tqv::Blue(drawing)), tqv::Alpha(picture)));
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
