#include "video/effects/FlameEffect.h"

#include <algorithm>
#include <new>

#include "video/effects/FlameHeat.h"
#include "video/effects/FourPixels.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
constexpr int32_t kLayers = 4;
constexpr double kSwayPerLayer = 0.1;
constexpr double kSwayPerSpeed = 0.5;
constexpr float kCooling = 20.0f;
constexpr float kNoHeight = 0.001f;
constexpr float kSmallestPeak = 0.000001f;
constexpr float kRedRise = 6.0f;  // red reaches full at a sixth of the peak heat
constexpr float kGreenRise = 2.0f;

constexpr tqv::NumberParameter kParameters[] = {
    {FlameEffect::kSpeed, u"TQVFlame Speed", 50},
    {FlameEffect::kHeight, u"TQVFlame Height", 50},
};

const tqv::EffectInfo kInfo = {
    u"Flame",
    u"Tellimar Studio Pack 2",
    MakeGuid("{34073E3E-0AA4-47A8-906D-1CE3DBA80B4B}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) FlameEffect; },
};

// Each channel moves toward 255 by the heat's share of the peak: red fastest, blue slowest.
// `source` is the picture to colour: the output itself, or the input when the two have
// the same bounds (the output then takes every pixel, coloured or not). Every pixel keeps
// the alpha byte of its source pixel.
void Colorize(const FlameHeat& heat, float largest, const tqv::ImageBuffer& source, tqv::ImageBuffer& output) {
  const float peak = std::max(largest, kSmallestPeak);
  for (int32_t y = 0; y < output.Height(); ++y) {
    const float* heatRow = heat.Row(y) + FlameHeat::kMargin;
    const auto* from = reinterpret_cast<const uint8_t*>(source.Row(y));
    auto* row = reinterpret_cast<uint8_t*>(output.Row(y));
    int32_t x = 0;
    // Four pixels at a time in the same single-precision steps; pixels without heat keep
    // every byte.
    const __m128 one = _mm_set1_ps(1.0f), full = _mm_set1_ps(255.0f), top = _mm_set1_ps(peak);
    for (; x + 4 <= output.Width(); x += 4) {
      const __m128 v = _mm_loadu_ps(heatRow + x);
      const __m128 hot = _mm_cmpgt_ps(v, _mm_setzero_ps());
      auto* pixels = reinterpret_cast<tqv::Pixel*>(row) + x;
      const __m128i p = four::Load(reinterpret_cast<const tqv::Pixel*>(from) + x);
      if (_mm_movemask_ps(hot) == 0) {
        if (from != row) four::Store(pixels, p);
        continue;
      }
      const __m128 u = _mm_min_ps(_mm_div_ps(v, top), one);
      auto toward = [&](int shift, __m128 k) {
        return _mm_cvttps_epi32(
            _mm_add_ps(_mm_mul_ps(four::ChannelAsFloat(p, shift), _mm_sub_ps(one, k)), _mm_mul_ps(full, k)));
      };
      const __m128i lit = four::MakeOpaque(toward(16, _mm_min_ps(_mm_mul_ps(_mm_set1_ps(kRedRise), u), one)),
                                           toward(8, _mm_min_ps(_mm_mul_ps(_mm_set1_ps(kGreenRise), u), one)),
                                           toward(0, u));
      const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(tqv::kOpaque));
      four::Store(pixels, four::Select(_mm_andnot_si128(alpha, _mm_castps_si128(hot)), lit, p));
    }
    for (; x < output.Width(); ++x) {
      const float v = heatRow[x];
      const tqv::Pixel p = tqv::LoadPixel(from + int64_t{x} * 4);
      if (!(v > 0.0f)) {
        tqv::StorePixel(row + int64_t{x} * 4, p);
        continue;
      }
      const float u = std::min(1.0f, v / peak);
      auto toward = [](int channel, float k) {
        return static_cast<int>(static_cast<float>(channel) * (1.0f - k) + 255.0f * k);
      };
      tqv::StorePixel(row + int64_t{x} * 4,
                      tqv::MakePixel(toward(tqv::Red(p), std::min(1.0f, kRedRise * u)),
                                     toward(tqv::Green(p), std::min(1.0f, kGreenRise * u)), toward(tqv::Blue(p), u),
                                     tqv::Alpha(p)));
    }
  }
}

}  // namespace

FlameEffect::FlameEffect() : EffectBase(kInfo) {}

Status FlameEffect::RenderFrame(const Frame& frame) {
  const double speed = ReadParameter(frame.context, kSpeed) * kPercent;
  const auto height = static_cast<float>(ReadParameter(frame.context, kHeight) * kPercent);
  const int32_t counter = ClockFrameCounter(ClockRecord(frame.timing));

  tqv::ImageBuffer& output = OutputImage();
  // The picture is copied as it is coloured when the sizes agree; otherwise the output
  // keeps the picture it holds (the copy between different bounds does nothing).
  const bool copyAsColoured = output.SameBounds(InputImage());
  if (!copyAsColoured) tqv::ImageOps::Instance().Copy(output, InputImage());
  const int32_t heatWidth = output.Width() + 2 * FlameHeat::kMargin;
  const int32_t heatHeight = output.Height();
  FlameHeat::Storage storage{AllocWork<float>(FlameHeat::kSineSize), AllocWork<float>(FlameHeat::kRandomSize),
                             AllocWork<float>(heatWidth), AllocWork<float>(int64_t{heatWidth} * heatHeight),
                             AllocWork<float>(FlameHeat::RampStorage(heatWidth))};
  if (!storage.sine || !storage.random || !storage.line || !storage.heat || !storage.ramps) return PassInputThrough();

  FlameHeat heat(storage, heatWidth, heatHeight);
  heat.Clear();
  for (int32_t layer = 0; layer < kLayers; ++layer) {
    heat.Reset(layer);
    heat.AddTongues(counter, kSwayPerLayer * layer + kSwayPerSpeed * speed);
  }
  const float largest = heat.CoolAndBlur(kCooling / (static_cast<float>(heatHeight) * height + kNoHeight));
  Colorize(heat, largest, copyAsColoured ? InputImage() : output, output);
  if (copyAsColoured) OutputKeepsInputAlpha();
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
