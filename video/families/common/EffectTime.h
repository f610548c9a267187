// How effects read the host's time. A TimeRecord {a, b, c} means a/b seconds, b/c frames
// per second and a/c frames. A zero denominator is read as 1, and every conversion to an
// integer saturates (NaN gives 0), so no host value can divide by zero or overflow.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "video/host/HostInterfaces.h"

namespace video {

// Truncates toward zero, saturating at the int32 limits; NaN gives 0. Inline: effects
// call it per pixel.
inline int32_t TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// a/b, with b = 0 read as 1.
double Seconds(const TimeRecord& time);
// b/c, with c = 0 read as 1.
double FramesPerSecond(const TimeRecord& rate);

// Duration of one frame in seconds, c/b, each zero word read as 1.
double FrameDuration(const TimeRecord& rate);

// Clip time: frame = trunc((current - start) x fps), clip length = trunc(duration x fps),
// fps taken from the timing's frame rate. Missing host objects read as time 0.
struct ClipTime {
  int32_t frame = 0;
  int32_t clipFrames = 0;
};
ClipTime ReadClipTime(IRenderContext* context, ITiming* timing);

// The record the animation clock reads: GetFrameRate of the timing, whose first / second
// is the frame's time in the clip and second / third the clip's rate. Time 0 at 1 frame
// per second without a timing.
TimeRecord ClockRecord(ITiming* timing);

// Animation clock: the current time in steps of 1/30 s, whatever the host's frame rate.
constexpr double kAnimationFramesPerSecond = 30.0;
int32_t AnimationFrame(const TimeRecord& current);
double AnimationSeconds(const TimeRecord& current);
// The clip's own frame count at this time: trunc(seconds x frames per second).
int32_t ClockFrameCounter(const TimeRecord& current);

// Pixel aspect: the timing's own, else height x 4 / (width x 3) of its format, each used
// only when it lies within 0.1..10 (so never 0, negative, infinite or NaN); else 1.
double PixelAspect(ITiming* timing);

}  // namespace video
