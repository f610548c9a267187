// Laser through the video test host, on a black 720x480 clip at 30 frames per second.
// Laser does not seed the generator, so every frame is rendered on a fresh thread, where
// the generator starts from its initial state. Colour 0 makes the glow red.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tests/video/VideoTestSupport.h"

namespace {

using videohost::HostFrame;
using videotest::RequestAt;

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 480;
constexpr uint32_t kBlack = 0xFF000000u;
enum { kX = 0, kY = 1, kAngle = 2, kLength = 3, kColor = 4, kDuration = 5 };

int Red(uint32_t p) { return int((p >> 16) & 0xFF); }
int LightLevel(int grey) { return 248 * grey * 255 / 65536; }

class LaserOnBlack : public ::testing::Test {
 protected:
  std::unique_ptr<HostFrame> Render(int64_t frame, std::initializer_list<std::pair<int, double>> values,
                                    int64_t clipFrames = 300) {
    auto session = videotest::OpenEffect("TQVLaser");
    for (const auto& [id, value] : values) session->SetParameter(id, value);
    videohost::RenderResult result = videotest::RenderOnFreshThread(*session, black_.get(), RequestAt(frame, clipFrames));
    EXPECT_EQ(result.render, video::kOk);
    return std::move(result.output);
  }

  std::unique_ptr<HostFrame> black_ = videotest::SolidFrame(kWidth, kHeight, kBlack);
};

TEST_F(LaserOnBlack, StrikesFromTheFirstFrameOfTheClip) {
  // Duration 0: frames 0 to 7 (peak 2, fade-out of 6 frames); the flash peaks at frame 2.
  for (int64_t frame : {0, 1, 2, 5, 7, 8, 9}) {
    SCOPED_TRACE(frame);
    auto out = Render(frame, {{kDuration, 0}});
    ASSERT_TRUE(out);
    EXPECT_EQ(videotest::SamePicture(*out, *black_), frame >= 8);
  }
  auto peak = Render(2, {});
  ASSERT_TRUE(peak);
  EXPECT_EQ(peak->PixelAt(0, kHeight - 1), kBlack | (uint32_t(LightLevel(150)) * 0x010101u));
}

struct AngleRow {
  double angle;
  int dx, dy;  // unit step of the beam on the screen
};

TEST_F(LaserOnBlack, AnglesTurnCounterClockwiseFromTheRight) {
  const AngleRow rows[] = {{0, 1, 0}, {90, 0, -1}, {180, -1, 0}, {270, 0, 1}};
  for (const AngleRow& row : rows) {
    SCOPED_TRACE(row.angle);
    auto out = Render(5, {{kAngle, row.angle}});
    ASSERT_TRUE(out);
    // The beam starts at the centre (360, 240) and runs 432 pixels (half the diagonal).
    for (int d : {20, 100, 200}) EXPECT_GE(Red(out->PixelAt(360 + row.dx * d, 240 + row.dy * d)), 240) << d;
    // Behind the start the glow has died away within about a hundred pixels.
    EXPECT_EQ(out->PixelAt(360 - row.dx * 200, 240 - row.dy * 200), kBlack);
  }
}

TEST_F(LaserOnBlack, LengthHundredReachesTheFramesDiagonal) {
  // From the top-left corner toward the bottom-right one: the diagonal's own angle.
  const double diagonal = std::atan2(double(kHeight), double(kWidth)) * 180.0 / std::numbers::pi;
  auto cornerLight = [&](double length) {
    auto out = Render(5, {{kX, 0}, {kY, 0}, {kAngle, 360.0 - diagonal}, {kLength, length}});
    int best = 0;
    for (int y = kHeight - 3; y < kHeight; ++y)
      for (int x = kWidth - 3; x < kWidth; ++x) best = std::max(best, Red(out->PixelAt(x, y)));
    return best;
  };
  EXPECT_GE(cornerLight(100), 150);
  EXPECT_EQ(cornerLight(80), 0);
}

TEST_F(LaserOnBlack, ABeamLeavingTheFrameDrawsItsVisiblePart) {
  // Straight up from the bottom edge, far longer than the frame is high.
  auto out = Render(5, {{kY, 100}, {kAngle, 90}, {kLength, 100}});
  ASSERT_TRUE(out);
  for (int y : {0, 100, 300, 470}) EXPECT_GE(Red(out->PixelAt(360, y)), 240) << y;
}

TEST_F(LaserOnBlack, TheSameParametersGiveTheSamePictureOnAFreshThread) {
  auto a = Render(3, {{kAngle, 33}});
  auto b = Render(3, {{kAngle, 33}});
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(videotest::SamePicture(*a, *b));
}

}  // namespace
