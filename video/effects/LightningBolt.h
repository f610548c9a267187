// A bright stroke with a coloured glow and a grey flash of the whole picture, struck
// during a window of frames around a peak frame. The geometry depends only on the end
// points, the depth and the random sequence; the frame number changes only brightness
// and colour. Lives for one Render; its queue takes memory from the work block.
#pragma once

#include <cstdint>

#include "video/families/tqv/Allocator.h"
#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

class GlowQueue;

struct Point {
  double x = 0.0;
  double y = 0.0;
};

class LightningBolt {
 public:
  static constexpr int32_t kMaxDepth = 9;
  static constexpr int32_t kRingSize = 512;

  // A bolt from `start` to `end` whose segments are split `depth` times (at most 9).
  LightningBolt(int32_t width, int32_t height, Point start, Point end, int32_t depth);

  void SetFrames(int32_t current, int32_t peak);
  // Each factor is kept only when 0 <= value < 1.
  void SetBaseFactors(double red, double green, double blue);
  void SetFlashFactors(double red, double green, double blue);
  void SetFadeFrames(int32_t fadeIn, int32_t hold, int32_t fadeOut);

  // Strikes the bolt: outside its window of frames the output is left as it is.
  void Draw(tqv::Allocator& allocator, tqv::ImageBuffer& canvas, tqv::ImageBuffer& output);

 private:
  struct Segment {
    double x1, y1, x2, y2;
  };
  // Segments in first-in, first-out order; pushing past the last slot wraps.
  struct SegmentRing {
    Segment segments[kRingSize];
    int32_t read = 0;
    int32_t write = 0;
    int32_t count = 0;
    void Push(const Segment& s);
    Segment Pop();
  };

  bool InWindow() const;
  void Subdivide(int32_t depth);
  tqv::Pixel FlashColour() const;
  tqv::Pixel StrokeColour() const;
  void DecayFactors(double factors[3]) const;
  tqv::Pixel SeedColour(tqv::Pixel pixel, int stroke, const double factors[3]) const;
  // The region of the canvas the stroke may have touched, inclusive.
  struct Region {
    int32_t left, top, right, bottom;
    void Include(int32_t x, int32_t y);
  };
  void DrawSegment(const Segment& segment, tqv::ImageBuffer& canvas, Region& touched) const;
  void SeedStroke(tqv::ImageBuffer& canvas, tqv::Pixel flash, const Region& touched, GlowQueue& queue,
                  const double factors[3]) const;
  void LightOutput(const tqv::ImageBuffer& canvas, tqv::Pixel flash, tqv::ImageBuffer& output) const;

  int32_t width_;
  int32_t height_;
  int32_t frame_ = 0;
  int32_t peak_ = 0;
  SegmentRing ring_;
  Point start_;
  Point end_;
  int32_t depth_;
  int32_t fadeIn_ = 0;
  int32_t hold_ = 0;
  int32_t fadeOut_ = 0;
  double base_[3] = {0.85, 0.7, 0.96};
  double flash_[3] = {0.95, 0.93, 0.98};
};

// Adds light `colour` (weighted by its alpha) to pixel (x, y) of `image`: each channel
// moves toward 248 by the colour's share; alpha becomes 255. Points outside are ignored.
void AddLight(int32_t x, int32_t y, tqv::Pixel colour, tqv::ImageBuffer& image);

}  // namespace video::effects
