#include "audio/framework/Compander.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

void Set(CCompander& c, std::initializer_list<std::pair<int, float>> values) {
  for (auto [index, value] : values) c.SetParameter(index, value);
}

// The steady output level for a constant input: the detector settles on the input level,
// so the output is the static curve at that level.
double SteadyOutput(CCompander& c, float level) {
  c.Reset();
  Stereo in(48000, level);
  Stereo out = RunBlock(c, in, 512);
  return out.left.back();
}

}  // namespace

TEST(Compander, NamesLabelsAndDefaultDisplaysFollowTheTable) {
  CCompander c;
  EXPECT_EQ(BlockName(c), "Compander");
  EXPECT_EQ(c.GetClassId(), ClassId("QLcp"));
  const char* names[] = {"Pre Gain", "Compress", "Threshold", "Expand",   "Threshold",
                         "Attack",   "Release",  "Smoothing", "Post Gain"};
  const char* labels[] = {"dB", "Ratio", "dB", "Ratio", "dB", "ms", "ms", "untouched", "dB"};
  // The thresholds read -19 and -59: 0.8f and 0.4f lie just above their decimal values.
  const char* displays[] = {"0.0", "1.00:1", "-19", "1:1.00", "-59", "0.20", "4.00", "0.50", "0.0"};
  ASSERT_EQ(c.GetParameterCount(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Name(c, i), names[i]) << i;
    EXPECT_EQ(Label(c, i), labels[i]) << i;
    EXPECT_EQ(Display(c, i), displays[i]) << i;
  }
  EXPECT_EQ(Name(c, 9), "untouched");
  EXPECT_EQ(Display(c, 9), "untouched");
}

TEST(Compander, FullCompressionDisplaysTenThousandToOne) {
  CCompander c;
  c.SetParameter(CCompander::kCompress, 1.0f);
  EXPECT_EQ(Display(c, CCompander::kCompress), "10000.00:1");
}

TEST(Compander, RaisingTheExpansionThresholdDragsTheCompressionThresholdAlong) {
  CCompander c;
  c.SetParameter(CCompander::kExpandThreshold, 0.9f);
  EXPECT_FLOAT_EQ(c.GetParameter(CCompander::kCompressThreshold), 0.9f);
}

// Steady levels worked out by hand from the static curve.
struct CurveCase {
  const char* what;
  std::initializer_list<std::pair<int, float>> params;
  float input;
  double expectedDb;
};

TEST(Compander, SteadyLevelsFollowTheStaticCurve) {
  const CurveCase cases[] = {
      {"defaults pass a steady level", {}, 0.25f, Db(0.25)},
      // Slope 0 above -20 dB: the level is held at -20, and make-up adds 0.8 * 20 dB.
      {"limiting", {{CCompander::kCompress, 1.0f}}, 0.5f, -20.0 + 16.0},
      // 2:1 above -20 dB: 0 dB in gives -10, make-up 0.5 * 0.8 * 20 = 8 dB.
      {"two to one", {{CCompander::kCompress, 0.5f}}, 1.0f, -10.0 + 8.0},
      // Expansion factor 1 / (1 - 0.5 * 0.999) below -60 dB: -70 dB in.
      {"expansion",
       {{CCompander::kExpand, 0.5f}},
       static_cast<float>(std::pow(10.0, -70.0 / 20.0)),
       -70.0 / (1.0 - 0.4995) + (-60.0) * (1.0 - 1.0 / (1.0 - 0.4995))},
      // +12 dB before, -12 dB after, nothing in between.
      {"pre and post gain", {{CCompander::kPreGain, 0.75f}, {CCompander::kPostGain, 0.25f}}, 0.01f, -40.0},
  };
  for (const CurveCase& k : cases) {
    CCompander c;
    Set(c, k.params);
    EXPECT_NEAR(Db(SteadyOutput(c, k.input)), k.expectedDb, 0.01) << k.what;
  }
}

TEST(Compander, SilenceFromResetStaysSilentWithTheEnvelopeAtOrBelowItsFloor) {
  CCompander c;
  c.SetParameter(CCompander::kExpand, 1.0f);
  for (int block = 0; block < 200; ++block) {
    Stereo out = RunBlock(c, Stereo(512), 512);
    for (float y : out.left) ASSERT_EQ(y, 0.0f);
    ASSERT_GT(c.GetEnvelope(), 0.0f);
    ASSERT_LE(c.GetEnvelope(), 0.0001f);
  }
}

