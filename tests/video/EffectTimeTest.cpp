// Reading the host's time and pixel aspect; zero denominators and huge values included.
#include <gtest/gtest.h>

#include <limits>

#include "hosts/video/HostRenderContext.h"
#include "video/families/common/EffectTime.h"

namespace {

using video::TimeRecord;

TEST(EffectTime, ConversionsToIntegersSaturateAndNanGivesZero) {
  EXPECT_EQ(video::TruncateToInt(2.9), 2);
  EXPECT_EQ(video::TruncateToInt(-2.9), -2);
  EXPECT_EQ(video::TruncateToInt(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(video::TruncateToInt(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(video::TruncateToInt(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(video::TruncateToInt(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());
}

TEST(EffectTime, ZeroDenominatorsReadAsOne) {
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
  const video::ClipTime t = video::ReadClipTime(&context, &timing);
  EXPECT_EQ(t.frame, 12);
  EXPECT_EQ(t.clipFrames, 250);
  EXPECT_EQ(video::ReadClipTime(nullptr, nullptr).frame, 0);
  // A clip 2^40 frames long saturates rather than wrapping.
  context.duration = TimeRecord{int64_t{1} << 40, 1, 1};
  EXPECT_EQ(video::ReadClipTime(&context, &timing).clipFrames, std::numeric_limits<int32_t>::max());
}

TEST(EffectTime, TheAnimationClockStepsInThirtiethsOfASecond) {
  EXPECT_EQ(video::AnimationFrame(TimeRecord{1001, 24000, 1001}), 1);  // 0.0417 s
  EXPECT_EQ(video::AnimationFrame(TimeRecord{3, 1, 0}), 90);
  EXPECT_DOUBLE_EQ(video::AnimationSeconds(TimeRecord{1001, 24000, 1001}), 1.0 / 30.0);
}

TEST(EffectTime, PixelAspectComesFromTheHostOrElseFromTheFormat) {
  videohost::HostTiming timing;
  timing.pixelAspect = 0.9;
  EXPECT_EQ(video::PixelAspect(&timing), 0.9);
  timing.pixelAspect = 0.0;
  timing.format = video::FormatRecord{0, 0, 0, 720, 480};
  EXPECT_DOUBLE_EQ(video::PixelAspect(&timing), 480.0 * 4.0 / (720.0 * 3.0));
  timing.pixelAspect = 12.0;
  timing.format = video::FormatRecord{0, 5, 5, 5, 100};
  EXPECT_EQ(video::PixelAspect(&timing), 1.0);
  EXPECT_EQ(video::PixelAspect(nullptr), 1.0);
}

}  // namespace
