/*
 * Draws one frame of a lightning bolt and adds its light to the output image. Draw bends a line at
 * random into segments held in the ring, paints them white over a canvas filled with the flash
 * colour, turns the painted pixels into coloured seeds for a GlowQueue, lets the queue spread over
 * the canvas, and adds the canvas to the output. The flash colour doubles as the mark of an
 * untouched canvas pixel, so these steps must share one value. Frames and fades must be set before
 * Draw, since they decide both the window and the brightness.
 */
#include "video/effects/LightningBolt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/crt/Random.h"
#include "video/effects/GlowQueue.h"
#include "video/families/common/EffectTime.h"
#include "video/families/tqv/ImageOps.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr int32_t kMinWindow = 2;         // frames on each side of the peak, at least
constexpr int32_t kFlashRadius = 2;       // frames from the peak that still flash
constexpr int kFlashLight = 150;          // grey of the flash at its peak
constexpr int kFlashDark = 50;            // grey of the flash at its edge
constexpr int kStrokeWhite = 255;
constexpr double kQueueShare = 0.125;     // queue entries per canvas pixel
constexpr double kReachRatio = 0.519615;  // sideways reach of a split point, per half segment
constexpr double kRandScale = 0.00003051850947599719;  // 1/32767
constexpr double kBrightnessScale = 0.00130718954248366;  // 1/765: channel sum to 0..1
constexpr int kDarkChannel = 5;

bool IsFactor(double v) { return v >= 0.0 && v < 1.0; }

tqv::Pixel Grey(int level) { return tqv::MakePixel(level, level, level, 255); }

// White whose alpha keeps the low 8 bits of `alpha`.
tqv::Pixel WhiteWithAlpha(int alpha) { return (static_cast<tqv::Pixel>(alpha & 0xFF) << 24) | 0x00FFFFFFu; }

}  // namespace

// count tells a full ring from an empty one, since read equals write in both. The 512 slots are
// exactly the 2^9 segments of the greatest depth, so subdividing a single segment never overwrites
// one.
void LightningBolt::SegmentRing::Push(const Segment& s) {
  segments[write] = s;
  write = (write + 1) % kRingSize;
  if (count == kRingSize) {
    read = write;  // full: the oldest segment was overwritten
  } else {
    ++count;
  }
}

LightningBolt::Segment LightningBolt::SegmentRing::Pop() {
  const Segment s = segments[read];
  read = (read + 1) % kRingSize;
  --count;
  return s;
}

LightningBolt::LightningBolt(int32_t width, int32_t height, Point start, Point end, int32_t depth)
    : width_(width), height_(height), start_(start), end_(end), depth_(std::min(depth, kMaxDepth)) {}

void LightningBolt::SetFrames(int32_t current, int32_t peak) {
  frame_ = current;
  peak_ = peak;
}

void LightningBolt::SetBaseFactors(double red, double green, double blue) {
  if (IsFactor(red)) base_[0] = red;
  if (IsFactor(green)) base_[1] = green;
  if (IsFactor(blue)) base_[2] = blue;
}

void LightningBolt::SetFlashFactors(double red, double green, double blue) {
  if (IsFactor(red)) flash_[0] = red;
  if (IsFactor(green)) flash_[1] = green;
  if (IsFactor(blue)) flash_[2] = blue;
}

void LightningBolt::SetFadeFrames(int32_t fadeIn, int32_t hold, int32_t fadeOut) {
  fadeIn_ = fadeIn;
  hold_ = hold;
  fadeOut_ = fadeOut;
}

// The range is half-open and computed in 64 bits so that extreme frame numbers cannot overflow.
// With peak 10 and no fades it covers frames 8 to 11; with fade-in 5, hold 3 and fade-out 4 it
// covers 5 to 16.
bool LightningBolt::InWindow() const {
  const int64_t first = int64_t{peak_} - std::max(kMinWindow, fadeIn_);
  const int64_t end = int64_t{peak_} + std::max<int64_t>(kMinWindow, int64_t{hold_} + fadeOut_);
  return frame_ >= first && frame_ < end;
}

