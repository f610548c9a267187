/*
 * Pins down a ring modulator block whose output is the input times one plus a scaled sine carrier.
 * Parameter values go in, and the checks read back display text, the carrier's phase step or
 * rendered samples. The sample rate is set before the parameters, since the carrier range depends
 * on both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/framework/RingMod.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

TEST(RingMod, NamesLabelsAndDisplaysAsTabled) {
  CRingMod ring;
  EXPECT_EQ(BlockName(ring), "RingMod");
  EXPECT_EQ(ring.GetClassId(), ClassId("QLrm"));
  ASSERT_EQ(ring.GetParameterCount(), 2);
  EXPECT_EQ(Name(ring, 0), "Frequency");
  EXPECT_EQ(Label(ring, 0), "Hz");
  EXPECT_EQ(Name(ring, 1), "Amount");
  EXPECT_EQ(Label(ring, 1), "dB");
  ring.SetSampleRate(48000);
  // Amount is a linear factor shown in decibels: 0.5 gives 20 log10 0.5 = -6.02, and 0 reads -150
  // in place of minus infinity.
  struct Case {
    int index;
    float v;
    const char* text;
  } cases[] = {{0, 0.0f, "10.00"}, {0, 1.0f, "24000.00"}, {1, 0.5f, "-6.02"}, {1, 0.0f, "-150"}, {1, 1.0f, "0.00"}};
  for (const Case& c : cases) {
    ring.SetParameter(c.index, c.v);
    EXPECT_EQ(Display(ring, c.index), c.text) << c.index << " " << c.v;
  }
}

TEST(RingMod, CarrierRunsFromTenHertzToJustBelowHalfTheRate) {
  CRingMod ring;
  ring.SetSampleRate(48000);
  ring.SetParameter(CRingMod::kFrequency, 0.0f);
  EXPECT_NEAR(ring.GetIncrement(), 2.0 * M_PI * 10.0 / 48000.0, 1e-9);
  ring.SetParameter(CRingMod::kFrequency, 1.0f);
  // The top is the rate over 2.001, about 23988 Hz, so the step stays just under pi although the
  // display rounds the story to 24000.00.
  EXPECT_NEAR(ring.GetIncrement(), 2.0 * M_PI / 2.001, 1e-5);
}

TEST(RingMod, AmountZeroIsTheIdentityAndOneMultipliesByOnePlusTheSine) {
  const Stereo x(Noise(5000, 0.8, 1), Noise(5000, 0.8, 2));
  CRingMod ring;
  ring.SetSampleRate(44100);
  ring.SetParameter(CRingMod::kFrequency, 0.6f);
  ring.SetParameter(CRingMod::kAmount, 0.0f);
  Stereo y = RunBlock(ring, x, 256);
  EXPECT_EQ(y.left, x.left);
  EXPECT_EQ(y.right, x.right);

  ring.SetParameter(CRingMod::kAmount, 1.0f);
  // The first run moved the carrier on by 5000 frames; without this the phase formula below would
  // not start at frame 1.
  ring.Reset();
  y = RunBlock(ring, x, 100, Io::InPlace);
  const double increment = ring.GetIncrement();
  for (size_t i = 0; i < x.size(); ++i) {
    const double phase = static_cast<double>(i + 1) * increment;  // frame k after reset, k from 1
    const float gain = std::sin(static_cast<float>(phase)) + 1.0f;  // in single precision
    ASSERT_NEAR(y.left[i], x.left[i] * gain, 2e-6) << i;
    ASSERT_NEAR(y.right[i], x.right[i] * gain, 2e-6) << i;
  }
}

TEST(RingMod, AnAbsentChannelIsLeftUntouched) {
  CRingMod ring;
  // The 5s mark the right output, so a write to it would show.
  std::vector<float> in(32, 1.0f), left(32, 0.0f), right(32, 5.0f);
  float* ins[2] = {in.data(), nullptr};
  float* outs[2] = {left.data(), right.data()};
  EXPECT_TRUE(ring.Process(ins, outs, 32, false));
  EXPECT_EQ(right, std::vector<float>(32, 5.0f));
}
