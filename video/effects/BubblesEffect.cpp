#include "video/effects/BubblesEffect.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/crt/Random.h"
#include "video/effects/SampleBilinear.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/Downsample2x.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr double kPercent = 0.01;
constexpr int32_t kFieldWidth = 720;          // exactly this wide: two fields
constexpr double kFieldDelay = 0.016666666666666666;
constexpr double kMostBubbles = 10000.0;
constexpr int32_t kNearDepth = 2500;
constexpr int32_t kDepthSpan = 7500;
constexpr int32_t kSpace = 10000;
constexpr int32_t kHalfSpace = 5000;
constexpr uint32_t kOffset = 1000000000u;
constexpr double kRisePerSecond = -1000.0;
constexpr double kRadiusPerRow = 0.041666668 * 10000.0;
constexpr float kRimMargin = 2.0f;
constexpr float kMostMagnification = 20.0f;
constexpr tqv::Pixel kBlack = 0xFF000000u;

constexpr tqv::NumberParameter kParameters[] = {
    {BubblesEffect::kSize, u"TQVBubbles Size", 50},
    {BubblesEffect::kX, u"TQVBubbles X", 50},
    {BubblesEffect::kY, u"TQVBubbles Y", 50},
};

const tqv::EffectInfo kInfo = {
    u"Bubbles",
    u"Tellimar Studio Pack 2",
    MakeGuid("{ACE7FB4F-3AAD-4771-8B85-4FE915EF496B}"),
    kParameters,
    true,
    []() -> tqv::EffectBase* { return new (std::nothrow) BubblesEffect; },
    {32, 1048576},
};

struct Look {
  double count;   // N
  double size;    // S
  double speed;   // V
  float aspect;
};

// The generator's seeds and positions wrap in 32 bits, as the bubbles' layout expects;
// each sum is taken back to a signed value before its remainder.
int32_t Wrapped(uint32_t value) { return static_cast<int32_t>(value); }

struct Bubble {
  float aspect, aspect2;
  int32_t r, rx, cx, cy;

  // The pixel that (x, cy + dy) inside the ellipse takes.
  tqv::Pixel RefractedPixel(const tqv::ImageBuffer& image, float dy, int32_t x) const {
    const float r2 = static_cast<float>(r) * static_cast<float>(r);
    const float dx = static_cast<float>(x - cx);
    const float d2 = dy * dy + aspect2 * dx * dx;
    const float k = std::min(1.0f / (1.0f - d2 / r2), kMostMagnification);
    const int32_t sx = std::clamp(static_cast<int32_t>(k * dx + static_cast<float>(cx)), 0, image.Width() - 1);
    const int32_t sy = std::clamp(static_cast<int32_t>(k * dy + static_cast<float>(cy)), 0, image.Height() - 1);
    return tqv::LoadPixel(image.RowPointer(sx, sy));
  }

