// Every Brellin and strobe deliverable given frames of a depth it does not take: the
// effects that read pixels refuse them, and nothing is written into the padding. (24- and
// 32-bit frames of every size and row order: the render sweep.)
#include <gtest/gtest.h>

#include "hosts/video/HostSources.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::FrameLayout;

const char* const kDeliverables[] = {"BrellinFancyFrame", "BrellinDeFlicker", "QuarlithTrailStrobe",
                                     "QuarlithFlashStrobe", "QuarlithWarpStrobe", "QuarlithStrobe"};

class FamilyFrames : public ::testing::TestWithParam<const char*> {};

TEST_P(FamilyFrames, RefusesFramesOfOtherDepthsAndLeavesThemAlone) {
  const FrameLayout layout{8, 4, 0, false, 16};
  const videohost::HostClip clip{30, [layout](int32_t) { return std::make_unique<videohost::HostFrame>(layout); }};
  auto session = videotest::OpenEffect(GetParam());
  session->AttachSource(clip, layout, true);
  int32_t before = 0, after = 0;
  session->AttachNeighbours(clip, &before, &after);
  auto request = videotest::RequestAt(3, 30);
  request.outputLayout = layout;
  auto input = clip.make(3);
  auto result = session->Render(input.get(), request);
  const std::string name = GetParam();
  // The effects that read pixels refuse; Time Warp and Freeze Frame hand the copy to the host.
  if (name != "QuarlithWarpStrobe" && name != "QuarlithStrobe") {
    EXPECT_EQ(result.render, video::kNoInputFrame);
  }
  ASSERT_TRUE(result.output);
  EXPECT_TRUE(result.output->PaddingIntact());
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyFrames, ::testing::ValuesIn(kDeliverables),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
