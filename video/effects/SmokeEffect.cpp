#include "video/effects/SmokeEffect.h"

#include <immintrin.h>

#include <algorithm>
#include <new>
#include <type_traits>

#include "platform/crt/Random.h"
#include "video/effects/PlasmaGrid.h"
#include "video/effects/FourPixels.h"
#include "video/effects/RowLanes.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
constexpr int32_t kLowestRows = 127;     // frames must be taller than this
constexpr int32_t kNarrowestColumns = 170;  // and wider than this
constexpr float kRoughness = 0.87f;
constexpr double kSeedsPerAmount = 250.0;
constexpr int kOctaves = 5;
constexpr uint32_t kTexelMask = 1023;    // drift positions wrap at 1024 texels
constexpr uint32_t kOffsetBase = 102400000u;
constexpr float kSmokeGrey = 240.0f;

constexpr tqv::NumberParameter kParameters[] = {
    {SmokeEffect::kAmount, u"TQVSmoke Amount", 50},
    {SmokeEffect::kOpacity, u"TQVSmoke Opacity", 50},
    {SmokeEffect::kDirection, u"TQVSmoke Direction", 50},
};

const tqv::EffectInfo kInfo = {
    u"Smoke",
    u"Tellimar Studio Pack 2",
    MakeGuid("{198DA0D1-811D-4198-B6FF-587D09A1338B}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) SmokeEffect; },
};

struct GridSize {
  int32_t power;
  int32_t span;
};

GridSize SizeFor(int32_t width, int32_t height) {
  const int64_t area = int64_t{width} * height - 100;
  if (area > 1048576) return {10, 2048};
  if (area > 262144) return {9, 1024};
  if (area > 65536) return {8, 512};
  return {7, 256};
}

// A row's shares, plain loops written once: compiled for the baseline and, where the
// processor has it, for eight-float AVX2 lanes (each lane the same single-precision step).
// Adds the texel line to the first `period` columns, read from texel `start` on and
// wrapping once.
[[gnu::always_inline]] inline void AddLineInline(const float* line, int32_t start, int32_t period, float* shares) {
  const int32_t first = std::min(period, static_cast<int32_t>(kTexelMask + 1) - start);
  for (int32_t x = 0; x < first; ++x) shares[x] += line[start + x];
  for (int32_t x = first; x < period; ++x) shares[x] += line[x - first];
}
void AddLine(const float* line, int32_t start, int32_t period, float* shares) {
  AddLineInline(line, start, period, shares);
}
[[gnu::target("avx2")]] void AddLineAvx2(const float* line, int32_t start, int32_t period, float* shares) {
  AddLineInline(line, start, period, shares);
}

// Each share times the opacity, clamped to 0..1.
[[gnu::always_inline]] inline void OpaqueSharesInline(float opacity, int32_t period, float* shares) {
  for (int32_t x = 0; x < period; ++x) shares[x] = std::clamp(shares[x] * opacity, 0.0f, 1.0f);
}
void OpaqueShares(float opacity, int32_t period, float* shares) { OpaqueSharesInline(opacity, period, shares); }
[[gnu::target("avx2")]] void OpaqueSharesAvx2(float opacity, int32_t period, float* shares) {
  OpaqueSharesInline(opacity, period, shares);
}

struct Haze {
  float amount, opacity, direction;
};

// Lays the haze over rows s, s + 2, ... of the output, each octave drifting (o + 2)
// texels per half frame.
void SmokeField(const PlasmaGrid& grid, const Haze& haze, int32_t s, int32_t frame, tqv::ImageBuffer& output) {
  int dy = 0, dx = 1;
  if (haze.direction < 0.25f) {
    dy = 1, dx = 0;
  } else if (haze.direction < 0.5f) {
    dy = 0, dx = -1;
  } else if (haze.direction < 0.75f) {
    dy = -1, dx = 0;
  }
  crt::srand(0);
  // Drift positions wrap in 32 bits; only their low ten bits are used.
  const uint32_t k = 2u * static_cast<uint32_t>(frame) - static_cast<uint32_t>(s) + 1u;
  uint32_t offsetY[kOctaves], offsetX[kOctaves];
  for (int o = 0; o < kOctaves; ++o) {
    const auto r1 = static_cast<uint32_t>(crt::rand() % 1024);
    const auto r2 = static_cast<uint32_t>(crt::rand() % 1024);
    offsetY[o] = r2 + kOffsetBase + static_cast<uint32_t>(o + 2) * k * static_cast<uint32_t>(dy);
    offsetX[o] = r1 + kOffsetBase + static_cast<uint32_t>(o + 2) * k * static_cast<uint32_t>(dx);
  }
  const int octaves = std::clamp(static_cast<int>(haze.amount * 4.0f + 1.0f), 1, kOctaves);
  // The texel size C is 2 for every grid size; as a constant its divisions become shifts.
  auto shade = [&](auto texel) {
    const uint32_t c = texel;
    const auto cf = static_cast<float>(c);
    const float area = cf * cf;
    const int32_t width = output.Width();
    // Per octave, what a row shares: the grid rows and the weights of the row position.
    struct RowTaps {
      uint32_t offsetX;
      int32_t gy;
      float fy, upper;  // fy and C - fy
    };
    RowTaps taps[kOctaves];
    // The haze of a row repeats every 1024 columns, where the drift positions wrap.
    float shares[kTexelMask + 1];
    alignas(16) float line[kTexelMask + 1];
    const int32_t period = std::min<int32_t>(width, kTexelMask + 1);
    const int32_t mask = grid.Mask();
    const __m128 grey = _mm_set1_ps(kSmokeGrey);
    const bool wide = lanes::HasAvx2();
    for (int32_t y = s; y < output.Height(); y += 2) {
      const float* lower[kOctaves];
      const float* upperRow[kOctaves];
      for (int o = 0; o < octaves; ++o) {
        const uint32_t ty = (offsetY[o] + static_cast<uint32_t>(y)) & kTexelMask;
        const auto fy = static_cast<float>(ty % c);
        taps[o] = {offsetX[o], static_cast<int32_t>(ty / c), fy, cf - fy};
        lower[o] = grid.Row(taps[o].gy + 1);
        upperRow[o] = grid.Row(taps[o].gy);
      }
      // Each column's octaves summed in order, octave by octave over the row.
      std::fill_n(shares, period, 0.0f);
      for (int o = 0; o < octaves; ++o) {
        const RowTaps& tap = taps[o];
        const float* lo = lower[o];
        const float* up = upperRow[o];
        auto term = [&](int32_t x) {
          const uint32_t tx = (tap.offsetX + static_cast<uint32_t>(x)) & kTexelMask;
          const auto gx = static_cast<int32_t>(tx / c);
          const auto fx = static_cast<float>(tx % c);
          const int32_t g0 = gx & mask, g1 = (gx + 1) & mask;
          return (lo[g0] * (cf - fx) * tap.fy + lo[g1] * fx * tap.fy + up[g0] * (cf - fx) * tap.upper +
                  up[g1] * fx * tap.upper) /
                 area;
        };
        if constexpr (std::is_same_v<decltype(texel), std::integral_constant<uint32_t, 2>>) {
          lanes::TexelLine(lo, up, tap.fy != 0.0f, mask, line);
          (wide ? AddLineAvx2 : AddLine)(line, static_cast<int32_t>(tap.offsetX & kTexelMask), period, shares);
          continue;
        }
        for (int32_t x = 0; x < period; ++x) shares[x] += term(x);
      }
      (wide ? OpaqueSharesAvx2 : OpaqueShares)(haze.opacity, period, shares);
      tqv::Pixel* row = output.Row(y);
      auto veilOne = [&](tqv::Pixel p, float share) {
        auto veil = [share](int channel) {
          return static_cast<int>(static_cast<float>(channel) * (1.0f - share) + share * kSmokeGrey);
        };
        return tqv::MakePixel(veil(tqv::Red(p)), veil(tqv::Green(p)), veil(tqv::Blue(p)), 255);
      };
      int32_t x = wide ? lanes::VeilRun8(row, width, shares, period) : 0;
      // Four pixels at a time in the same single-precision steps; a run of four never
      // crosses the end of the period, which is a multiple of four or the row's end.
      for (; x + 4 <= width && static_cast<int32_t>(x & kTexelMask) + 4 <= period; x += 4) {
        const __m128 share = _mm_loadu_ps(shares + static_cast<int32_t>(x & kTexelMask));
        const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.0f), share), smoke = _mm_mul_ps(share, grey);
        const __m128i p = four::Load(row + x);
        auto veiled = [&](int shift) {
          return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(four::ChannelAsFloat(p, shift), keep), smoke));
        };
        four::Store(row + x, four::MakeOpaque(veiled(16), veiled(8), veiled(0)));
      }
      for (; x < width; ++x) row[x] = veilOne(row[x], shares[static_cast<int32_t>(x & kTexelMask)]);
    }
  };
  const auto c = static_cast<uint32_t>(grid.Span() / grid.Size());
  if (c == 2) {
    shade(std::integral_constant<uint32_t, 2>{});
  } else {
    shade(c);
  }
}

}  // namespace