void LightningBolt::Subdivide(int32_t depth) {
  for (int32_t round = 0; round < depth; ++round) {
    // n is fixed before the round starts, so the halves pushed here wait for the next round. Each
    // split uses one random number, 255 in total for depth 8, and the ring's order decides which
    // segment gets which number.
    for (int32_t n = ring_.count; n > 0; --n) {
      const Segment s = ring_.Pop();
      const double dx = s.x2 - s.x1;
      const double dy = s.y2 - s.y1;
      double length = std::sqrt(dx * dx + dy * dy);
      // The two ends can coincide. A divisor of 1 then avoids 0/0, and the reach is zero, so the
      // split point stays put.
      if (length == 0.0) length = 1.0;
      const int r = crt::rand();
      const double u = 2.0 * r * kRandScale - 1.0;
      const double mx = (s.x1 + s.x2) / 2.0;
      const double my = (s.y1 + s.y2) / 2.0;
      const double reach = std::sqrt((mx - s.x1) * (mx - s.x1) + (my - s.y1) * (my - s.y1)) * kReachRatio;
      // The midpoint moves at right angles to the segment. For (0, 0) to (100, 0) and the largest
      // random number, u is about 1 and the reach is 50 x 0.519615, so the split point is (50,
      // 25.98).
      const double px = mx + u * reach * (-dy) / length;
      const double py = my + u * reach * dx / length;
      ring_.Push({s.x1, s.y1, px, py});
      ring_.Push({px, py, s.x2, s.y2});
    }
  }
}

// The grey falls with the square of the closeness: 150 at the peak, 75 one frame away and 50 two
// frames away.
tqv::Pixel LightningBolt::FlashColour() const {
  const int d = std::abs(peak_ - frame_);
  if (d > kFlashRadius) return tqv::kOpaque;
  const double closeness = 1.0 - d / 2.0;
  const double f = closeness * closeness;
  return Grey(static_cast<int>(f * kFlashLight + (1.0 - f) * kFlashDark));
}

// Each fade divides by its length plus one, so its factor does not reach zero inside the fade.
// With fade-in 4 and peak 10, frame 6 gives 91 and frame 9 gives 244. Full white needs a hold of
// at least 1: without one the peak frame already belongs to the fade-out, and a fade-out of 4
// gives it 163.
tqv::Pixel LightningBolt::StrokeColour() const {
  int level;
  if (frame_ < peak_ - fadeIn_) {
    level = 0;
  } else if (frame_ < peak_) {
    const double share = static_cast<double>(peak_ - frame_) / (fadeIn_ + 1);
    level = static_cast<int>((1.0 - share * share) * kStrokeWhite);
  } else if (int64_t{frame_} < int64_t{peak_} + hold_) {
    level = kStrokeWhite;
  } else if (int64_t{frame_} >= int64_t{peak_} + hold_ + fadeOut_) {
    level = 0;
  } else {
    const double g = 1.0 - (static_cast<double>(frame_) - (static_cast<double>(peak_) + hold_) + 1.0) / (fadeOut_ + 1);
    level = static_cast<int>(g * g * kStrokeWhite);
  }
  return Grey(level);
}

void LightningBolt::DecayFactors(double factors[3]) const {
  const int d = std::abs(peak_ - frame_);
  for (int c = 0; c < 3; ++c) factors[c] = base_[c];
  if (d > kFlashRadius) return;
  const double half = d / 2.0;
  // The weight of the flash factors is 1 at the peak, 0.75 one frame away and 0 two frames away,
  // where it meets the base factors without a jump. The default red factor is thus 0.95, 0.925 and
  // 0.85.
  const double a = 1.0 - half * half;
  for (int c = 0; c < 3; ++c) factors[c] = base_[c] + a * (flash_[c] - base_[c]);
}

