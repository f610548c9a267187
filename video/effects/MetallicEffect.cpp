// Metallic (deliverable QuarlithMetal): each pixel's brightness drives a sine wave that
// gives a metallic sheen in a chosen colour, added to a dimmed copy of the picture. Each
// time a pixel's sheen exceeds the largest seen so far in the process, a line goes to the
// debug output.
//
// The sheen depends only on the sum of a pixel's three channels, so each frame first
// tabulates it for the 766 possible sums (and the dimmed picture for the 256 byte values)
// with the same arithmetic a pixel would use; with AVX2, four-pixel steps of 32-bit frames
// do the same double sums and truncations four lanes at a time. Nothing is allocated. One host thread at a
// time per object; the largest sheen is shared by every object of the library and kept
// race-free.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/win32/DebugOutput.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/art/ArtEffect.h"

namespace video::art {
namespace {

enum Id : int32_t { kRed = 1, kGreen, kBlue, kShine, kComplexity, kOffset, kMetal, kPicture };

constexpr ParameterSpec kParameters[] = {
    IntegerSpec(kRed, u"Red", 205, 1, 0, 255),
    IntegerSpec(kGreen, u"Green", 127, 1, 0, 255),
    IntegerSpec(kBlue, u"Blue", 50, 1, 0, 255),
    NumberSpec(kShine, u"Shine", 66, 1, 0, 100),
    NumberSpec(kComplexity, u"Complexity", 32, 1, 0, 100),
    NumberSpec(kOffset, u"Offset", 32, 1, 0, 100),
    NumberSpec(kMetal, u"Metal", 50, 1, 0, 100),
    NumberSpec(kPicture, u"Picture", 50, 1, 0, 100),
};

constexpr int kSums = 3 * 255 + 1;
constexpr double kBrightnessUnit = 768.0;  // L = channel sum / 768: white stays below 1
constexpr double kColourUnit = 256.0;
constexpr double kTurn = 6.283;  // the wave's period in brightness-driven phase (not quite 2 pi)
constexpr double kWavesPerComplexity = 6.0;
constexpr double kLevelUnit = 256.0;

// The largest sheen any pixel has reached in this process (in this library).
std::atomic<double> gMaxLevel{0.0};

class MetallicEffect final : public ArtEffect {
 public:
  MetallicEffect() : ArtEffect(Info(), kParameters) {}
  static const EffectInfo& Info();
  Status Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                IRenderHost*) override;
};

ArtEffect* Create() { return new (std::nothrow) MetallicEffect(); }

const EffectInfo& MetallicEffect::Info() {
  static const EffectInfo info{u"Metallic", MakeGuid("{D3653343-A440-4612-A035-3CE2C5746741}"), true, 2, Create};
  return info;
}

// Raises the process's largest sheen to `level` when it is larger, and then reports the
// pixel. Returns the largest sheen now known.
double RaiseMaxLevel(double level, double brightness, double shine) {
  double known = gMaxLevel.load(std::memory_order_relaxed);
  while (level > known) {
    if (gMaxLevel.compare_exchange_weak(known, level, std::memory_order_relaxed)) {
      if (platform::DebugOutputEnabled()) {
        char text[160];
        std::snprintf(text, sizeof text, "Level: %f, Shine: %f, Result: %f\n", brightness, shine, level);
        platform::DebugOutput(text);
      }
      return level;
    }
  }
  return known;
}

// What the four-lane rows need: the level table, the sheen colour, the picture share and
// the largest sheen seen so far (raised by the rule).
struct MetalRow {
  const double* level;
  const double* colour;
  double picture;
  const double* known;
};

// The pixels of one row of 32-bit frames in steps of four, as the rule would write them
// (alpha copied); a step where a pixel's level exceeds the largest sheen goes through the
// rule pixel by pixel. Returns the pixels done (a multiple of four).
template <typename Rule>
VIDEO_EFFECTS_AVX2 int32_t MetalFour(const MetalRow& row, const uint8_t* s, uint8_t* o, int32_t width, Rule& rule) {
  const __m128i low8 = _mm_set1_epi32(0xFF);
  const __m128i alpha = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m128i top = _mm_set1_epi32(255);
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d picture = _mm256_set1_pd(row.picture);
  const __m256d colour[3] = {_mm256_set1_pd(row.colour[0]), _mm256_set1_pd(row.colour[1]),
                             _mm256_set1_pd(row.colour[2])};
  int32_t x = 0;
  for (; x + 4 <= width; x += 4, s += 16, o += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i channel[3] = {_mm_and_si128(pixels, low8), _mm_and_si128(_mm_srli_epi32(pixels, 8), low8),
                                _mm_and_si128(_mm_srli_epi32(pixels, 16), low8)};
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(channel[0], channel[1]), channel[2]);
    const __m256d level = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), row.level, sum, all, 8);
    if (_mm256_movemask_pd(_mm256_cmp_pd(level, _mm256_set1_pd(*row.known), _CMP_GT_OQ)) != 0) {
      for (int i = 0; i < 4; ++i) {
        rule(s + 4 * i, o + 4 * i);
        o[4 * i + 3] = s[4 * i + 3];
      }
      continue;
    }
    __m128i result = _mm_and_si128(pixels, alpha);
    for (int j = 0; j < 3; ++j) {
      const __m256d dimmed = _mm256_mul_pd(_mm256_cvtepi32_pd(channel[j]), picture);
      const __m256d sheen = _mm256_mul_pd(level, colour[j]);
      const __m128i v = _mm256_cvttpd_epi32(_mm256_add_pd(dimmed, sheen));
      const __m128i clamped = _mm_min_epi32(_mm_max_epi32(v, _mm_setzero_si128()), top);
      result = _mm_or_si128(result, _mm_slli_epi32(clamped, 8 * j));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), result);
  }
  return x;
}

