#include "video/effects/SnowEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/crt/Random.h"
#include "video/effects/SnowFlakes.h"
#include "video/effects/SnowSprites.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

using namespace snow;

constexpr double kPercent = 0.01;
constexpr float kFrameStep = 0.033333335f;    // 1/30 s
constexpr float kFieldDelay = 0.016666668f;   // 1/60 s
constexpr float kFlakesAtFullSize = 0.25f * 100000.0f;
constexpr int32_t kWidestSingleField = 640;   // right - left below this: one field
constexpr float kScalePerRow = 1.0f / 1920.0f;
constexpr float kWobble = 0.05f;
constexpr float kWobbleWidth = 750.0f;
constexpr float kTurn = 6.28f;
constexpr int32_t kWrapOffset = 10000000;

constexpr tqv::NumberParameter kParameters[] = {
    {SnowEffect::kSize, u"TQVSnow Size", 50},
    {SnowEffect::kX, u"TQVSnow X", 50},
    {SnowEffect::kY, u"TQVSnow Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Snow",
    u"Tellimar Studio Pack 2",
    MakeGuid("{A88F5661-B4D9-4B28-B5C5-C2221EFE0D02}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) SnowEffect; },
    {0, 5242880},
};

// One flake of frame and field, rebuilt from its number. Its draws are worked out from
// its seeds, as srand and rand would give them; the thread's generator is then left as
// after the last flake's draws (LastState).
struct Flake {
  int32_t baseX = 0, baseY = 0, depth = 0;
  float wind = 0.0f;
  float a = 0.0f, b = 0.0f, c = 0.0f;  // the sway's phase, rate and reach
  uint32_t lastSeed = 0;

  // Seeds j^2 and j^4, wrapping in 32 bits: the fall and the depth.
  void Init(uint32_t j, float windValue) {
    baseY = FallBase(j);
    lastSeed = LastSeed(j);
    depth = Depth(lastSeed);
    wind = windValue;
  }

  struct Place {
    float x, y, size;
  };
  // Seed j^3 and the sway terms from the last seed's draws on (after Init): only for a
  // flake that may be seen.
  void Draw(uint32_t j) {
    baseX = AcrossBase(j);
    // After the depth's three, two draws unused, then two for each of the three terms.
    a = SwayTerm(lastSeed, kPhaseDraw);
    b = SwayTerm(lastSeed, kRateDraw);
    c = SwayTerm(lastSeed, kReachDraw);
  }
  uint32_t LastState() const { return kDrawJumps[kFlakeDraws].Apply(lastSeed); }

  // Where the flake lies at time tau (after Draw).
  Place Position(float tau, int32_t width, int32_t height) const {
    const double sway = std::sin(kTurn * ((b + 1.0f) * tau + a)) * (c + 1.0f) * kWobble * kWobbleWidth;
    const int64_t x = (int64_t{TruncateToInt(sway + tau * wind * kFall)} + baseX + kWrapOffset) % kSpace;
    const auto z = static_cast<float>(depth);
    return {static_cast<float>(x) / z * static_cast<float>(width), Height(tau, height), (z + 1.0f) * 0.0001f};
  }
  // Position's y alone.
  float Height(float tau, int32_t height) const { return FallHeight(baseY, depth, tau, height); }
};

// Which rows of the image a flake may touch: all, or one field's.
constexpr int32_t kAllRows = -1;
constexpr int32_t kEvenRows = 0;
constexpr int32_t kOddRows = 1;

// Covers the 7x7 square around the flake's pixel with its sprite, whitening each pixel
// by the sprite's cover; each pixel keeps its alpha byte.
void DrawFlake(tqv::ImageBuffer& image, float x, float y, float scale, int32_t rows) {
  const int32_t xq = TruncateToInt(x * 4.0f);
  const int32_t yq = TruncateToInt(y * 4.0f);
  const int set = (yq & 3) * 4 + (xq & 3);        // remainders in 0..3
  const int32_t px = xq >> 2;                      // division rounding down
  const int32_t py = yq >> 2;
  constexpr int kReach = kSpriteSide / 2;
  // Most flakes of the deep field lie beyond the picture.
  if (px + kReach < 0 || py + kReach < 0 || px - kReach >= image.Width() || py - kReach >= image.Height()) return;
  const int size = static_cast<int>(static_cast<float>(kSpriteCount - 1) * std::clamp(scale, 0.0f, 1.0f));
  const Sprite& sprite = SnowSprites()[set][size];
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  for (int dy = 0; dy < kSpriteSide; ++dy) {
    const int64_t row = int64_t{py} + dy - kSpriteSide / 2;
    if (row < 0 || row >= height || (rows != kAllRows && (row & 1) != rows)) continue;
    auto* line = reinterpret_cast<uint8_t*>(image.Row(static_cast<int32_t>(row)));
    // A sprite row inside the picture's width: its seven pixels together.
    if (px - kReach >= 0 && px + kReach < width) {
      WhitenSeven(line + int64_t{px - kReach} * 4, sprite.data() + dy * kSpriteSide);
      continue;
    }
    for (int dx = 0; dx < kSpriteSide; ++dx) {
      const int64_t column = int64_t{px} + dx - kSpriteSide / 2;
      const int v = sprite[dy * kSpriteSide + dx];
      if (column < 0 || column >= width || v == 255) continue;
      tqv::StorePixel(line + column * 4, Whiten(tqv::LoadPixel(line + column * 4), v));
    }
  }
}

// The flakes of a frame at one or more times, each time over its own rows. Each flake is
// made once and drawn at every time; times that draw into rows of their own give the same
// pixels as one pass per time, and the generator ends as after the last such pass.
struct FlakeTime {
  float tau;
  int32_t rows;
};

void DrawFlakes(tqv::ImageBuffer& image, float count, float wind, std::initializer_list<FlakeTime> times) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  const float scale = static_cast<float>(height) * kScalePerRow;
  // Flakes go in batches: first each flake's fall and depth and, per time, whether any of
  // its sprite rows lies in the picture; then, in flake order, only the flakes that may be
  // seen get their place across and sway and are drawn. A flake whose rows all lie above
  // or below the picture draws nothing, so this changes no pixel.
  constexpr int kBatch = 256;  // a multiple of 8, for the eight-flake steps
  Flake flakes[kBatch];
  struct Seen {
    int index;
    uint32_t times;  // bit k: time k may be seen
  };
  Seen seen[kBatch];
  auto seenAt = [height](int32_t py) { return py + kSpriteSide / 2 >= 0 && py - kSpriteSide / 2 < height; };
  // Eight flakes' falls at a time where the processor has AVX2 and the times are one or two.
  const bool wide = HasAvx2() && times.size() <= 2;
  float taus[2] = {};
  for (size_t t = 0; t < times.size() && t < 2; ++t) taus[t] = times.begin()[t].tau;
  FlakeEight eight;
  SwayEight sway;
  uint32_t j = 0;
  int last = -1;
  while (static_cast<float>(j) < count) {
    const uint32_t first = j;
    int made = 0, visible = 0;
    for (; made < kBatch && static_cast<float>(j) < count; ++made, ++j) {
      // kBatch is a multiple of 8; j + 7 below the count puts j..j+6 below it as well.
      if (wide && made % 8 == 0 && static_cast<float>(j + 7) < count &&
          FlakeEightAvx2(j, taus, static_cast<int>(times.size()), height, eight)) {
        for (int k = 0; k < 8; ++k) {
          Flake& flake = flakes[made + k];
          flake.baseY = eight.baseY[k];
          flake.depth = eight.depth[k];
          flake.lastSeed = LastSeed(j + static_cast<uint32_t>(k));
          flake.wind = wind;
          uint32_t mask = 0;
          for (size_t t = 0; t < times.size(); ++t) mask |= seenAt(eight.rows[t][k]) ? 1u << t : 0u;
          seen[visible] = {made + k, mask};
          visible += mask != 0 ? 1 : 0;
        }
        made += 7;
        j += 7;
        continue;
      }
      Flake& flake = flakes[made];
      flake.Init(j, wind);
      uint32_t mask = 0, bit = 1;
      for (const FlakeTime& time : times) {
        mask |= seenAt(SpriteRow(flake.Height(time.tau, height))) ? bit : 0;
        bit <<= 1;
      }
      seen[visible] = {made, mask};
      visible += mask != 0 ? 1 : 0;
    }
    last = made - 1;
    // The seen flakes' places across and sway terms, eight at a time where the processor
    // has AVX2.
    int drawn = 0;
    if (HasAvx2()) {
      for (; drawn + 8 <= visible; drawn += 8) {
        uint32_t numbers[8], seeds[8];
        for (int k = 0; k < 8; ++k) {
          numbers[k] = first + static_cast<uint32_t>(seen[drawn + k].index);
          seeds[k] = flakes[seen[drawn + k].index].lastSeed;
        }
        SwayEightAvx2(numbers, seeds, sway);
        for (int k = 0; k < 8; ++k) {
          Flake& flake = flakes[seen[drawn + k].index];
          flake.baseX = sway.baseX[k];
          flake.a = sway.phase[k];
          flake.b = sway.rate[k];
          flake.c = sway.reach[k];
        }
      }
    }
    for (; drawn < visible; ++drawn) flakes[seen[drawn].index].Draw(first + static_cast<uint32_t>(seen[drawn].index));
    for (int k = 0; k < visible; ++k) {
      Flake& flake = flakes[seen[k].index];
      uint32_t bit = 1;
      for (const FlakeTime& time : times) {
        if ((seen[k].times & bit) != 0) {
          const Flake::Place place = flake.Position(time.tau, width, height);
          DrawFlake(image, place.x, place.y, scale / place.size, time.rows);
        }
        bit <<= 1;
      }
    }
  }
  // The thread's generator as the last flake's draws leave it.
  if (last >= 0) crt::srand(flakes[last].LastState());
}

}  // namespace