// Mixes from the tint up to the plain stroke level by the pixel's brightness, so the bright core
// stays white and weaker edge pixels take colour. With stroke 255 and factor 0.7 the tint is 178,
// and a half-bright pixel gets about 216.
tqv::Pixel LightningBolt::SeedColour(tqv::Pixel pixel, int stroke, const double factors[3]) const {
  const double brightness = (tqv::Red(pixel) + tqv::Green(pixel) + tqv::Blue(pixel)) * kBrightnessScale;
  int channels[3];
  for (int c = 0; c < 3; ++c) {
    int tint = static_cast<int>(stroke * factors[c]);
    if (tint < kDarkChannel) tint = 0;
    channels[c] = static_cast<int>(brightness * (stroke - tint) + tint);
  }
  return tqv::MakePixel(channels[0], channels[1], channels[2], 255);
}

void LightningBolt::Region::Include(int32_t x, int32_t y) {
  left = std::min(left, x);
  right = std::max(right, x);
  top = std::min(top, y);
  bottom = std::max(bottom, y);
}

void LightningBolt::DrawSegment(const Segment& s, tqv::ImageBuffer& canvas, Region& touched) const {
  const int32_t x1 = TruncateToInt(s.x1);
  const int32_t y1 = TruncateToInt(s.y1);
  const int32_t x2 = TruncateToInt(s.x2);
  const int32_t y2 = TruncateToInt(s.y2);
  const int64_t dx = int64_t{x2} - x1;
  const int64_t dy = int64_t{y2} - y1;
  // Every step blends two neighbouring pixels; the region grows by the pair.
  auto blendPair = [&](int32_t xa, int32_t ya, int alpha, int32_t xb, int32_t yb) {
    tqv::BlendPixel(xa, ya, WhiteWithAlpha(255 - alpha), canvas);
    tqv::BlendPixel(xb, yb, WhiteWithAlpha(alpha), canvas);
    touched.Include(xa, ya);
    touched.Include(xb, yb);
  };
  // Walking the longer axis one pixel at a time leaves no gaps in the line. A zero-length segment
  // takes the second branch with slope 0 and draws a single pair.
  if (std::llabs(dy) < std::llabs(dx)) {
    const int32_t step = dx > 0 ? 1 : -1;
    const double slope = static_cast<double>(dy) / static_cast<double>(std::llabs(dx));
    double y = y1;
    for (int32_t x = x1;; x += step) {
      const int32_t yi = TruncateToInt(y);
      // At y = 10.25 the alpha is 63, so row 10 gets 192 and row 11 gets 63, which smooths the
      // edge.
      blendPair(x, yi, static_cast<int>((y - yi) * 255.0), x, yi + 1);
      if (x == x2) break;
      y += slope;
    }
  } else {
    const int32_t step = dy >= 0 ? 1 : -1;
    const double slope = dy != 0 ? static_cast<double>(dx) / static_cast<double>(std::llabs(dy)) : 0.0;
    double x = x1;
    for (int32_t y = y1;; y += step) {
      const int32_t xi = TruncateToInt(x);
      blendPair(xi, y, static_cast<int>((x - xi) * 255.0), xi + 1, y);
      if (y == y2) break;
      x += slope;
    }
  }
}

void LightningBolt::SeedStroke(tqv::ImageBuffer& canvas, tqv::Pixel flash, const Region& touched,
                               GlowQueue& queue, const double factors[3]) const {
  // Columns outer, rows inner: this order fixes the order of the seeds. Outside the
  // touched region the canvas holds the flash colour, so the scan can skip it, unless
  // the canvas is smaller than the output and its edge pixels repeat beyond it.
  int32_t left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (width_ <= canvas.Width() && height_ <= canvas.Height()) {
    left = std::max(left, touched.left);
    top = std::max(top, touched.top);
    right = std::min(right, touched.right);
    bottom = std::min(bottom, touched.bottom);
  }
  // The stroke is painted plain white whatever the frame; its fade enters here, through the level
  // given to the seeds.
  const int stroke = tqv::Red(StrokeColour());
  for (int32_t x = left; x <= right; ++x) {
    for (int32_t y = top; y <= bottom; ++y) {
      const tqv::Pixel pixel = tqv::FetchPixelClamped(canvas, x, y);
      if (pixel == flash) continue;
      queue.PushSeed(x, y, SeedColour(pixel, stroke, factors));
      tqv::SetPixelChecked(canvas, x, y, flash);
    }
  }
}

