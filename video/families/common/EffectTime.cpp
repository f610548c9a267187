/*
 * Turns the host's rational time records into seconds, rates, frame numbers and a pixel aspect.
 * The three small divisions at the top guard their denominators, and the frame counts build on
 * them and end in TruncateToInt, which saturates.
 */
#include "video/families/common/EffectTime.h"

#include <cmath>
#include <limits>

namespace video {
namespace {
constexpr double kMinHostAspect = 0.1;
constexpr double kMaxHostAspect = 10.0;
constexpr double kMinFormatWidth = 0.1;

// Both ends are excluded, and a NaN fails both comparisons.
bool UsableAspect(double aspect) { return aspect > kMinHostAspect && aspect < kMaxHostAspect; }
}  // namespace

double Seconds(const TimeRecord& time) {
  return static_cast<double>(time.a) / static_cast<double>(time.b != 0 ? time.b : 1);
}

double FramesPerSecond(const TimeRecord& rate) {
  return static_cast<double>(rate.b) / static_cast<double>(rate.c != 0 ? rate.c : 1);
}

// Guards both words, so a zero rate gives a finite duration. For b = 30000 and c = 1001 the result
// is about 0.0334 s.
double FrameDuration(const TimeRecord& rate) {
  return static_cast<double>(rate.c != 0 ? rate.c : 1) / static_cast<double>(rate.b != 0 ? rate.b : 1);
}

ClipTime ReadClipTime(IRenderContext* context, ITiming* timing) {
  const double fps = timing != nullptr ? FramesPerSecond(timing->GetFrameRate()) : 0.0;
  if (context == nullptr) return {};
  // Frames count from the clip's start: 2.5 s after it at 30 frames per second is frame 75.
  // Without a timing fps is 0, so both counts are 0.
  const double elapsed = Seconds(context->GetCurrentTime()) - Seconds(context->GetStartTime());
  ClipTime time;
  time.frame = TruncateToInt(elapsed * fps);
  time.clipFrames = TruncateToInt(Seconds(context->GetDuration()) * fps);
  return time;
}

TimeRecord ClockRecord(ITiming* timing) { return timing != nullptr ? timing->GetFrameRate() : TimeRecord{0, 1, 1}; }

int32_t ClockFrameCounter(const TimeRecord& current) {
  return TruncateToInt(Seconds(current) * FramesPerSecond(current));
}

int32_t AnimationFrame(const TimeRecord& current) {
  return TruncateToInt(Seconds(current) * kAnimationFramesPerSecond);
}

// At 0.05 s the frame is trunc(1.5) = 1, so the result is 1/30 s.
double AnimationSeconds(const TimeRecord& current) {
  return AnimationFrame(current) / kAnimationFramesPerSecond;
}

double PixelAspect(ITiming* timing) {
  if (timing == nullptr) return 1.0;
  const double aspect = timing->GetPixelAspect();
  if (UsableAspect(aspect)) return aspect;
  const FormatRecord format = timing->GetFormat();
  const double width = static_cast<double>(format.right) - format.left;
  const double height = static_cast<double>(format.bottom) - format.top;
  if (!(width > kMinFormatWidth)) return 1.0;
  // The pixel shape that makes the whole format 4:3: 720x480 gives 1920 / 2160, about 0.889. A
  // zero or negative height fails the range test and ends as 1.
  const double fromFormat = (height * 4.0) / (width * 3.0);
  return UsableAspect(fromFormat) ? fromFormat : 1.0;
}

}  // namespace video
