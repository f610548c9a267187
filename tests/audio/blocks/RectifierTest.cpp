/*
 * Compares the rectifier with a double-precision model that subtracts a running mean from the
 * doubled magnitude and mixes in the dry signal. The block keeps a ring and a sum for each channel
 * and one position for both, and these carry over between calls. Results therefore depend on
 * everything since construction or Reset, but not on how the signal is cut into pieces.
 */
#include "audio/framework/Rectifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

// The rectifier from its description, in double: twice the magnitude less the mean of the
// last 200 such values (zeros before the start), mixed with the dry signal.
std::vector<double> Reference(const std::vector<float>& x, double rectify) {
  std::vector<double> y(x.size());
  // The ring starts full of zeros, so its front is always the value from 200 samples ago and the
  // mean divides by 200 from the first sample on.
  std::deque<double> ring(CRectifier::kRingLength, 0.0);
  double sum = 0.0;
  for (size_t n = 0; n < x.size(); ++n) {
    const double r = 2.0 * std::fabs(static_cast<double>(x[n]));
    // The sum gains the new value and loses the oldest, which avoids adding up 200 values per
    // sample.
    sum += r - ring.front();
    ring.pop_front();
    ring.push_back(r);
    y[n] = (r - sum / CRectifier::kRingLength) * rectify + x[n] * (1.0 - rectify);
  }
  return y;
}

}  // namespace

TEST(Rectifier, NameIdParameterAndDisplay) {
  CRectifier r;
  EXPECT_EQ(BlockName(r), "Rectifier");
  EXPECT_EQ(r.GetClassId(), ClassId("QLrc"));
  EXPECT_EQ(r.GetParameterCount(), 1);
  EXPECT_FLOAT_EQ(r.GetParameter(CRectifier::kRectify), 0.9f);
  EXPECT_EQ(Name(r, 0), "Rectify");
  EXPECT_EQ(Label(r, 0), "%");
  EXPECT_EQ(Display(r, 0), "90.0");
  r.SetParameter(0, 0.565f);
  EXPECT_EQ(Display(r, 0), "56.5");
  for (int other : {-1, 1, 5}) {
    EXPECT_EQ(Name(r, other), "untouched");
    EXPECT_EQ(Label(r, other), "untouched");
    EXPECT_EQ(Display(r, other), "untouched");
  }
}

TEST(Rectifier, FollowsTheCentredMagnitudeMixedWithTheDrySignal) {
  const std::vector<float> x = Noise(5000, 0.7, 11);
  for (float rectify : {0.0f, 0.3f, 0.9f, 1.0f}) {
    const std::vector<double> expected = Reference(x, rectify);
    // The pieces include one frame short of the ring length, one longer than the ring and the
    // whole signal at once.
    for (unsigned piece : {1u, 7u, 199u, 512u, 5000u}) {
      for (Io io : {Io::Separate, Io::InPlace}) {
        CRectifier r;
        r.SetParameter(0, rectify);
        const Stereo out = RunBlock(r, Stereo(x, x), piece, io);
        for (size_t n = 0; n < x.size(); ++n) {
          ASSERT_NEAR(out.left[n], expected[n], 2e-6) << rectify << " piece " << piece << " frame " << n;
          // Both channels get the same input, so any mixing of their rings or sums would make them
          // differ.
          ASSERT_EQ(out.right[n], out.left[n]);
        }
      }
    }
  }
}

TEST(Rectifier, RectifyZeroPassesTheInputUnchangedWhileTheRingsFill) {
  CRectifier r;
  r.SetParameter(0, 0.0f);
  const std::vector<float> x = Noise(300, 0.5, 12);
  const Stereo out = RunBlock(r, Stereo(x, x), 64);
  EXPECT_EQ(out.left, x);
  // The rings must fill even when nothing of them is heard; otherwise turning Rectify up later
  // would start from a wrong mean.
  EXPECT_NE(r.GetSum(0), 0.0f);
}