SnowEffect::SnowEffect() : EffectBase(kInfo) {}

Status SnowEffect::RenderFrame(const Frame& frame) {
  const auto size = static_cast<float>(ReadParameter(frame.context, kSize) * kPercent);
  const auto speed = static_cast<float>(ReadParameter(frame.context, kX) * kPercent * 0.5);
  const auto wind = static_cast<float>(ReadParameter(frame.context, kY) * kPercent * 2.0 - 1.0);
  const float t = static_cast<float>(AnimationFrame(ClockRecord(frame.timing))) * kFrameStep;
  const float count = size * kFlakesAtFullSize + 1.0f;

  tqv::ImageBuffer& output = OutputImage();
  // An output of another size already holds the input scaled to it.
  const bool sameBounds = output.SameBounds(InputImage());
  tqv::ImageOps::Instance().Copy(output, InputImage());
  // Drawn over a copy of the input, each pixel keeps the input's alpha.
  if (sameBounds) OutputKeepsInputAlpha();
  if (output.Right() - output.Left() < kWidestSingleField) {
    DrawFlakes(output, count, wind, {{speed * t, kAllRows}});
    return kOk;
  }
  // Two fields: the odd rows show the flakes at t, the even rows 1/60 s later. Each
  // flake changes only the pixels under it, so each field is drawn straight into its
  // own rows of the output.
  if (sameBounds) {
    DrawFlakes(output, count, wind, {{speed * t, kOddRows}, {speed * (t + kFieldDelay), kEvenRows}});
    return kOk;
  }
  tqv::ImageBuffer& input = MutableInputImage();
  DrawFlakes(input, count, wind, {{speed * t, kAllRows}});
  DrawFlakes(output, count, wind, {{speed * (t + kFieldDelay), kAllRows}});
  tqv::CopyFieldRows(input, output, 1);
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
