// Every Brellin and strobe deliverable on 24- and 32-bit frames in both row orders, from
// one pixel to full HD, with row padding: nothing is read or written outside the frames
// (the sanitizer build checks), the padding keeps its bytes, and other depths are refused.
#include <gtest/gtest.h>

#include "hosts/video/HostSources.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::FrameLayout;

struct FrameCase {
  int32_t width, height, bits;
  bool bottomUp;
};

std::vector<FrameCase> Cases() {
  std::vector<FrameCase> cases;
  for (const int32_t bits : {24, 32})
    for (const bool bottomUp : {false, true})
      for (const auto& [w, h] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{7, 5}, std::pair{333, 201}})
        cases.push_back({w, h, bits, bottomUp});
  cases.push_back({1920, 1080, 24, true});
  cases.push_back({1920, 1080, 32, false});
  return cases;
}

const char* const kDeliverables[] = {"BrellinFancyFrame", "BrellinDeFlicker", "QuarlithTrailStrobe",
                                     "QuarlithFlashStrobe", "QuarlithWarpStrobe", "QuarlithStrobe"};

class FamilyFrames : public ::testing::TestWithParam<const char*> {};

TEST_P(FamilyFrames, RendersEveryDepthOrderAndSizeInsideTheFrames) {
  for (const FrameCase& c : Cases()) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits) +
                 (c.bottomUp ? " bottom-up" : ""));
    const FrameLayout layout{c.width, c.height, 3, c.bottomUp, c.bits};
    const videohost::HostClip clip{30, [layout](int32_t index) {
                                     return videohost::IndexedClipFrame(layout, index, 120);
                                   }};
    auto session = videotest::OpenEffect(GetParam());
    session->AttachSource(clip, layout, true);
    int32_t before = 0, after = 0;
    session->AttachNeighbours(clip, &before, &after);
    // Fancy Frame draws an ellipse with a moved and scaled picture; the others run
    // with their defaults.
    session->SetParameter(1, 3);
    session->SetParameter(17, 1.5);
    auto request = videotest::RequestAt(12, 30);
    request.outputLayout = layout;
    auto input = clip.make(12);
    auto result = session->Render(input.get(), request);
    EXPECT_EQ(result.begin, video::kOk);
    EXPECT_EQ(result.render, video::kOk);
    ASSERT_TRUE(result.output);
    EXPECT_TRUE(result.output->PaddingIntact());
    EXPECT_TRUE(input->PaddingIntact());
    EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
  }
}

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
