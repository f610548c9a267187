// Every TQV deliverable through the video test host with the host's odd values: pixel
// aspects it cannot use, empty and odd format records, and times far before and after
// the clip. (Registration and parameters: the suite table test; sizes, row orders and
// parameter limits: the render sweep.)
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tests/video/SuiteTable.h"
#include "tests/video/VideoTestSupport.h"
#include "video/host/EffectInterfaces.h"

namespace {

using videotest::DeliverableRow;
using videotest::RequestAt;

std::string RowName(const ::testing::TestParamInfo<DeliverableRow>& info) { return info.param.deliverable; }

class TqvEffect : public ::testing::TestWithParam<DeliverableRow> {};

void ExpectRendered(const videohost::RenderResult& result, int32_t width, int32_t height) {
  EXPECT_EQ(result.begin, video::kOk);
  EXPECT_EQ(result.render, video::kOk);
  EXPECT_EQ(result.end, video::kOk);
  ASSERT_TRUE(result.output);
  EXPECT_EQ(result.output->Width(), width);
  EXPECT_EQ(result.output->Height(), height);
}

TEST_P(TqvEffect, RendersWithUnusableAspectsAndExtremeTimes) {
  auto session = videotest::OpenEffect(GetParam().deliverable);
  auto input = videotest::PatternFrame(97, 61);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const video::FormatRecord formats[] = {{0, 0, 0, 0, 0}, {0, 10, 10, 5, 0}, {0, 0, 0, 720, 0}, {0, 0, 0, 0, 480}};
  for (double aspect : {0.0, nan, 0.05, 20.0})
    for (const video::FormatRecord& format : formats) {
      SCOPED_TRACE(::testing::Message() << "aspect " << aspect << " format " << format.right << "x" << format.bottom);
      videohost::RenderRequest request = RequestAt(3);
      request.pixelAspect = aspect;
      request.format = format;
      ExpectRendered(session->Render(input.get(), request), 97, 61);
    }
  const int64_t seconds[] = {-1, 1000000000000};
  for (int64_t s : seconds) {
    SCOPED_TRACE(::testing::Message() << "time " << s << " s");
    videohost::RenderRequest request = RequestAt(0);
    request.current = video::TimeRecord{s, 1, 1};
    request.frameRate = video::TimeRecord{s * 30, 30, 1};
    ExpectRendered(session->Render(input.get(), request), 97, 61);
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, TqvEffect,
                         ::testing::ValuesIn(videotest::FamilyRows(videotest::Family::kTqv)), RowName);

}  // namespace
