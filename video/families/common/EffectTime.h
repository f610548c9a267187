// How effects read the host's time. A TimeRecord {a, b, c} means a/b seconds, b/c frames
// per second and a/c frames. A zero denominator is read as 1, and every conversion to an
// integer saturates (NaN gives 0), so no host value can divide by zero or overflow.
#pragma once

#include <cstdint>

#include "video/host/HostInterfaces.h"

namespace video {

// Truncates toward zero, saturating at the int32 limits; NaN gives 0.
int32_t TruncateToInt(double value);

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

// Animation clock: the current time in steps of 1/30 s, whatever the host's frame rate.
constexpr double kAnimationFramesPerSecond = 30.0;
int32_t AnimationFrame(const TimeRecord& current);
double AnimationSeconds(const TimeRecord& current);

// Pixel aspect: the timing's own when 0.1 < aspect < 10, else height x 4 / (width x 3)
// of its format, else 1.
double PixelAspect(ITiming* timing);

}  // namespace video
