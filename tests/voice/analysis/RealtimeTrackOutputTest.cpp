// The analyser's track output: regions begun and lengthened, frames handed to the track.
#include <gtest/gtest.h>

#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterBlock.h"

namespace {

TEST(RealtimeTrackOutput, EachExtensionLengthensTheNewRegionByOneFramePeriod) {
  ParameterBlock p;
  RealtimeAnalyzer a(44100, &p);
  ASSERT_GT(a.framePeriod, 0.0);
  TrackChunk track;
  a.track = &track;
  // Without a region the track refuses the frame, and the frame does not leak.
  auto* early = new AnalysisFrame();
  EXPECT_EQ(a.AddFrame(early), 0);
  EXPECT_EQ(a.ExtendRegion(), 0);
  EXPECT_EQ(a.BeginRegion(), 0);
  ASSERT_EQ(track.GetRegionCount(), 1);
  a.AddFrame(new AnalysisFrame());
  const double before = track.LastRegion()->duration;
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(a.ExtendRegion(), 0);
  EXPECT_NEAR(track.LastRegion()->duration - before, 7 * a.framePeriod, 1e-12);
  EXPECT_EQ(a.BeginRegion(), 0);
  EXPECT_EQ(track.GetRegionCount(), 2);
  EXPECT_DOUBLE_EQ(track.LastRegion()->duration, 0.0);
  EXPECT_EQ(track.GetRegion(0)->GetFrameCount(), 1);
  a.track = nullptr;
}

}  // namespace
