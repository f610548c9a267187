/*
 * Feeds known signals through the noise gate and reads back the gain it applied, its state and its
 * derived steps. Gate cuts the input into pieces and calls Process on each, and Gains divides
 * output by input to recover the gain frame by frame. The gate carries its gain and state from one
 * call to the next, so the cases build a new gate instead of reusing one. Ramp lengths are counted
 * in frames at kRate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/framework/NoiseGate.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

// No test here sets a rate on the gate, so this has to equal the rate the gate starts with.
constexpr double kRate = 48000.0;

// Runs the gate over stereo input in pieces, replacing or accumulating; either channel's
// buffers may be left out.
Stereo Gate(CNoiseGate& gate, const Stereo& in, unsigned piece, bool accumulate = false, const Stereo* base = nullptr,
            bool leftPresent = true) {
  // Starting from a copy of the base lets a test see both what was added to it and what was left
  // unwritten.
  Stereo out = base ? *base : Stereo(in.size());
  // Process takes pointers to non-const floats, so it gets a copy and the caller's input stays
  // intact for Gains.
  Stereo work = in;
  for (size_t start = 0; start < in.size(); start += piece) {
    // The last piece may be short: 9000 frames in pieces of 997 end with one of 27.
    const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, in.size() - start));
    // Only the input pointer goes missing; the left output stays valid, so a write to it would
    // show.
    float* ins[2] = {leftPresent ? work.left.data() + start : nullptr, work.right.data() + start};
    float* outs[2] = {out.left.data() + start, out.right.data() + start};
    gate.Process(ins, outs, n, accumulate);
  }
  return out;
}

// The gain the gate applied at each frame, read from a channel whose input is never zero.
std::vector<double> Gains(const Stereo& in, const Stereo& out) {
  std::vector<double> g(in.size());
  // A zero input would give 0/0. At full gain the quotient is x/x, exactly 1, which is why the
  // tests may compare with 1.0 directly.
  for (size_t i = 0; i < in.size(); ++i) g[i] = out.right[i] / in.right[i];
  return g;
}

// Quiet, then loud from `loudFrom` up to `loudTo`, then quiet again, on the right channel.
Stereo Burst(size_t n, size_t loudFrom, size_t loudTo, float quiet, float loud) {
  Stereo s(n, 0.0f);
  // The left channel stays silent, so the right alone decides when the gate opens.
  for (size_t i = 0; i < n; ++i) s.right[i] = (i >= loudFrom && i < loudTo) ? loud : quiet;
  return s;
}

}  // namespace

TEST(NoiseGate, NamesLabelsAndDefaultDisplaysFollowTheTable) {
  CNoiseGate g;
  EXPECT_EQ(BlockName(g), "Noise Gate");
  EXPECT_EQ(g.GetClassId(), ClassId("QLng"));
  ASSERT_EQ(g.GetParameterCount(), 3);
  const char* names[] = {"Threshold", "Attack", "Release"};
  const char* labels[] = {"dB", "ms", "ms"};
  // 100 * 0.8f - 100 in double is -19.99999..., 1000 * 0.04f is 39.99999..., both truncated.
  const char* displays[] = {"-19", "2.00", "39"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Name(g, i), names[i]) << i;
    EXPECT_EQ(Label(g, i), labels[i]) << i;
    EXPECT_EQ(Display(g, i), displays[i]) << i;
  }
  // One index below the range and one just past it.
  for (int i : {-1, 3}) {
    EXPECT_EQ(Name(g, i), "untouched");
    EXPECT_EQ(Label(g, i), "untouched");
    EXPECT_EQ(Display(g, i), "untouched");
  }
  EXPECT_FLOAT_EQ(g.GetParameter(CNoiseGate::kThreshold), 0.8f);
  EXPECT_FLOAT_EQ(g.GetParameter(CNoiseGate::kAttack), 0.02f);
  EXPECT_FLOAT_EQ(g.GetParameter(CNoiseGate::kRelease), 0.04f);
}

TEST(NoiseGate, DisplaysTruncateTheDoubleProduct) {
  struct Case {
    int index;
    float v;
    const char* text;
  } cases[] = {
      {CNoiseGate::kThreshold, 1.0f, "0"},   {CNoiseGate::kThreshold, 0.0f, "-100"},
      {CNoiseGate::kThreshold, 0.5f, "-50"}, {CNoiseGate::kAttack, 0.005f, "0.50"},
      {CNoiseGate::kAttack, 0.03f, "3.00"},  {CNoiseGate::kRelease, 0.015f, "14"},
      {CNoiseGate::kRelease, 0.175f, "174"}, {CNoiseGate::kRelease, 1.0f, "1000"},
  };
  // Floats just under their decimal value show the truncation: 0.015f times 1000 is 14.9999997 and
  // reads 14, while 0.5f is exact and gives -50. Attack reads as 100 times the value with two
  // decimals, so 0.03 gives 3.00.
  for (const Case& k : cases) {
    CNoiseGate g;
    g.SetParameter(k.index, k.v);
    EXPECT_EQ(Display(g, k.index), k.text) << k.index << " at " << k.v;
  }
}

TEST(NoiseGate, UpdateDerivesStepsAndThresholdFromTheValues) {
  struct Case {
    float threshold, attack, release;
  } cases[] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.02f, 0.04f}, {0.74f, 0.00987f, 0.0462f}};
  // A threshold of 0.74 is -26 dB, about 0.0501. The added 0.001 keeps the divisors above zero:
  // attack 0 gives a step of 1/48 and release 0 one of 1/480.
  for (const Case& k : cases) {
    CNoiseGate g;
    g.SetParameter(CNoiseGate::kThreshold, k.threshold);
    g.SetParameter(CNoiseGate::kAttack, k.attack);
    g.SetParameter(CNoiseGate::kRelease, k.release);
    EXPECT_NEAR(g.GetThreshold(), std::pow(10.0, (100.0 * k.threshold - 100.0) / 20.0), 1e-6 * g.GetThreshold());
    EXPECT_NEAR(g.GetAttackStep(), 1.0 / ((k.attack + 0.001) * kRate), 1e-6 * g.GetAttackStep());
    EXPECT_NEAR(g.GetReleaseStep(), 1.0 / ((k.release + 0.001) * kRate * 10.0), 1e-6 * g.GetReleaseStep());
  }
  CNoiseGate g;
  g.SetParameter(CNoiseGate::kThreshold, 0.0f);
  EXPECT_FLOAT_EQ(g.GetThreshold(), 0.00001f);
}

TEST(NoiseGate, SilentFromConstructionUntilASampleReachesTheThreshold) {
  CNoiseGate g;
  g.SetParameter(CNoiseGate::kThreshold, 1.0f);  // 0 dB: only full scale opens
  // The peaks stay below 0.999, just under the threshold of 1.
  const Stereo quiet(Noise(4000, 0.999, 3), Noise(4000, 0.999, 4));
  const Stereo out = Gate(g, quiet, 128);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
  EXPECT_EQ(g.GetGateState(), CNoiseGate::kClosed);
}

TEST(NoiseGate, ASampleExactlyAtTheThresholdOrItsNegativeOpens) {
  for (float x : {1.0f, -1.0f, 1.5f, -7.0f}) {
    CNoiseGate g;
    g.SetParameter(CNoiseGate::kThreshold, 1.0f);
    // Two zero frames follow the loud one. The gate must still be opening after them, so a quiet
    // sample does not break off an attack that has begun.
    Stereo in(3, 0.0f);
    in.left[0] = x;
    Gate(g, in, 3);
    EXPECT_EQ(g.GetGateState(), CNoiseGate::kOpening) << x;
    EXPECT_GT(g.GetGain(), 0.0f) << x;
  }
  // This literal rounds to a float just below 1, so it tests the near side of the comparison.
  for (float x : {0.9999999f, -0.9999999f}) {
    CNoiseGate g;
    g.SetParameter(CNoiseGate::kThreshold, 1.0f);
    Stereo in(3, 0.0f);
    in.left[0] = x;
    Gate(g, in, 3);
    EXPECT_EQ(g.GetGateState(), CNoiseGate::kClosed) << x;
  }
}

// The ramps, counted in frames: opening takes (Attack + 0.001) fs frames to full gain, and
// after the last loud frame the gain stays above zero for (Release + 0.001) 10 fs frames.
TEST(NoiseGate, RampsTakeTheirTimesInFramesWithinOne) {
  struct Case {
    float attack, release;
  } cases[] = {{0.0f, 0.0f}, {0.02f, 0.04f}, {0.005f, 0.015f}, {0.0099f, 0.0924f}, {0.03f, 0.175f}};
  for (const Case& k : cases) {
    CNoiseGate g;
    g.SetParameter(CNoiseGate::kThreshold, 0.5f);  // -50 dB
    g.SetParameter(CNoiseGate::kAttack, k.attack);
    g.SetParameter(CNoiseGate::kRelease, k.release);
    // Attack 0.02 gives 0.021 * 48000 = 1008 frames, and release 0.04 gives 0.041 * 10 * 48000 =
    // 19680.
    const double opening = (k.attack + 0.001) * kRate, closing = (k.release + 0.001) * 10.0 * kRate;
    // The 500 extra loud frames let the gain reach 1 before the release begins; otherwise the fall
    // would start part way down.
    const size_t loudFrom = 100, loudTo = loudFrom + static_cast<size_t>(opening) + 500;
    // The quiet level of 0.001 lies under the -50 dB threshold of about 0.0032, yet is not zero,
    // so the gain stays readable throughout.
    const Stereo in = Burst(loudTo + static_cast<size_t>(closing) + 500, loudFrom, loudTo, 0.001f, 0.5f);
    const std::vector<double> gain = Gains(in, Gate(g, in, 256));
    size_t open = loudFrom;
    while (open < gain.size() && gain[open] < 1.0) ++open;
    size_t closed = loudTo;
    while (closed < gain.size() && gain[closed] > 0.0) ++closed;
    // The ramp ends on the first whole frame at or after the stated time: within one frame,
    // plus a hair for the rounding of the step to float.
    EXPECT_NEAR(static_cast<double>(open - loudFrom), opening + 0.5, 0.51) << k.attack;
    EXPECT_NEAR(static_cast<double>(closed - loudTo), closing + 0.5, 0.51) << k.release;
    // Linear in between.
    EXPECT_NEAR(gain[loudFrom + static_cast<size_t>(opening / 2)], 0.5, 2.0 / opening) << k.attack;
    // The tolerance is what the ramp covers in two frames.
    EXPECT_NEAR(gain[loudTo + static_cast<size_t>(closing / 2)], 0.5, 2.0 / closing) << k.release;
  }
}

TEST(NoiseGate, AttackAndReleaseZeroOpenWithinAMillisecondAndCloseWithinTen) {
  CNoiseGate g;
  g.SetParameter(CNoiseGate::kAttack, 0.0f);
  g.SetParameter(CNoiseGate::kRelease, 0.0f);
  const Stereo in = Burst(2000, 10, 200, 0.0001f, 0.9f);
  const std::vector<double> gain = Gains(in, Gate(g, in, 64));
  // The attack takes 0.001 * 48000 = 48 frames and the release ten times that, with one frame
  // allowed for rounding. Exact 1.0 and 0.0 require the ramps to stop at their limits, since
  // summed float steps need not land there.
  EXPECT_EQ(gain[10 + 49], 1.0);
  EXPECT_EQ(gain[200 + 481], 0.0);
}

TEST(NoiseGate, LoudSamplesHoldTheGainOpenAndEachChannelDetectsForBoth) {
  CNoiseGate g;
  g.SetParameter(CNoiseGate::kThreshold, 0.8f);  // -20 dB
  // Left carries a loud click every 100 frames; right a steady quiet signal it gates.
  const size_t n = 20000;
  Stereo in(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    in.left[i] = (i % 100 == 0) ? 0.5f : 0.0f;
    in.right[i] = 0.01f;
  }
  const std::vector<double> gain = Gains(in, Gate(g, in, 333));
  // Opening takes 0.021 s; afterwards the release (0.41 s) barely starts between clicks.
  for (size_t i = 2000; i < n; ++i) ASSERT_GT(gain[i], 0.99) << i;
}

TEST(NoiseGate, PiecesReplacingAndAccumulatingAgree) {
  Stereo in(Noise(9000, 0.3, 7), Noise(9000, 0.05, 8));
  // The threshold is -10 dB, about 0.316, so noise up to 0.3 leaves the gate shut and only this
  // burst opens it. The attack outlasts the burst and the release runs past the end, so the piece
  // borders fall inside both ramps.
  for (size_t i = 3000; i < 3100; ++i) in.left[i] = 0.9f;
  CNoiseGate whole;
  whole.SetParameter(CNoiseGate::kThreshold, 0.9f);
  const Stereo reference = Gate(whole, in, 9000);
  for (unsigned piece : {1u, 7u, 64u, 997u}) {
    CNoiseGate g;
    g.SetParameter(CNoiseGate::kThreshold, 0.9f);
    EXPECT_EQ(Gate(g, in, piece).right, reference.right) << piece;
  }
  const Stereo base(Noise(9000, 1, 9), Noise(9000, 1, 10));
  CNoiseGate g;
  g.SetParameter(CNoiseGate::kThreshold, 0.9f);
  const Stereo sum = Gate(g, in, 512, true, &base);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(sum.left[i], base.left[i] + reference.left[i]) << i;
}

TEST(NoiseGate, AnAbsentBufferLeavesItsOutputAloneAndItsChannelOutOfDetection) {
  CNoiseGate g;
  Stereo in(1000, 0.0f);
  for (size_t i = 0; i < in.size(); ++i) in.left[i] = 0.9f, in.right[i] = 0.001f;
  const Stereo base(1000, 0.25f);
  // The base of 0.25 shows the left output was not even cleared, although this run replaces. The
  // right output is replaced by silence, because 0.001 lies below the default threshold of 0.1.
  const Stereo out = Gate(g, in, 100, false, &base, /*leftPresent=*/false);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out.left[i], 0.25f) << i;
    ASSERT_EQ(out.right[i], 0.0f) << i;  // the loud left no longer opens the gate
  }
}

TEST(NoiseGate, ResetClosesTheGateAndParameterChangesKeepTheGain) {
  CNoiseGate g;
  const Stereo in = Burst(3000, 0, 3000, 0.9f, 0.9f);
  Gate(g, in, 512);
  EXPECT_GT(g.GetGain(), 0.9f);
  const float before = g.GetGain();
  const int state = g.GetGateState();
  // Setting a parameter recomputes the steps, but a jump in gain at that moment would be heard as
  // a click.
  g.SetParameter(CNoiseGate::kRelease, 0.5f);
  EXPECT_EQ(g.GetGain(), before);
  EXPECT_EQ(g.GetGateState(), state);
  EXPECT_TRUE(g.Reset());
  EXPECT_EQ(g.GetGain(), 0.0f);
  EXPECT_EQ(g.GetGateState(), CNoiseGate::kClosed);
}