SmokeEffect::SmokeEffect() : EffectBase(kInfo) {}

Status SmokeEffect::RenderFrame(const Frame& frame) {
  Haze haze;
  haze.amount = static_cast<float>(ReadParameter(frame.context, kAmount) * kPercent);
  haze.opacity = static_cast<float>(ReadParameter(frame.context, kOpacity) * kPercent);
  haze.direction = static_cast<float>(ReadParameter(frame.context, kDirection) * kPercent);
  const int32_t animationFrame = AnimationFrame(ClockRecord(frame.timing));

  const tqv::ImageBuffer& input = InputImage();
  tqv::ImageBuffer scratch(WorkAllocator());
  if (scratch.AllocImage(input.Width(), input.Height()) == nullptr) return PassInputThrough();
  tqv::ImageBuffer& output = OutputImage();
  tqv::ImageOps::Instance().Copy(output, input);
  if (!(scratch.Height() > kLowestRows && scratch.Width() > kNarrowestColumns)) return kOk;

  // The grid lives in the scratch image's memory.
  const GridSize size = SizeFor(scratch.Width(), scratch.Height());
  PlasmaGrid grid(reinterpret_cast<float*>(scratch.Pixels()), size.power);
  grid.Generate(kRoughness, size.span, static_cast<int32_t>(haze.amount * kSeedsPerAmount));
  grid.Normalize();
  SmokeField(grid, haze, 1, animationFrame, output);
  SmokeField(grid, haze, 0, animationFrame, output);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
