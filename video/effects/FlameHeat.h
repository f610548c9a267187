// Flame's heat map: swaying flame tongues added row by row, each row one time step
// earlier than the row below so the shapes rise, then cooled with height and blurred
// along the rows. All its tables live in memory the caller gives (the work block);
// nothing allocates.
#pragma once

#include <cstdint>

#include "video/effects/SampleBilinear.h"

namespace video::effects {

// line[j] += ramp[j] for j < n: one value at a time, and eight at a time (AVX2) with the
// same single-precision sums.
void AddRamp(float* line, const float* ramp, int64_t n);
VIDEO_EFFECTS_AVX2 void AddRampAvx2(float* line, const float* ramp, int64_t n);

class FlameHeat {
 public:
  static constexpr int32_t kSineSize = 1000;
  static constexpr int32_t kRandomSize = 2000;
  static constexpr int32_t kTongues = 50;
  static constexpr int32_t kBlurRadius = 6;
  static constexpr int32_t kMargin = 50;  // heat columns beyond each side of the picture

  // Heat width = picture width + 100, heat height = picture height.
  struct Storage {
    float* sine;    // kSineSize
    float* random;  // kRandomSize
    float* line;    // width
    float* heat;    // width x height, row-major
    float* ramps;   // RampStorage(width)
  };
  // Floats the tongues' ramps take for a heat width.
  static int64_t RampStorage(int32_t width) { return kTongues * (2 * MaxHalfWidth(width) + 1); }
  FlameHeat(Storage storage, int32_t width, int32_t height);

  // Empties the heat: the next layer's rows are written rather than added to.
  void Clear();
  // New tongues for layer `seed`: the generator seeded with it fills the random table.
  void Reset(int32_t seed);
  // Adds one layer of tongues for the animation frame, `speed` their sway per frame.
  // Frames of 720 x 480 or 576 take their rows as two interleaved fields.
  void AddTongues(int32_t frame, double speed);
  // Cools each row by q more than the row below it (the bottom row by q), then replaces
  // each value by the mean of 13 along its row, the edges kept. Returns the largest
  // value left (-infinity for no values). A few rows at a time, while they are in cache.
  float CoolAndBlur(float q);

  // Each tongue's start on the line at time step t, one or two tongues at a time or, with
  // `wide`, four at a time (AVX2), in the same steps.
  void TongueStarts(int64_t t, int32_t* starts, bool wide) const;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const float* Row(int32_t y) const { return s_.heat + int64_t{y} * width_; }

 private:
  static int32_t MaxHalfWidth(int32_t width) { return 2 * (width / 30) + 1; }
  void LineProfile(int64_t t);
  // TongueStarts for the first tongues, four at a time; returns the tongues done.
  VIDEO_EFFECTS_AVX2 int32_t TongueStartsAvx2(double steps, int32_t* starts) const;
  void AddLine(int32_t y);

  Storage s_;
  // Per tongue of the current layer: its half-width and the values it adds along its
  // positions (2 falling by 1/hw a position, accumulated as the profile walks them).
  int32_t halfWidth_[kTongues] = {};
  float* ramp_[kTongues] = {};
  // Per tongue of the current layer, the parts of its two sway arguments that do not
  // change along the frame: (b + 1) x rate and b x 10, (a + 1) x rate and a x 10.
  alignas(32) double swayG_[kTongues] = {};
  alignas(32) double phaseG_[kTongues] = {};
  alignas(32) double swayH_[kTongues] = {};
  alignas(32) double phaseH_[kTongues] = {};
  int32_t width_;
  int32_t height_;
  bool empty_ = true;  // no layer added since Clear
};

}  // namespace video::effects
