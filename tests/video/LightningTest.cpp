// Lightning through the video test host, on a black clip at 30 frames per second.
// Expected levels follow from the effect's definition: a pixel far from the bolt shows
// only the flash grey g added as light to black, trunc(248 x g x 255 / 65536); the
// brightest pixel is a stroke pixel of level s, trunc(248 x s x 255 / 65536).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::HostFrame;
using videotest::RequestAt;

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 480;
constexpr uint32_t kBlack = 0xFF000000u;
enum { kX = 0, kY = 1, kColor = 2, kRandomness = 3, kDuration = 4 };

int LightLevel(int grey) { return 248 * grey * 255 / 65536; }

int MaxChannel(const HostFrame& frame) {
  int best = 0;
  for (int32_t y = 0; y < frame.Height(); ++y)
    for (int32_t x = 0; x < frame.Width(); ++x) {
      const uint32_t p = frame.PixelAt(x, y);
      best = std::max({best, int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)});
    }
  return best;
}

// Pixels whose every channel equals `level`.
std::set<std::pair<int, int>> PixelsAtLevel(const HostFrame& frame, int level) {
  std::set<std::pair<int, int>> at;
  const uint32_t grey = kBlack | (uint32_t(level) * 0x010101u);
  for (int32_t y = 0; y < frame.Height(); ++y)
    for (int32_t x = 0; x < frame.Width(); ++x)
      if (frame.PixelAt(x, y) == grey) at.insert({x, y});
  return at;
}

class LightningOnBlack : public ::testing::Test {
 protected:
  std::unique_ptr<HostFrame> Render(int64_t frame, int64_t clipFrames, double duration = 50.0) {
    auto session = videotest::OpenEffect("TQVLightning");
    session->SetParameter(kDuration, duration);
    videohost::RenderResult result = session->Render(black_.get(), RequestAt(frame, clipFrames));
    EXPECT_EQ(result.begin, video::kOk);
    EXPECT_EQ(result.render, video::kOk);
    return std::move(result.output);
  }

  std::unique_ptr<HostFrame> black_ = videotest::SolidFrame(kWidth, kHeight, kBlack);
};

TEST_F(LightningOnBlack, DrawsNothingBeforeClipFrameEight) {
  for (int64_t frame = 0; frame < 8; ++frame) {
    SCOPED_TRACE(frame);
    auto out = Render(frame, 30);
    ASSERT_TRUE(out);
    EXPECT_TRUE(videotest::SamePicture(*out, *black_));
  }
}

// Duration 50 of a 30-frame clip holds the stroke for trunc(22 x 0.5) = 11 frames: white
// from frame 10 to 20, fading out over frames 21 to 26, gone from frame 27.
struct FlashRow {
  int64_t frame;
  int flashGrey;                   // the flash colour far from the bolt
  std::optional<int> strokeLevel;  // none: the frame is left as it is
};

TEST_F(LightningOnBlack, FlashesAndStrokesAtTheLevelsOfEachFrame) {
  const FlashRow rows[] = {
      {8, 50, 141},   // stroke (1 - (2/3)^2) x 255
      {9, 75, 226},   // stroke (1 - (1/3)^2) x 255
      {10, 150, 255}, {11, 75, 255}, {12, 50, 255}, {13, 0, 255}, {20, 0, 255},
      {21, 0, 187},   // (1 - 1/7)^2 x 255
      {26, 0, 5},     // (1 - 6/7)^2 x 255
      {27, 0, std::nullopt},
  };
  for (const FlashRow& row : rows) {
    SCOPED_TRACE(row.frame);
    auto out = Render(row.frame, 30);
    ASSERT_TRUE(out);
    if (!row.strokeLevel) {
      EXPECT_TRUE(videotest::SamePicture(*out, *black_));
      continue;
    }
    const uint32_t far = kBlack | (uint32_t(LightLevel(row.flashGrey)) * 0x010101u);
    EXPECT_EQ(out->PixelAt(kWidth - 1, kHeight - 1), far);
    EXPECT_EQ(out->PixelAt(0, kHeight - 1), far);
    const int brightest = LightLevel(*row.strokeLevel);
    EXPECT_LE(MaxChannel(*out), brightest);
    EXPECT_GE(MaxChannel(*out), brightest - 2);
  }
}

