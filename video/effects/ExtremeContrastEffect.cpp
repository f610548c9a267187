// Extreme Contrast: equalises the brightness histogram of the frame while keeping each
// pixel's colour; pixels at or below the black limit are left out of the histogram. The
// histogram and its table live in the work block; one host thread at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "video/effects/FourPixels.h"
#include "video/effects/SampleBilinear.h"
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
constexpr int32_t kPartialCounts = 4;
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

// Four pixels through EqualizePixel's steps, each lane in the same single-precision
// operations in the same order, so every byte equals the scalar result.
void EqualizeFour(const Pixel* in, Pixel* out, const uint32_t* table, float blend) {
  const __m128i c = four::Load(in);
  const __m128i red0 = four::Channel(c, 16), green0 = four::Channel(c, 8), blue0 = four::Channel(c, 0);
  const __m128 target = _mm_mul_ps(_mm_setr_ps(static_cast<float>(table[Brightness(in[0])]),
                                               static_cast<float>(table[Brightness(in[1])]),
                                               static_cast<float>(table[Brightness(in[2])]),
                                               static_cast<float>(table[Brightness(in[3])])),
                                   _mm_set1_ps(kTableToUnit));
  const __m128 redIn = _mm_cvtepi32_ps(red0), greenIn = _mm_cvtepi32_ps(green0), blueIn = _mm_cvtepi32_ps(blue0);
  __m128 red = redIn, green = greenIn, blue = blueIn;
  __m128 active = _mm_castsi128_ps(_mm_set1_epi32(-1));
  const __m128 ceiling = _mm_set1_ps(255.0f);
  for (int pass = 0; pass < kGainPasses; ++pass) {
    active = _mm_and_ps(active, _mm_cmpgt_ps(_mm_add_ps(_mm_add_ps(red, green), blue), _mm_set1_ps(3.0f)));
    if (_mm_movemask_ps(active) == 0) break;
    const __m128 luma = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(29.0f), blue),
                                                         _mm_mul_ps(_mm_set1_ps(150.0f), green)),
                                              _mm_mul_ps(_mm_set1_ps(77.0f), red)),
                                   _mm_set1_ps(kLumaToUnit));
    const __m128 gain = _mm_div_ps(target, luma);
    auto scale = [&](__m128 v) {
      const __m128 scaled = _mm_min_ps(_mm_mul_ps(v, gain), ceiling);
      return _mm_or_ps(_mm_and_ps(active, scaled), _mm_andnot_ps(active, v));
    };
    red = scale(red);
    green = scale(green);
    blue = scale(blue);
  }
  const __m128 keep = _mm_set1_ps(blend), adjust = _mm_set1_ps(1.0f - blend);
  auto mix = [&](__m128 unadjusted, __m128 adjusted) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(keep, unadjusted), _mm_mul_ps(adjust, adjusted)));
  };
  const __m128i result = four::MakeOpaque(mix(redIn, red), mix(greenIn, green), mix(blueIn, blue));
  // A black pixel stays black.
  const __m128i black = _mm_cmpeq_epi32(_mm_add_epi32(_mm_add_epi32(red0, green0), blue0), _mm_setzero_si128());
  four::Store(out, four::Select(black, _mm_set1_epi32(static_cast<int32_t>(tqv::kOpaque)), result));
}