TEST(Compander, BothChannelsFeedOneDetector) {
  CCompander c;
  c.SetParameter(CCompander::kCompress, 1.0f);
  const float quiet = 0.01f;
  Stereo alone(24000);
  alone.right.assign(24000, quiet);
  const double rightAlone = RunBlock(c, alone, 512).right.back();
  c.Reset();
  Stereo loudLeft(24000);
  loudLeft.left.assign(24000, 1.0f);
  loudLeft.right.assign(24000, quiet);
  const double rightBesideLoud = RunBlock(c, loudLeft, 512).right.back();
  // Alone: -40 dB plus 16 dB of make-up. Beside a 0 dB left: the gain a 0 dB detector gives,
  // -20 dB held plus 16 dB of make-up.
  EXPECT_NEAR(Db(rightAlone / quiet), 16.0, 0.05);
  // The quiet channel pulls the shared detector down a little between the loud samples.
  EXPECT_NEAR(Db(rightBesideLoud / quiet), -4.0, 0.5);
}

TEST(Compander, ALevelAboveTwentyIsTrackedWithASoftenedEnvelope) {
  CCompander c;
  c.SetParameter(CCompander::kSmoothing, 0.0f);
  Stereo in(48000, 40.0f);
  RunBlock(c, in, 512);
  // Each step moves k of the way to 40, and the excess over 20 is then cut to 0.9 of itself:
  // the envelope settles where 0.1 (e - 20) = 0.9 k (40 - e).
  const double k = 10.0 / (0.02 * 48000.0);
  EXPECT_NEAR(c.GetEnvelope(), (2.0 + 36.0 * k) / (0.1 + 0.9 * k), 0.01);
}

TEST(Compander, ProcessingInPiecesEqualsProcessingWhole) {
  const Stereo in(Noise(5000, 0.8, 1), Noise(5000, 0.3, 2));
  CCompander whole;
  whole.SetParameter(CCompander::kCompress, 0.7f);
  whole.SetParameter(CCompander::kExpand, 0.4f);
  whole.SetParameter(CCompander::kExpandThreshold, 0.7f);
  const Stereo reference = RunBlock(whole, in, 5000);
  for (unsigned piece : {1u, 7u, 64u, 512u}) {
    for (Io io : {Io::Separate, Io::InPlace}) {
      CCompander c;
      c.SetParameter(CCompander::kCompress, 0.7f);
      c.SetParameter(CCompander::kExpand, 0.4f);
      c.SetParameter(CCompander::kExpandThreshold, 0.7f);
      EXPECT_EQ(RunBlock(c, in, piece, io).left, reference.left) << piece;
    }
  }
  CCompander acc;
  acc.SetParameter(CCompander::kCompress, 0.7f);
  acc.SetParameter(CCompander::kExpand, 0.4f);
  acc.SetParameter(CCompander::kExpandThreshold, 0.7f);
  const Stereo base(5000, 0.25f);
  const Stereo summed = RunBlock(acc, in, 64, Io::Accumulate, &base);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(summed.right[i], reference.right[i] + 0.25f);
}

TEST(Compander, EitherChannelAloneGivesTheSameOutputInAnyPieces) {
  // With one channel connected the detector follows that channel only, whichever it is.
  const std::vector<float> x = Noise(5000, 0.8, 3);
  auto alone = [&](int ch, unsigned piece) {
    CCompander c;
    Set(c, {{CCompander::kCompress, 0.7f}, {CCompander::kExpand, 0.4f}, {CCompander::kExpandThreshold, 0.7f}});
    std::vector<float> out(x.size(), 0.0f);
    for (size_t start = 0; start < x.size(); start += piece) {
      const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, x.size() - start));
      float* ins[2] = {nullptr, nullptr};
      float* outs[2] = {nullptr, nullptr};
      ins[ch] = const_cast<float*>(x.data() + start);
      outs[ch] = out.data() + start;
      c.Process(ins, outs, n, ch == 1);  // the right channel adds to the silence there
    }
    return out;
  };
  const std::vector<float> reference = alone(0, 5000);
  EXPECT_GT(*std::max_element(reference.begin(), reference.end()), 0.1f);
  for (unsigned piece : {1u, 37u, 64u, 100u, 5000u}) {
    EXPECT_EQ(alone(0, piece), reference) << piece;
    EXPECT_EQ(alone(1, piece), reference) << piece;
  }
}

TEST(Compander, FiniteInputNeverGivesANonFiniteOutput) {
  CCompander c;
  c.SetParameter(CCompander::kAttack, 0.0f);  // the attack overshoots
  c.SetParameter(CCompander::kExpand, 1.0f);
  Stereo in(6000);
  for (size_t i = 0; i < 2000; ++i) in.left[i] = in.right[i] = (i % 2 ? 1e30f : -1e30f);
  Stereo out = RunBlock(c, in, 64);
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out.left[i])) << i;
    ASSERT_TRUE(std::isfinite(out.right[i])) << i;
  }
}
