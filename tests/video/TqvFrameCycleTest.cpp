// The TQV family's frame cycle: every effect draws the same picture, byte for byte,
// whether it reads and draws the host's frames themselves or copies of them (rows that
// are not whole pixels, or the host handing the input frame as the output).
#include <gtest/gtest.h>

#include "tests/support/Deliverables.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::FrameLayout;
using videohost::HostFrame;

std::vector<std::string> TqvDeliverables() {
  std::vector<std::string> names;
  for (const testsupport::Deliverable& d : testsupport::AllDeliverables())
    if (d.kind == "video" && d.name.rfind("TQV", 0) == 0) names.push_back(d.name);
  return names;
}

class TqvFrameCycle : public ::testing::TestWithParam<std::string> {};

TEST_P(TqvFrameCycle, HostFramesAndCopiesOfThemGiveTheSameBytes) {
  // Odd sizes; frame 10 is inside every effect's animation (Lightning and Laser strike).
  auto reference = videotest::PatternFrame(37, 23);
  const videohost::RenderRequest plainRequest = videotest::RequestAt(10);
  auto session = videotest::OpenEffect(GetParam());
  videohost::RenderResult plain = videotest::RenderOnFreshThread(*session, reference.get(), plainRequest);
  ASSERT_TRUE(plain.output);

  struct Case {
    const char* what;
    FrameLayout input, output;
  };
  // Paddings that are not whole pixels make the family copy the frames.
  const Case cases[] = {
      {"output rows not whole pixels", {0, 0, 0, false, 32}, {0, 0, 2, false, 32}},
      {"input rows not whole pixels, bottom-up", {0, 0, 3, true, 32}, {0, 0, 0, false, 32}},
      {"both bottom-up, whole pixels", {0, 0, 8, true, 32}, {0, 0, 4, true, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto input = reference->CopyAs(c.input);
    videohost::RenderRequest request = plainRequest;
    request.outputLayout = c.output;
    session = videotest::OpenEffect(GetParam());
    videohost::RenderResult result = videotest::RenderOnFreshThread(*session, input.get(), request);
    ASSERT_TRUE(result.output);
    EXPECT_TRUE(videotest::SamePicture(*result.output, *plain.output));
    EXPECT_TRUE(result.output->PaddingIntact());
    EXPECT_TRUE(input->PaddingIntact());
    EXPECT_TRUE(videotest::SamePicture(*input, *reference));  // the host's input is left alone
  }

  // The host hands the input frame back as the output (its buffer pool's spare).
  auto shared = reference->CopyAs(FrameLayout{0, 0, 0, false, 32});
  HostFrame* frame = shared.get();
  session = videotest::OpenEffect(GetParam());
  session->Recycle(std::move(shared));
  videohost::RenderResult result = videotest::RenderOnFreshThread(*session, frame, plainRequest);
  ASSERT_EQ(result.output.get(), frame);
  EXPECT_TRUE(videotest::SamePicture(*result.output, *plain.output));
}

INSTANTIATE_TEST_SUITE_P(Deliverables, TqvFrameCycle, ::testing::ValuesIn(TqvDeliverables()),
                         [](const auto& info) { return info.param; });

}  // namespace