TEST(Rectifier, AConstantSettlesAtZeroOnceTheRingIsFullAfterStartingHigh) {
  CRectifier r;
  r.SetParameter(0, 1.0f);
  const Stereo out = RunBlock(r, Stereo(400, -0.25f), 400);
  // The first sample is averaged against 199 zeros: 0.5 - 0.5 / 200.
  EXPECT_FLOAT_EQ(out.left[0], 0.5f - 0.5f / 200.0f);
  // After 101 values the mean is 0.5 * 101 / 200 = 0.2525, which leaves 0.2475.
  EXPECT_GT(out.left[100], 0.2f);
  // Frame 199 brings the 200th value, so the mean equals the value itself from here on.
  for (size_t n = 199; n < 400; ++n) EXPECT_NEAR(out.left[n], 0.0f, 1e-6) << n;
}

TEST(Rectifier, AccumulatingAddsOntoTheOutput) {
  CRectifier a, b;
  const std::vector<float> x = Noise(600, 0.5, 13);
  const Stereo base(std::vector<float>(600, 0.125f), std::vector<float>(600, -0.5f));
  const Stereo plain = RunBlock(a, Stereo(x, x), 128);
  const Stereo added = RunBlock(b, Stereo(x, x), 128, Io::Accumulate, &base);
  for (size_t n = 0; n < x.size(); ++n) {
    EXPECT_FLOAT_EQ(added.left[n], plain.left[n] + 0.125f);
    EXPECT_FLOAT_EQ(added.right[n], plain.right[n] - 0.5f);
  }
}

TEST(Rectifier, AnAbsentChannelIsLeftUntouchedWhileThePositionMovesOn) {
  CRectifier r;
  std::vector<float> left(50, 0.5f), right(50, 0.5f), outLeft(50, 7.0f);
  // The right channel lacks only its input; its output buffer is valid and must keep its contents.
  float* in[2] = {left.data(), nullptr};
  float* out[2] = {outLeft.data(), right.data()};
  EXPECT_TRUE(r.Process(in, out, 50, false));
  // The position serves both channels, so it advances even when one is absent. The left sum is 50
  // values of 2 * 0.5.
  EXPECT_EQ(r.GetPosition(), 50);
  EXPECT_EQ(r.GetSum(1), 0.0f);
  EXPECT_EQ(right, std::vector<float>(50, 0.5f));
  EXPECT_NE(outLeft[0], 7.0f);
  EXPECT_FLOAT_EQ(r.GetSum(0), 50.0f);
}

TEST(Rectifier, ResetClearsTheRingsSumsAndPosition) {
  CRectifier r;
  const std::vector<float> x = Noise(333, 0.5, 14);
  const Stereo first = RunBlock(r, Stereo(x, x), 100);
  EXPECT_TRUE(r.Reset());
  EXPECT_EQ(r.GetPosition(), 0);
  EXPECT_EQ(r.GetSum(0), 0.0f);
  EXPECT_EQ(r.GetSum(1), 0.0f);
  // An exact repeat needs the ring contents cleared too: stale values would be subtracted from the
  // zeroed sum as they leave.
  EXPECT_EQ(RunBlock(r, Stereo(x, x), 100).left, first.left);
}

TEST(Rectifier, CloneCopiesTheSettingButStartsWithEmptyRings) {
  CRectifier r;
  r.SetParameter(0, 0.4f);
  const std::vector<float> x = Noise(300, 0.5, 15);
  RunBlock(r, Stereo(x, x), 300);
  // Clone hands over ownership. The value 0.4 differs from the default 0.9, so a setting that was
  // not copied would show.
  std::unique_ptr<CFilterInterface> copy(r.Clone());
  ASSERT_TRUE(copy);
  EXPECT_FLOAT_EQ(copy->GetParameter(0), 0.4f);
  CRectifier fresh;
  fresh.SetParameter(0, 0.4f);
  EXPECT_EQ(RunBlock(*copy, Stereo(x, x), 300).left, RunBlock(fresh, Stereo(x, x), 300).left);
}
