// Spins: the average of two to six copies of the picture placed on a circle that turns
// with clip time. One division table per frame replaces the per-channel divisions; it
// lives in the render's own stack frame. Allocates nothing; one host thread at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/EffectBase.h"

namespace video::effects {
namespace {

class SpinsEffect final : public tqv::EffectBase {
 public:
  enum ParameterId { kSize = 0, kX = 1, kY = 2 };
  SpinsEffect();

 private:
  Status RenderFrame(const Frame& frame) override;
};

constexpr double kPercent = 0.01;
constexpr int kMaxTaps = 6;
constexpr double kTapsPerSize = 4.0;
constexpr double kFewestTaps = 2.0;
constexpr double kRadiusPerHeight = 0.1;
constexpr double kTurnsPerAnimationFrame = 0.05;
constexpr float kFullTurn = 6.2831855f;
constexpr float kPixelCentre = 0.5f;

constexpr tqv::NumberParameter kParameters[] = {
    {SpinsEffect::kSize, u"TQVSpins Size", 50},
    {SpinsEffect::kX, u"TQVSpins X", 50},
    {SpinsEffect::kY, u"TQVSpins Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Spins",
    u"Tellimar Studio Pack 2",
    MakeGuid("{F5DD3806-F0B5-434F-BEDD-0635D12EF6FE}"),
    kParameters,
    false,
    []() -> tqv::EffectBase* { return new (std::nothrow) SpinsEffect; },
};

// The copies of one frame: their number, their offsets and the division table.
struct SpinsTaps {
  int count;
  float offsetX[kMaxTaps], offsetY[kMaxTaps];
  uint8_t quotient[256 * kMaxTaps];
};

inline tqv::Pixel SpinsPixel(const tqv::ImageBuffer& input, const SpinsTaps& taps, int32_t i, int32_t j) {
  uint32_t blue = 0, green = 0, red = 0, alpha = 0;
  for (int k = 0; k < taps.count; ++k) {
    const tqv::Pixel p = SampleBilinear(input, static_cast<float>(j) + taps.offsetX[k],
                                        static_cast<float>(i) + taps.offsetY[k], i % 2);
    blue += p & 0xFF;
    green += (p >> 8) & 0xFF;
    red += (p >> 16) & 0xFF;
    alpha += p >> 24;
  }
  return (tqv::Pixel{taps.quotient[alpha]} << 24) | (tqv::Pixel{taps.quotient[red]} << 16) |
         (tqv::Pixel{taps.quotient[green]} << 8) | taps.quotient[blue];
}

void SpinsRow(const tqv::ImageBuffer& input, const SpinsTaps& taps, int32_t i, tqv::Pixel* out, int32_t width) {
  for (int32_t j = 0; j < width; ++j) out[j] = SpinsPixel(input, taps, i, j);
}

// The same row eight columns at a time. The channel sums (at most 6 x 255) share 16-bit
// halves of a word; v / n is (v x ceil(65536 / n)) >> 16, which equals the table's entry
// for every v below 256 x n and n from 2 to 6.
VIDEO_EFFECTS_AVX2 void SpinsRowAvx2(const tqv::ImageBuffer& input, const SpinsTaps& taps, int32_t i, tqv::Pixel* out,
                                     int32_t width) {
  const __m256i reciprocal = _mm256_set1_epi16(static_cast<int16_t>((65536 + taps.count - 1) / taps.count));
  const __m256i pair = _mm256_set1_epi32(0x00FF00FF);
  const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    const __m256 columns = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(j), steps));
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (int k = 0; k < taps.count; ++k) {
      const __m256i p = SampleBilinear8(input, _mm256_add_ps(columns, _mm256_set1_ps(taps.offsetX[k])),
                                        _mm256_set1_ps(static_cast<float>(i) + taps.offsetY[k]), i % 2);
      low = _mm256_add_epi32(low, _mm256_and_si256(p, pair));
      high = _mm256_add_epi32(high, _mm256_and_si256(_mm256_srli_epi32(p, 8), pair));
    }
    const __m256i p = _mm256_or_si256(_mm256_mulhi_epu16(low, reciprocal),
                                      _mm256_slli_epi32(_mm256_mulhi_epu16(high, reciprocal), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), p);
  }
  for (; j < width; ++j) out[j] = SpinsPixel(input, taps, i, j);
}

}  // namespace

SpinsEffect::SpinsEffect() : EffectBase(kInfo) {}

Status SpinsEffect::RenderFrame(const Frame& frame) {
  const double size = ReadParameter(frame.context, kSize) * kPercent;
  const double speed = ReadParameter(frame.context, kX) * kPercent;
  const double radiusShare = ReadParameter(frame.context, kY) * kPercent;
  tqv::ImageBuffer& output = OutputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const int count = std::clamp(TruncateToInt(size * kTapsPerSize + kFewestTaps), 2, kMaxTaps);
  const float radius = static_cast<float>(radiusShare * height * kRadiusPerHeight);

  // The animation clock, unquantised: the copies make 1.5 x X turns per second.
  const double seconds = frame.timing != nullptr ? Seconds(frame.timing->GetFrameRate()) : 0.0;
  const double turns = seconds * kAnimationFramesPerSecond * speed * kTurnsPerAnimationFrame;
  SpinsTaps taps;
  taps.count = count;
  for (int k = 0; k < count; ++k) {
    const double phase = std::isfinite(turns) ? turns : 0.0;
    const float angle = static_cast<float>((phase + static_cast<double>(k) / count) * kFullTurn);
    taps.offsetX[k] = std::sin(angle) * radius + kPixelCentre;
    taps.offsetY[k] = std::cos(angle) * radius + kPixelCentre;
  }
  for (int v = 0; v < 256 * count; ++v) taps.quotient[v] = static_cast<uint8_t>(v / count);

  const bool wide = HasAvx2();
  for (int32_t i = 0; i < height; ++i) {
    if (wide) {
      SpinsRowAvx2(InputImage(), taps, i, output.Row(i), width);
    } else {
      SpinsRow(InputImage(), taps, i, output.Row(i), width);
    }
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
