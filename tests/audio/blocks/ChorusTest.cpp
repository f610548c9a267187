/*
 * Checks the chorus through its texts, its output and the state of its voices. Audio tests set
 * parameters on the 0 to 1 scale, start the block so that its lines have buffers, and then push
 * audio through it. Impulse tests hold the modulation still, so an echo falls on one predictable
 * frame. Tests with jitter depend on the shared random generator and so seed it first. The
 * remaining tests feed extreme values, near-full-range audio or a missing channel and look for
 * finite or unchanged output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/framework/Chorus.h"
#include "platform/crt/Random.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

// A steady chorus: no LFO depth, no jitter, no feedback, the given layers, delay and mix.
void Steady(CChorus& chorus, float layers, float delay, float mix) {
  // The order is that of the parameter indices. Feedback is bipolar, so 0.5 is the setting for
  // none: 0.25 displays as -50.0 and 0.445 as -11.0.
  const float values[CChorus::kParameterCount] = {layers, delay, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, mix};
  for (int i = 0; i < CChorus::kParameterCount; ++i) chorus.SetParameter(i, values[i]);
}

}  // namespace

TEST(Chorus, NamesLabelsAndDisplaysAsTabled) {
  CChorus chorus;
  EXPECT_EQ(BlockName(chorus), "Chorus");
  EXPECT_EQ(chorus.GetClassId(), ClassId("QLch"));
  ASSERT_EQ(chorus.GetParameterCount(), 9);
  const char* names[] = {"Layers",    "Delay",      "Feedback",    "LFO Rate", "LFO Depth",
                         "Rate Rand", "Depth Rand", "Phase Delay", "Mix"};
  const char* labels[] = {"", "ms", "", "hz", "ms", "", "", "degrees", ""};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Name(chorus, i), names[i]);
    EXPECT_EQ(Label(chorus, i), labels[i]);
  }
  EXPECT_EQ(Label(chorus, 9), "");
  // Past the last index the label comes back empty, but the name call writes nothing and leaves
  // the helper's starting text in place.
  EXPECT_EQ(Name(chorus, 9), "untouched");
  // The texts pin both mapping and rounding. Layers 0.415 gives 1 + 3 * 0.415 = 2.245, shown as 2.
  // Mix 0.365 shows -26 because 0.365f lies just above its decimal value, which leaves the result
  // just short of -27, and the fraction is dropped.
  struct Case {
    int index;
    float v;
    const char* text;
  } cases[] = {{0, 0.0f, "1"},      {0, 1.0f, "4"},       {0, 0.415f, "2"},   {1, 1.0f, "100."},
               {1, 0.455f, "45.5"}, {1, 0.9f, "90.0"},    {1, 0.015f, "1.50"}, {2, 0.445f, "-11.0"},
               {2, 0.25f, "-50.0"}, {3, 0.65f, "0.89"},   {4, 1.0f, "10.00"}, {5, 0.825f, "82.50"},
               {7, 0.505f, "181.8"}, {8, 0.365f, "-26"},  {8, 0.855f, "71"},  {8, 0.5f, "0"}};
  for (const Case& c : cases) {
    chorus.SetParameter(c.index, c.v);
    EXPECT_EQ(Display(chorus, c.index), c.text) << c.index << " " << c.v;
  }
}

// With the modulation still, the four voices read the same place, so their taps add up on one
// frame. The sum is 2 * 0.6 = 1.2 rather than 4 * 0.6 = 2.4, which makes one voice's share mix /
// 2.
TEST(Chorus, OneLayerIsOneTapAtMixAndFourLayersSumToTwiceMix) {
  const int rate = 48000;
  const float mix = 0.6f;
  for (float layers : {0.0f, 1.0f}) {
    CChorus chorus;
    chorus.SetSampleRate(rate);
    Steady(chorus, layers, 0.01f, mix);  // 1 ms = 48 samples
    EXPECT_EQ(chorus.GetVoiceCount(), layers == 0.0f ? 1 : 4);
    chorus.Start();
    chorus.Reset();
    Stereo x(200);
    x.left[0] = 1.0f;
    x.right[0] = 1.0f;
    const Stereo y = RunBlock(chorus, x, 64);
    const float total = layers == 0.0f ? mix : 2.0f * mix;
    // A read at d gives the value d - 1 writes earlier.
    EXPECT_NEAR(y.left[47], total, 1e-6) << layers;
    EXPECT_NEAR(y.right[47], total, 1e-6) << layers;
    // Frame 0 carries only the dry part, 1 - 0.6 = 0.4.
    EXPECT_NEAR(y.left[0], 1.0f - mix, 1e-7);
    double rest = 0.0;
    for (size_t i = 1; i < y.size(); ++i)
      if (i != 47) rest += std::fabs(y.left[i]) + std::fabs(y.right[i]);
    // Exactly zero, not merely near it: feedback would add later echoes, and a fractional read
    // position would spill into the frames beside 47.
    EXPECT_EQ(rest, 0.0) << layers;
  }
}

// Raising Layers on a started chorus has to give the new voices buffers without a second Start.
TEST(Chorus, VoicesAddedWhileRunningSoundAtOnce) {
  CChorus chorus;
  chorus.SetSampleRate(48000);
  const float mix = 0.5f;
  Steady(chorus, 0.0f, 0.01f, mix);
  chorus.Start();
  chorus.Reset();
  RunBlock(chorus, Stereo(Noise(1000, 0.5, 1), Noise(1000, 0.5, 2)), 100);
  chorus.SetParameter(CChorus::kLayers, 1.0f);
  ASSERT_EQ(chorus.GetVoiceCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(chorus.GetVoice(i).lines[0].HasBuffer()) << i;
  // Empties the noise out of the lines, so that the impulse is all that frame 47 can hold.
  chorus.Reset();
  Stereo x(100);
  x.left[0] = 1.0f;
  const Stereo y = RunBlock(chorus, x, 100);
  EXPECT_NEAR(y.left[47], 2.0f * mix, 1e-6);
  // Stop gives the buffers back, those of the voices added later included.
  chorus.Stop();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(chorus.GetVoice(i).lines[0].HasBuffer()) << i;
}

// Seeding is the first step of a run, so both runs take the same sequence from the generator. The
// vectors are then compared for exact equality.
TEST(Chorus, ASeededGeneratorGivesTheSameOutputTwice) {
  auto run = [] {
    crt::srand(1234);
    CChorus chorus;  // its defaults jitter rate and depth
    chorus.SetSampleRate(44100);
    chorus.Start();
    chorus.Reset();
    return RunBlock(chorus, Stereo(Noise(44100, 0.5, 9), Noise(44100, 0.5, 10)), 512);
  };
  const Stereo a = run(), b = run();
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  // The jitter draws from the generator, so another seed gives another sweep.
  crt::srand(99);
  CChorus other;
  other.SetSampleRate(44100);
  other.Start();
  other.Reset();
  // Noise has its own generator and seeds, so the input is the same as before and only the jitter
  // can make the outputs differ.
  const Stereo c = RunBlock(other, Stereo(Noise(44100, 0.5, 9), Noise(44100, 0.5, 10)), 512);
  EXPECT_NE(a.left, c.left);
}

TEST(Chorus, LfoSwingsTheDelayByItsDepthAtItsRate) {
  CChorus chorus;
  chorus.SetSampleRate(1000);
  // At 1000 Hz one millisecond is one sample, so delay 0.5 reads directly as 50 samples. LFO rate
  // 2/3 stands for 1 Hz; that and the 0.89 displayed for 0.65 both fit 0.01 * 1000^p.
  const float values[CChorus::kParameterCount] = {0.0f, 0.5f, 0.5f, 2.0f / 3.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f};
  for (int i = 0; i < CChorus::kParameterCount; ++i) chorus.SetParameter(i, values[i]);
  chorus.Reset();
  const ChorusLfo& lfo = chorus.GetVoice(0).lfo;
  // 1 Hz at 1000 Hz: 2 pi / 1000 per sample; depth 0.5 * 1000 / 100 = 5 samples.
  EXPECT_NEAR(lfo.increment[0], 2.0 * M_PI / 1000.0, 1e-6);
  EXPECT_NEAR(lfo.currentDepth[0], 5.0, 1e-5);
  EXPECT_DOUBLE_EQ(chorus.GetVoice(0).baseDelay, 50.0);
  chorus.Start();
  float lowest = 1e9f, highest = -1e9f;
  // 2000 frames are two full periods at 1 Hz, enough to reach both peaks. One-frame blocks let the
  // LFO output be seen after every sample.
  for (size_t i = 0; i < 2000; ++i) {
    RunBlock(chorus, Stereo(1), 1);
    lowest = std::min(lowest, lfo.output[0]);
    highest = std::max(highest, lfo.output[0]);
    // Phase Delay 0: both channels together.
    ASSERT_FLOAT_EQ(lfo.output[0], lfo.output[1]) << i;
  }
  EXPECT_NEAR(lowest, -5.0f, 1e-3);
  EXPECT_NEAR(highest, 5.0f, 1e-3);
}

// A rate of 0 falls back to 48000, and the voice count stays between 1 and 4 even for NaN and
// infinity.
TEST(Chorus, SampleRateZeroAndWildParametersStayWithinTheLines) {
  CChorus chorus;
  chorus.SetSampleRate(0);
  EXPECT_EQ(chorus.GetSampleRate(), 48000);
  for (float v : {-5.0f, 7.0f, 1e30f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    chorus.SetParameter(CChorus::kLayers, v);
    EXPECT_GE(chorus.GetVoiceCount(), 1) << v;
    EXPECT_LE(chorus.GetVoiceCount(), 4) << v;
  }
  // The loop ended on infinity, so the layers are set again to run all four voices with a delay
  // far above the range and a negative depth.
  chorus.SetParameter(CChorus::kLayers, 1.0f);
  chorus.SetParameter(CChorus::kDelay, 50.0f);
  chorus.SetParameter(CChorus::kLfoDepth, -3.0f);
  chorus.Start();
  chorus.Reset();
  const Stereo y = RunBlock(chorus, Stereo(Noise(3000, 0.5, 3), Noise(3000, 0.5, 4)), 256);
  for (size_t i = 0; i < y.size(); ++i) ASSERT_TRUE(std::isfinite(y.left[i]) && std::isfinite(y.right[i])) << i;
}

// Ten blocks alternating +-3e38 (or +-1e30) with the feedback high: the lines must not keep
// sums that overflow the voices' mix once ordinary audio follows, in the fast road and the
// plain one alike.
TEST(Chorus, NearFullRangeInputLeavesNothingNonFiniteAfterOneBlock) {
  for (bool plain : {false, true})
    for (float extreme : {3e38f, 1e30f}) {
      CChorus chorus;
      // Four layers matter here, because values that are finite in one line can still overflow
      // when the voices are summed.
      chorus.SetParameter(CChorus::kLayers, 1.0f);
      chorus.SetParameter(CChorus::kFeedback, 1.0f);
      chorus.Start();
      chorus.Reset();
      const Stereo in = ExtremeThenTone(extreme);
      const Stereo out =
          plain ? RunPieces([&](float** i, float** o, unsigned n, bool a) { chorus.ProcessPlain(i, o, n, a); }, in,
                            kExtremeBlock)
                : RunBlock(chorus, in, kExtremeBlock);
      // The helper returns the size when it finds nothing, so equality means the output was finite
      // from one block after the extreme input to the end.
      EXPECT_EQ(FirstNonFiniteAfterOneBlock(out), out.size()) << (plain ? "plain, " : "fast, ") << extreme;
    }
}

TEST(Chorus, AnAbsentChannelIsLeftUntouched) {
  CChorus chorus;
  chorus.Start();
  Stereo in(Noise(64, 0.5, 1), Noise(64, 0.5, 2));
  std::vector<float> left(64, 0.0f), right(64, 3.0f);
  // Only the right input is missing. Its output buffer is present and filled with 3, so a write to
  // it would show, and Process still returns true.
  float* ins[2] = {in.left.data(), nullptr};
  float* outs[2] = {left.data(), right.data()};
  EXPECT_TRUE(chorus.Process(ins, outs, 64, false));
  EXPECT_EQ(right, std::vector<float>(64, 3.0f));
}