  // RefractedPixel for columns from, from + 1, ... eight at a time, the same single-
  // precision operations; returns the first column not done.
  VIDEO_EFFECTS_AVX2 int32_t RefractRunAvx2(const tqv::ImageBuffer& image, float dy, int32_t from, int32_t to,
                                            tqv::Pixel* values) const {
    const float r2 = static_cast<float>(r) * static_cast<float>(r);
    const __m256 dyWide = _mm256_set1_ps(dy);
    const __m256 dy2 = _mm256_set1_ps(dy * dy);
    const __m256 across = _mm256_set1_ps(aspect2);
    const __m256 radius2 = _mm256_set1_ps(r2);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 most = _mm256_set1_ps(kMostMagnification);
    const __m256 centreX = _mm256_set1_ps(static_cast<float>(cx));
    const __m256 centreY = _mm256_set1_ps(static_cast<float>(cy));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lastColumn = _mm256_set1_epi32(image.Width() - 1);
    const __m256i lastRow = _mm256_set1_epi32(image.Height() - 1);
    const __m256i stride = _mm256_set1_epi32(image.Stride());
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t x = from;
    for (; x + 8 <= to; x += 8) {
      const __m256 dx = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x - cx), steps));
      const __m256 d2 = _mm256_add_ps(dy2, _mm256_mul_ps(_mm256_mul_ps(across, dx), dx));
      // std::min(q, 20): 20 only when 20 < q, as minps(20, q) gives.
      const __m256 k = _mm256_min_ps(most, _mm256_div_ps(one, _mm256_sub_ps(one, _mm256_div_ps(d2, radius2))));
      const __m256i sx = _mm256_min_epi32(
          _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(k, dx), centreX)), zero), lastColumn);
      const __m256i sy = _mm256_min_epi32(
          _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(k, dyWide), centreY)), zero), lastRow);
      const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(sy, stride), _mm256_slli_epi32(sx, 2));
      const __m256i p = _mm256_i32gather_epi32(reinterpret_cast<const int*>(image.Pixels()), offset, 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + (x - from)), p);
    }
    return x;
  }

  // Every pixel inside the ellipse takes the pixel k times as far from the centre
  // (k = 1 / (1 - d^2/r^2), at most 20), all read from the unchanged image.
  void Refract(tqv::ImageBuffer& image, tqv::Pixel* scratch) const {
    const int32_t wi = image.Width();
    const int32_t hi = image.Height();
    const int32_t x0 = std::clamp(cx - rx, 0, wi - 1);
    const int32_t x1 = std::clamp(cx + rx, 0, wi - 1);
    const int32_t y0 = std::clamp(cy - r, 0, hi - 1);
    const int32_t y1 = std::clamp(cy + r, 0, hi - 1);
    if (x1 <= x0 || y1 <= y0) return;
    const float r2 = static_cast<float>(r) * static_cast<float>(r);
    const float inside = r2 - kRimMargin;
    const bool wide = HasAvx2();
    // Pixels outside the ellipse keep their values, so only each row's run of pixels
    // inside it is worked out (into the scratch) and written back. The run is found with
    // the same test, so it holds exactly the pixels the test lets in.
    struct Run {
      int32_t from, to;
    };
    Run* runs = reinterpret_cast<Run*>(scratch);
    tqv::Pixel* values = scratch + 2 * int64_t{y1 - y0};
    int64_t filled = 0;
    for (int32_t y = y0; y < y1; ++y) {
      const float dy = static_cast<float>(y - cy);
      auto inEllipse = [&](int32_t x) {
        const float dx = static_cast<float>(x - cx);
        return dy * dy + aspect2 * dx * dx < inside;
      };
      Run run{0, 0};
      // The ellipse is convex: its row is one run around the centre column (when the
      // centre lies outside the box, the run touches the box's nearer edge). The test
      // grows with |x - cx| in every rounding, so each end is found by bisection.
      int32_t seed = std::clamp(cx, x0, x1 - 1);
      if (inEllipse(seed)) {
        int32_t outside = x0 - 1, inside = seed;  // the first column in: (outside, inside]
        while (inside - outside > 1) {
          const int32_t middle = outside + (inside - outside) / 2;
          (inEllipse(middle) ? inside : outside) = middle;
        }
        const int32_t from = inside;
        inside = seed;
        outside = x1;  // the first column out: (inside, outside]
        while (outside - inside > 1) {
          const int32_t middle = inside + (outside - inside) / 2;
          (inEllipse(middle) ? inside : outside) = middle;
        }
        run = {from, outside};
      }
      runs[y - y0] = run;
      int32_t x = run.from;
      if (wide) x = RefractRunAvx2(image, dy, x, run.to, values + filled);
      filled += x - run.from;
      for (; x < run.to; ++x) values[filled++] = RefractedPixel(image, dy, x);
    }
    filled = 0;
    for (int32_t y = y0; y < y1; ++y) {
      const Run run = runs[y - y0];
      const int32_t count = run.to - run.from;
      if (count <= 0) continue;
      std::memcpy(image.RowPointer(run.from, y), values + filled, size_t(count) * 4);
      filled += count;
    }
  }
};

// Pixels of scratch a bubble's refraction may need on an image: two words of each row's
// run, and the new values of at most the whole image.
int64_t RefractionScratch(int32_t width, int32_t height) { return int64_t{width} * height + 2 * int64_t{height}; }