void LightningBolt::LightOutput(const tqv::ImageBuffer& canvas, tqv::Pixel flash, tqv::ImageBuffer& output) const {
  // Most of the canvas is the flash grey: its light on each channel value is tabled.
  const int grey = tqv::Red(flash);
  uint8_t flashLight[256];
  // This is AddLight's formula with alpha 255, and the two must stay equal or flash and glow areas
  // would be lit differently. With grey 150, a channel of 100 becomes 100 + 148 x 150 x 255 /
  // 65536 = 186.
  for (int d = 0; d < 256; ++d) flashLight[d] = static_cast<uint8_t>(d + (tqv::kChannelCeiling - d) * grey * 255 / 65536);
  const int32_t width = std::min(width_, output.Width());
  const int32_t height = std::min(height_, output.Height());
  for (int32_t y = 0; y < height; ++y) {
    tqv::Pixel* row = output.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const tqv::Pixel light = tqv::FetchPixelClamped(canvas, x, y);
      if (light == flash) {
        const tqv::Pixel d = row[x];
        row[x] = tqv::MakePixel(flashLight[tqv::Red(d)], flashLight[tqv::Green(d)], flashLight[tqv::Blue(d)], 255);
      } else {
        AddLight(x, y, light, output);
      }
    }
  }
}

void LightningBolt::Draw(tqv::Allocator& allocator, tqv::ImageBuffer& canvas, tqv::ImageBuffer& output) {
  // Returning here uses no random numbers, so a bolt outside its window does not advance the
  // generator.
  if (!InWindow() || canvas.IsEmpty() || output.IsEmpty()) return;

  ring_.Push({start_.x, start_.y, end_.x, end_.y});
  Subdivide(depth_);

  const tqv::Pixel flash = FlashColour();
  tqv::ImageOps::Instance().Fill(canvas, flash);
  // The region starts inside out, so the first Include sets all four edges.
  Region touched{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                 std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  while (ring_.count > 0) DrawSegment(ring_.Pop(), canvas, touched);

  GlowQueue queue(allocator, TruncateToInt(static_cast<double>(width_) * height_ * kQueueShare));
  double factors[3];
  DecayFactors(factors);
  queue.SetDecayFactors(factors[0], factors[1], factors[2]);
  // Every pixel the stroke touched becomes a seed of light, and goes back to the flash colour.
  SeedStroke(canvas, flash, touched, queue, factors);
  queue.Spread(canvas);
  LightOutput(canvas, flash, output);
}

void AddLight(int32_t x, int32_t y, tqv::Pixel colour, tqv::ImageBuffer& image) {
  if (image.IsEmpty() || x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) return;
  tqv::Pixel& pixel = *image.RowPointer(x, y);
  const int alpha = tqv::Alpha(colour);
  // c x alpha is at most 65025, so even full light stops short of the ceiling: a channel of 0
  // becomes 246. A channel already above the ceiling is pulled down toward it.
  auto lift = [alpha](int d, int c) { return d + (tqv::kChannelCeiling - d) * c * alpha / 65536; };
  pixel = tqv::MakePixel(lift(tqv::Red(pixel), tqv::Red(colour)), lift(tqv::Green(pixel), tqv::Green(colour)),
                         lift(tqv::Blue(pixel), tqv::Blue(colour)), 255);
}

}  // namespace video::effects