// The same steps eight pixels at a time (AVX2); the table is read by a gather.
VIDEO_EFFECTS_AVX2 void EqualizeEight(const Pixel* in, Pixel* out, const uint32_t* table, float blend) {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256i red0 = _mm256_and_si256(_mm256_srli_epi32(c, 16), low8);
  const __m256i green0 = _mm256_and_si256(_mm256_srli_epi32(c, 8), low8);
  const __m256i blue0 = _mm256_and_si256(c, low8);
  const __m256i brightness = _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi16(red0, _mm256_set1_epi32(77)),
                                        _mm256_mullo_epi16(green0, _mm256_set1_epi32(150))),
                       _mm256_mullo_epi16(blue0, _mm256_set1_epi32(29))),
      4);
  const __m256 target =
      _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), brightness, 4)),
                    _mm256_set1_ps(kTableToUnit));
  const __m256 redIn = _mm256_cvtepi32_ps(red0), greenIn = _mm256_cvtepi32_ps(green0),
               blueIn = _mm256_cvtepi32_ps(blue0);
  __m256 red = redIn, green = greenIn, blue = blueIn;
  __m256 active = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  const __m256 ceiling = _mm256_set1_ps(255.0f);
  for (int pass = 0; pass < kGainPasses; ++pass) {
    active = _mm256_and_ps(active,
                           _mm256_cmp_ps(_mm256_add_ps(_mm256_add_ps(red, green), blue), _mm256_set1_ps(3.0f), _CMP_GT_OQ));
    if (_mm256_movemask_ps(active) == 0) break;
    const __m256 luma = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(29.0f), blue),
                                                                  _mm256_mul_ps(_mm256_set1_ps(150.0f), green)),
                                                    _mm256_mul_ps(_mm256_set1_ps(77.0f), red)),
                                      _mm256_set1_ps(kLumaToUnit));
    const __m256 gain = _mm256_div_ps(target, luma);
    auto scale = [&](__m256 v) VIDEO_EFFECTS_AVX2 {
      return _mm256_blendv_ps(v, _mm256_min_ps(_mm256_mul_ps(v, gain), ceiling), active);
    };
    red = scale(red);
    green = scale(green);
    blue = scale(blue);
  }
  const __m256 keep = _mm256_set1_ps(blend), adjust = _mm256_set1_ps(1.0f - blend);
  auto mix = [&](__m256 unadjusted, __m256 adjusted) VIDEO_EFFECTS_AVX2 {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(keep, unadjusted), _mm256_mul_ps(adjust, adjusted)));
  };
  auto level = [&](__m256i v) VIDEO_EFFECTS_AVX2 { return _mm256_and_si256(v, low8); };
  const __m256i result = _mm256_or_si256(
      _mm256_or_si256(_mm256_set1_epi32(static_cast<int32_t>(tqv::kOpaque)),
                      _mm256_slli_epi32(level(mix(redIn, red)), 16)),
      _mm256_or_si256(_mm256_slli_epi32(level(mix(greenIn, green)), 8), level(mix(blueIn, blue))));
  // A black pixel stays black.
  const __m256i black =
      _mm256_cmpeq_epi32(_mm256_add_epi32(_mm256_add_epi32(red0, green0), blue0), _mm256_setzero_si256());
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_blendv_epi8(result, _mm256_set1_epi32(static_cast<int32_t>(tqv::kOpaque)), black));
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

  // kPartialCounts histograms side by side, so that runs of equal brightness do not wait
  // on one counter; the first ends as their sum.
  uint32_t* counts = AllocWork<uint32_t>(kPartialCounts * kBins);
  uint32_t* table = AllocWork<uint32_t>(kBins);
  if (counts == nullptr || table == nullptr) return PassInputThrough();
  std::memset(counts, 0, kPartialCounts * kBins * sizeof(uint32_t));
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  // The output is never larger than the input.
  for (int32_t j = 0; j < height; ++j) {
    const Pixel* in = input.Row(j);
    int32_t i = 0;
    for (; i + kPartialCounts <= width; i += kPartialCounts)
      for (int32_t k = 0; k < kPartialCounts; ++k) ++counts[k * kBins + Brightness(in[i + k])];
    for (; i < width; ++i) ++counts[Brightness(in[i])];
  }
  for (int32_t k = 1; k < kPartialCounts; ++k)
    for (int32_t b = 0; b < kBins; ++b) counts[b] += counts[k * kBins + b];
  // Pixels at or below the black limit are not counted.
  std::fill_n(counts, std::min<uint32_t>(black + 1, kBins), 0u);
  // Cumulative counts, each scaled to 0..255 of the total counted.
  uint64_t total = 0;
  for (int32_t i = 0; i < kBins; ++i) total += counts[i];
  uint64_t running = 0;
  for (int32_t i = 0; i < kBins; ++i) {
    running += counts[i];
    table[i] = total == 0 ? 0 : static_cast<uint32_t>(running * 255 / total);
  }

  const bool wide = HasAvx2();
  for (int32_t j = 0; j < height; ++j) {
    const Pixel* in = input.Row(std::min(j, input.Bottom()));
    Pixel* out = output.Row(j);
    // The output is never wider than the input.
    int32_t i = 0;
    if (wide)
      for (; i + 8 <= width; i += 8) EqualizeEight(in + i, out + i, table, blend);
    for (; i + 4 <= width; i += 4) EqualizeFour(in + i, out + i, table, blend);
    for (; i < width; ++i) out[i] = EqualizePixel(in[i], table, blend);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
