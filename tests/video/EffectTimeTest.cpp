// Reading the host's time and pixel aspect; zero denominators and huge values included.
#include <gtest/gtest.h>

#include <limits>

#include "hosts/video/HostRenderContext.h"
#include "video/families/common/EffectTime.h"

namespace {

using video::TimeRecord;

// Converting an out-of-range double or a NaN to an integer with a plain cast is undefined in C++,
// so the limits have to be settled before the cast. Truncation is toward zero: -2.9 gives -2,
// where rounding down would give -3.
TEST(EffectTime, ConversionsToIntegersSaturateAndNanGivesZero) {
  EXPECT_EQ(video::TruncateToInt(2.9), 2);
  EXPECT_EQ(video::TruncateToInt(-2.9), -2);
  EXPECT_EQ(video::TruncateToInt(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(video::TruncateToInt(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(video::TruncateToInt(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(video::TruncateToInt(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());
}

TEST(EffectTime, ZeroDenominatorsReadAsOne) {
  // Seconds divides the first field by the second, and FramesPerSecond the second by the third. A
  // zero divisor counts as 1, so {7, 0, 0} is 7 / 1 and {0, 30, 0} is 30 / 1.
  EXPECT_EQ(video::Seconds(TimeRecord{7, 0, 0}), 7.0);
  EXPECT_EQ(video::Seconds(TimeRecord{7, 2, 0}), 3.5);
  EXPECT_EQ(video::FramesPerSecond(TimeRecord{0, 30, 0}), 30.0);
  EXPECT_EQ(video::FramesPerSecond(TimeRecord{0, 30000, 1001}), 30000.0 / 1001.0);
}

TEST(EffectTime, ClipTimeCountsFramesFromTheClipStart) {
  videohost::HostParameterSet parameters;
  videohost::HostRenderContext context(parameters);
  videohost::HostTiming timing;
  timing.frameRate = TimeRecord{1, 25, 1};
  context.start = TimeRecord{100, 25, 1};     // 4 s
  context.current = TimeRecord{112, 25, 1};   // 4.48 s: frame 12 of the clip
  context.duration = TimeRecord{250, 25, 1};  // 10 s: 250 frames
  // The frame is counted from the clip's start, not from time zero: (4.48 - 4) s x 25 = 12, where
  // the current time alone would give 112.
  const video::ClipTime t = video::ReadClipTime(&context, &timing);
  EXPECT_EQ(t.frame, 12);
  EXPECT_EQ(t.clipFrames, 250);
  // Both pointers may be null, and the clip then stands at frame 0.
  EXPECT_EQ(video::ReadClipTime(nullptr, nullptr).frame, 0);
  // A clip 2^40 frames long saturates rather than wrapping.
  context.duration = TimeRecord{int64_t{1} << 40, 1, 1};
  EXPECT_EQ(video::ReadClipTime(&context, &timing).clipFrames, std::numeric_limits<int32_t>::max());
}

TEST(EffectTime, TheAnimationClockStepsInThirtiethsOfASecond) {
  // 1001 / 24000 s x 30 = 1.25, cut to step 1. The record's own rate of 23.976 fps plays no part.
  EXPECT_EQ(video::AnimationFrame(TimeRecord{1001, 24000, 1001}), 1);  // 0.0417 s
  EXPECT_EQ(video::AnimationFrame(TimeRecord{3, 1, 0}), 90);
  // The seconds are those of the whole step, 1 / 30, not the 0.0417 s that went in.
  EXPECT_DOUBLE_EQ(video::AnimationSeconds(TimeRecord{1001, 24000, 1001}), 1.0 / 30.0);
}

TEST(EffectTime, PixelAspectComesFromTheHostOrElseFromTheFormat) {
  videohost::HostTiming timing;
  timing.pixelAspect = 0.9;
  EXPECT_EQ(video::PixelAspect(&timing), 0.9);
  // Zero is no usable aspect, so the format decides, its picture taken as 4:3: 480 x 4 / (720 x 3)
  // = 0.889.
  timing.pixelAspect = 0.0;
  timing.format = video::FormatRecord{0, 0, 0, 720, 480};
  EXPECT_DOUBLE_EQ(video::PixelAspect(&timing), 480.0 * 4.0 / (720.0 * 3.0));
  timing.pixelAspect = 12.0;
  // Left and right are both 5, so the width is zero. With 12.0 from the host refused as well,
  // neither source is left and the result is 1.
  timing.format = video::FormatRecord{0, 5, 5, 5, 100};
  EXPECT_EQ(video::PixelAspect(&timing), 1.0);
  EXPECT_EQ(video::PixelAspect(nullptr), 1.0);
}

TEST(EffectTime, AnAspectOutside0_1To10FromEitherSourceGivesOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double hostAspect;
    video::FormatRecord format;
    double want;
  };
  // The host's aspect is tried first, then the format's, then 1. NaN compares false with both
  // limits, so it must fail a test for being inside the range. The 3 x 4 format shows that 10.0 is
  // refused: the answer is 16 / 9.
  const Row rows[] = {
      {nan, {0, 0, 0, 720, 480}, 480.0 * 4 / (720.0 * 3)},  // NaN from the host: the format's
      {inf, {0, 0, 0, 720, 480}, 480.0 * 4 / (720.0 * 3)},
      {0.05, {0, 0, 0, 0, 480}, 1.0},                         // zero width
      {20.0, {0, 0, 0, 720, 0}, 1.0},                         // zero height: aspect 0
      {0.0, {0, 0, 0, 720, -480}, 1.0},                       // negative height
      {-3.0, {0, 10, 10, 5, 100}, 1.0},                       // negative width
      {0.0, {0, 0, 0, 1, 100000}, 1.0},                       // far above 10
      {0.0, {0, 0, 0, 100000, 1}, 1.0},                       // far below 0.1
      {nan, {0, 0, 0, 0, 0}, 1.0},
      {0.1, {0, 0, 0, 4, 3}, 1.0},                            // the limits themselves are outside
      {10.0, {0, 0, 0, 3, 4}, 16.0 / 9.0},
      {9.99, {0, 0, 0, 0, 0}, 9.99},
  };
  videohost::HostTiming timing;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.hostAspect << " " << row.format.right << "x" << row.format.bottom);
    timing.pixelAspect = row.hostAspect;
    timing.format = row.format;
    EXPECT_DOUBLE_EQ(video::PixelAspect(&timing), row.want);
  }
}

TEST(EffectTime, TheClockReadsTheTimingsFrameRateRecord) {
  videohost::HostTiming timing;
  // The one record holds both the position (first over second field) and the rate (second over
  // third): 45045 / 30000 = 1.5015 s.
  timing.frameRate = TimeRecord{1001 * 45, 30000, 1001};  // frame 45 at 29.97 fps: 1.5015 s
  const TimeRecord clock = video::ClockRecord(&timing);
  EXPECT_DOUBLE_EQ(video::Seconds(clock), 1.5015);
  // 1.5015 x 30 = 45.045, cut to 45. The frame counter uses the record's own rate instead, 45045 /
  // 1001 = 45 exactly, and rounding must not drop it to 44.
  EXPECT_EQ(video::AnimationFrame(clock), 45);
  EXPECT_EQ(video::ClockFrameCounter(clock), 45);
  EXPECT_EQ(video::ClockFrameCounter(TimeRecord{-3, 2, 0}), -3);  // -1.5 s at 2 fps (c = 0 reads as 1)
  EXPECT_EQ(video::ClockFrameCounter(TimeRecord{int64_t{1} << 62, 1, 1}), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(video::AnimationFrame(TimeRecord{-(int64_t{1} << 62), 1, 1}), std::numeric_limits<int32_t>::min());
  // Without a timing the record must still be readable, at time zero.
  const TimeRecord none = video::ClockRecord(nullptr);
  EXPECT_EQ(video::Seconds(none), 0.0);
}

}  // namespace