TEST_F(LightningOnBlack, DurationZeroStrikesFromFrameEightToFifteen) {
  for (int64_t frame : {7, 8, 12, 15, 16, 20}) {
    SCOPED_TRACE(frame);
    auto out = Render(frame, 300, 0.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(videotest::SamePicture(*out, *black_), frame < 8 || frame > 15);
  }
}

TEST_F(LightningOnBlack, DurationHundredHoldsUntilTheLastFrameOfTheClip) {
  auto out = Render(29, 30, 100.0);
  ASSERT_TRUE(out);
  EXPECT_GE(MaxChannel(*out), LightLevel(255) - 2);
}

TEST_F(LightningOnBlack, TheBoltIsTheSameInEveryFrameAndEveryRun) {
  // Frames 13 and 20 differ neither in flash nor in stroke: the same picture.
  auto thirteen = Render(13, 30);
  auto twenty = Render(20, 30);
  auto again = Render(13, 30);
  ASSERT_TRUE(thirteen && twenty && again);
  EXPECT_TRUE(videotest::SamePicture(*thirteen, *twenty));
  EXPECT_TRUE(videotest::SamePicture(*thirteen, *again));

  // At the flash the glow differs, but the fully lit stroke pixels are the same ones.
  auto ten = Render(10, 30);
  ASSERT_TRUE(ten);
  const auto core = PixelsAtLevel(*thirteen, LightLevel(255));
  EXPECT_GT(core.size(), 100u);
  EXPECT_EQ(PixelsAtLevel(*ten, LightLevel(255)), core);
}

TEST_F(LightningOnBlack, OtherRandomnessGivesAnotherBolt) {
  auto session = videotest::OpenEffect("TQVLightning");
  session->SetParameter(kRandomness, 51);
  auto other = session->Render(black_.get(), RequestAt(13, 30)).output;
  auto usual = Render(13, 30);
  ASSERT_TRUE(other && usual);
  EXPECT_NE(PixelsAtLevel(*other, LightLevel(255)), PixelsAtLevel(*usual, LightLevel(255)));
}

TEST_F(LightningOnBlack, TheBoltRunsFromTheTopEdgeToTheTarget) {
  auto out = Render(13, 30);
  ASSERT_TRUE(out);
  const auto core = PixelsAtLevel(*out, LightLevel(255));
  // Starts in row 0 within W x X -+ H x Y / 2 = 360 -+ 120.
  int topLeft = kWidth, topRight = -1;
  for (const auto& [x, y] : core)
    if (y == 0) topLeft = std::min(topLeft, x), topRight = std::max(topRight, x);
  ASSERT_GE(topRight, 0);
  EXPECT_GE(topLeft, 240);
  EXPECT_LE(topRight, 480);
  // Ends at the target (W x X, H x Y) = (360, 240).
  int nearest = kWidth + kHeight;
  for (const auto& [x, y] : core) nearest = std::min(nearest, std::abs(x - 360) + std::abs(y - 240));
  EXPECT_LE(nearest, 3);
  // Light reaches no further than about a hundred pixels from the stroke.
  for (int32_t x = 0; x < kWidth; ++x) ASSERT_EQ(out->PixelAt(x, kHeight - 1), kBlack) << x;
}

TEST_F(LightningOnBlack, ATimeRecordWithZeroDenominatorsReadsThemAsOne) {
  auto session = videotest::OpenEffect("TQVLightning");
  videohost::RenderRequest request = RequestAt(0, 30);
  request.current = video::TimeRecord{10, 0, 0};    // 10 s
  request.start = video::TimeRecord{0, 0, 0};
  request.duration = video::TimeRecord{40, 0, 0};   // 40 s
  request.frameRate = video::TimeRecord{0, 1, 0};   // 1 frame per second: frame 10, the peak
  auto out = session->Render(black_.get(), request).output;
  ASSERT_TRUE(out);
  EXPECT_EQ(out->PixelAt(kWidth - 1, kHeight - 1), kBlack | (uint32_t(LightLevel(150)) * 0x010101u));

  // No frame rate at all: every time is frame 0, before the strike.
  request.frameRate = video::TimeRecord{0, 0, 0};
  out = session->Render(black_.get(), request).output;
  ASSERT_TRUE(out);
  EXPECT_TRUE(videotest::SamePicture(*out, *black_));
}

}  // namespace