// Places the bubbles of time t on the image, far ones first.
void PlaceBubbles(tqv::ImageBuffer& image, const Look& look, float t, tqv::Pixel* scratch) {
  const int32_t count = TruncateToInt(look.count * kMostBubbles);
  if (count <= 0) return;
  const int32_t wb = image.Width();
  const int32_t hb = image.Height();
  const uint32_t rise = static_cast<uint32_t>(TruncateToInt(look.speed * t * kRisePerSecond));
  const double radiusNumerator = hb * look.size * kRadiusPerRow;
  Bubble bubble;
  bubble.aspect = look.aspect;
  bubble.aspect2 = look.aspect * look.aspect;
  for (int32_t i = 0; i < count; ++i) {
    const auto u = static_cast<uint32_t>(i);
    crt::srand(u * (u + 1));
    const uint32_t g = static_cast<uint32_t>(crt::rand()) + kOffset;
    const auto h = static_cast<uint32_t>(crt::rand());
    const int32_t bx = Wrapped(h * static_cast<uint32_t>(Wrapped(g) / 10000) + g) % kSpace - kHalfSpace;
    const int32_t z = static_cast<int32_t>((int64_t{kDepthSpan} * (count - i)) / count) + kNearDepth;
    const float inv = 1.0f / static_cast<float>(z);
    const int32_t by = Wrapped(static_cast<uint32_t>(crt::rand()) + rise + kOffset) % kSpace - kHalfSpace;
    bubble.cx = TruncateToInt((static_cast<float>(bx) * inv + 0.5f) * static_cast<float>(wb));
    bubble.cy = TruncateToInt((static_cast<float>(by) * inv + 0.5f) * static_cast<float>(hb));
    bubble.r = TruncateToInt(radiusNumerator / z);
    bubble.rx = TruncateToInt(bubble.r / look.aspect);
    bubble.Refract(image, scratch);
    tqv::SetPixelChecked(image, 0, 0, kBlack);
    tqv::SetPixelChecked(image, wb - 1, 0, kBlack);
    tqv::SetPixelChecked(image, 0, hb - 1, kBlack);
    tqv::SetPixelChecked(image, wb - 1, hb - 1, kBlack);
  }
}

// Doubles the source into the buffer, places the bubbles there, halves the buffer into
// the target and scales the target onto the destination.
void DrawBubbles(const tqv::ImageBuffer& source, const Look& look, float t, tqv::ImageBuffer& buffer,
                 tqv::ImageBuffer& target, tqv::ImageBuffer& destination, tqv::Pixel* scratch) {
  if (buffer.Width() == 2 * source.Width() && buffer.Height() == 2 * source.Height()) {
    for (int32_t y = 0; y < source.Height(); ++y) {
      const auto* in = reinterpret_cast<const uint8_t*>(source.Row(y));
      auto* upper = reinterpret_cast<uint8_t*>(buffer.Row(2 * y));
      auto* lower = reinterpret_cast<uint8_t*>(buffer.Row(2 * y + 1));
      for (int32_t x = 0; x < source.Width(); ++x) {
        const tqv::Pixel p = tqv::LoadPixel(in + int64_t{x} * 4);
        tqv::StorePixel(upper + int64_t{x} * 8, p);
        tqv::StorePixel(upper + int64_t{x} * 8 + 4, p);
      }
      std::memcpy(lower, upper, size_t(buffer.Width()) * 4);
    }
  }
  PlaceBubbles(buffer, look, t, scratch);
  tqv::Downsample2x(buffer, target);
  tqv::ImageOps::Instance().ResampleBilinear(destination, target);
}

}  // namespace

BubblesEffect::BubblesEffect() : EffectBase(kInfo) {}

Status BubblesEffect::RenderFrame(const Frame& frame) {
  Look look;
  look.count = ReadParameter(frame.context, kSize) * kPercent;
  look.size = ReadParameter(frame.context, kX) * kPercent * 0.5;
  look.speed = ReadParameter(frame.context, kY) * kPercent;
  look.aspect = static_cast<float>(PixelAspect(frame.timing));
  const auto t = static_cast<float>(Seconds(ClockRecord(frame.timing)));

  tqv::ImageBuffer& output = OutputImage();
  tqv::ImageBuffer& input = MutableInputImage();
  const int32_t width = output.Width();
  const int32_t height = output.Height();
  const tqv::ImageOps& ops = tqv::ImageOps::Instance();
  // An output of another size than the input is drawn at its own resolution: the doubled
  // picture must be exactly twice the input.
  if (width > kFieldWidth || !output.SameBounds(input)) {
    auto* scratch = AllocWork<tqv::Pixel>(RefractionScratch(width, height));
    if (scratch == nullptr) return PassInputThrough();
    ops.ResampleBilinear(output, input);
    PlaceBubbles(output, look, t, scratch);
    return kOk;
  }
  tqv::ImageBuffer buffer(WorkAllocator());
  buffer.AllocImage(2 * width, 2 * height);
  auto* scratch = AllocWork<tqv::Pixel>(RefractionScratch(2 * width, 2 * height));
  if (buffer.IsEmpty() || scratch == nullptr) return PassInputThrough();
  if (width == kFieldWidth) {
    DrawBubbles(input, look, t + static_cast<float>(kFieldDelay), buffer, output, output, scratch);
    DrawBubbles(input, look, t, buffer, input, input, scratch);
    tqv::CopyFieldRows(input, output, 1);
  } else {
    DrawBubbles(input, look, t, buffer, input, output, scratch);
  }
  return kOk;
}

}  // namespace video::effects

const video::tqv::EffectInfo& video::tqv::DeliverableEffect() { return video::effects::kInfo; }