Status MetallicEffect::Render(IFrameHolder* output, const InputsRecord* inputs, IRenderContext* context, ITiming*,
                              IRenderHost*) {
  const double picture = Read(context, kPicture) * kPercentScale;
  const double metal = Read(context, kMetal) * kPercentScale;
  const double shine = Read(context, kShine) * kPercentScale;
  const double offset = Read(context, kOffset) * kPercentScale;
  const double complexity = Read(context, kComplexity) * kPercentScale;
  const double red = Read(context, kRed);
  const double green = Read(context, kGreen);
  const double blue = Read(context, kBlue);
  const double colour[3] = {blue / kColourUnit, green / kColourUnit, red / kColourUnit};

  ArtFrames frames;
  if (!OpenFrames(output, inputs, frames)) return kNoInputFrame;

  // level[sum] and each channel's sheen for it; dimmed[v] the picture's share of byte v.
  double level[kSums];
  double sheen[3][kSums];
  double dimmed[256];
  for (int sum = 0; sum < kSums; ++sum) {
    const double l = sum / kBrightnessUnit;
    const double angle = kTurn * ((kWavesPerComplexity * complexity + 1.0) * l + offset);
    level[sum] = (l + 0.5 * (1.0 + shine * std::sin(angle))) * metal * kLevelUnit;
    for (int j = 0; j < 3; ++j) sheen[j][sum] = level[sum] * colour[j];
  }
  for (int v = 0; v < 256; ++v) dimmed[v] = v * picture;

  double known = gMaxLevel.load(std::memory_order_relaxed);
  auto rule = [&](const uint8_t* s, uint8_t* o) {
    const int sum = s[0] + s[1] + s[2];
    if (level[sum] > known) known = RaiseMaxLevel(level[sum], sum / kBrightnessUnit, shine);
    for (int j = 0; j < 3; ++j) {
      const int32_t v = static_cast<int32_t>(dimmed[s[j]] + sheen[j][sum]);
      o[j] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  };
  if (frames.in.bytesPerPixel == 4 && frames.out.bytesPerPixel == 4 && effects::HasAvx2()) {
    const MetalRow row{level, colour, picture, &known};
    for (int32_t y = 0; y < frames.height; ++y) {
      const uint8_t* s = frames.in.Row(y);
      uint8_t* o = frames.out.Row(y);
      for (int32_t x = MetalFour(row, s, o, frames.width, rule); x < frames.width; ++x) {
        rule(s + 4 * x, o + 4 * x);
        o[4 * x + 3] = s[4 * x + 3];
      }
    }
    return kOk;
  }
  ForEachPixel(frames, rule);
  return kOk;
}

}  // namespace

const EffectInfo& DeliverableEffect() { return MetallicEffect::Info(); }

}  // namespace video::art
