#include "video/effects/SmokeEffect.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "platform/crt/Random.h"
#include "video/effects/PlasmaGrid.h"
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
    for (int32_t y = s; y < output.Height(); y += 2) {
      for (int o = 0; o < octaves; ++o) {
        const uint32_t ty = (offsetY[o] + static_cast<uint32_t>(y)) & kTexelMask;
        const auto fy = static_cast<float>(ty % c);
        taps[o] = {offsetX[o], static_cast<int32_t>(ty / c), fy, cf - fy};
      }
      auto* row = reinterpret_cast<uint8_t*>(output.Row(y));
      for (int32_t x = 0; x < width; ++x) {
        float acc = 0.0f;
        for (int o = 0; o < octaves; ++o) {
          const RowTaps& tap = taps[o];
          const uint32_t tx = (tap.offsetX + static_cast<uint32_t>(x)) & kTexelMask;
          const auto gx = static_cast<int32_t>(tx / c);
          const auto fx = static_cast<float>(tx % c);
          const int32_t gy = tap.gy;
          acc += (grid.At(gx, gy + 1) * (cf - fx) * tap.fy + grid.At(gx + 1, gy + 1) * fx * tap.fy +
                  grid.At(gx, gy) * (cf - fx) * tap.upper + grid.At(gx + 1, gy) * fx * tap.upper) /
                 area;
        }
        const float share = std::clamp(acc * haze.opacity, 0.0f, 1.0f);
        const tqv::Pixel p = tqv::LoadPixel(row + int64_t{x} * 4);
        auto veil = [share](int channel) {
          return static_cast<int>(static_cast<float>(channel) * (1.0f - share) + share * kSmokeGrey);
        };
        tqv::StorePixel(row + int64_t{x} * 4, tqv::MakePixel(veil(tqv::Red(p)), veil(tqv::Green(p)), veil(tqv::Blue(p)), 255));
      }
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
  const tqv::ImageOps& ops = tqv::ImageOps::Instance();
  ops.ResampleBilinear(scratch, input);
  tqv::ImageBuffer& output = OutputImage();
  ops.Copy(output, scratch);
  if (!(scratch.Height() > kLowestRows && scratch.Width() > kNarrowestColumns)) return kOk;

  // The grid takes the scratch image's memory: the copy is no longer needed.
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
