/*
 * Checks the noise reducer's windows, delay, buffering and effect on a tone in noise. The block
 * works on overlapping frames, and its output trails the input by kDelay, so comparisons with the
 * input shift by that much first. Frames and fifo contents persist between calls, so nearly every
 * run starts with a new block. BandPower measures the noise floor with RealFftForward and relies
 * on its packed layout.
 */
#include "audio/framework/NoiseReduction.h"
#include "audio/framework/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {
constexpr int kDelay = 1024;  // one frame of priming zeros

}  // namespace

TEST(NoiseReduction, NameParameterAndConfiguration) {
  CNoiseReduction nr;
  EXPECT_EQ(BlockName(nr), "NoiseReduction");
  EXPECT_EQ(nr.GetClassId(), ClassId("QLnr"));
  EXPECT_EQ(Name(nr, 0), "Noise Reduction");
  EXPECT_EQ(Label(nr, 0), "");
  EXPECT_EQ(Display(nr, 0), "0.50");
  EXPECT_EQ(Name(nr, 1), "untouched");
  EXPECT_EQ(nr.GetFrameLength(), 1024);
  EXPECT_EQ(nr.GetFftSize(), 512);
  EXPECT_EQ(nr.GetHop(), 256);
  // The three capacities fit the frame length plus twice the larger of block size and hop: a block
  // size of 64 is raised to 256 and gives 1536, and 4096 gives 9216.
  EXPECT_EQ(nr.GetFifoCapacity(), 1024 + 2 * 512);
  nr.SetBlockSize(64);
  EXPECT_EQ(nr.GetFifoCapacity(), 1024 + 2 * 256);
  nr.SetBlockSize(4096);
  EXPECT_EQ(nr.GetFifoCapacity(), 1024 + 2 * 4096);
}

TEST(NoiseReduction, WindowsAreAHammingShapeNarrowedBySincsAndNormalised) {
  CNoiseReduction nr;
  // Worked out in double: Hamming times sin(x/N) N/x (analysis) or sin(x/H) H/x
  // (synthesis), x = pi (i - 511.5); the analysis scaled to sum 2, the synthesis by the
  // inverse factor.
  std::vector<double> analysis(1024), synthesis(1024);
  double sum = 0;
  for (int i = 0; i < 1024; ++i) {
    // The centre lies between samples 511 and 512, so x is never zero and the divisions below are
    // defined.
    const double hamming = 0.54 - 0.46 * std::cos(2 * M_PI * i / 1023.0), x = M_PI * (i - 511.5);
    analysis[i] = hamming * std::sin(x / 512) * 512 / x;
    // This sinc crosses zero 256 samples from the centre, so the synthesis window is negative
    // towards both ends, while the analysis sinc stays positive over the whole frame.
    synthesis[i] = hamming * std::sin(x / 256) * 256 / x;
    sum += analysis[i];
  }
  for (int i = 0; i < 1024; ++i) {
    ASSERT_NEAR(nr.GetAnalysisWindow()[i], analysis[i] * 2 / sum, 1e-6) << i;
    // Synthesis values grow with the sum, so the tolerance is scaled by it too.
    ASSERT_NEAR(nr.GetSynthesisWindow()[i], synthesis[i] * sum / 2, 1e-5 * sum) << i;
  }
}

TEST(NoiseReduction, AtStrengthZeroAnImpulseComesOutOneFrameLaterWithinTheWindowGain) {
  // Seven positions spread over one hop of 256, because the gain an impulse meets depends on where
  // it falls between frame starts.
  for (int position = 3000; position < 3256; position += 37) {
    CNoiseReduction nr;
    nr.SetParameter(0, 0.0f);
    Stereo in(6000);
    in.left[position] = 1.0f;
    const Stereo out = RunBlock(nr, in, 512);
    const float main = out.left[position + kDelay];
    EXPECT_GE(main, 0.84f) << position;
    EXPECT_LE(main, 1.001f) << position;
    // Echoes half a transform before and after, at most about -33 dB.
    EXPECT_LE(std::fabs(out.left[position + kDelay - 512]), 0.0224f * 1.05f) << position;
    // A frame of 1024 samples carried by a 512-point spectrum repeats every 512 samples, which
    // puts the echoes at this distance.
    EXPECT_LE(std::fabs(out.left[position + kDelay + 512]), 0.0224f * 1.05f) << position;
    // The bound comes down to the position itself: nothing may come out before the impulse has
    // gone in.
    for (int i = 0; i < position + kDelay - 1024; ++i) ASSERT_EQ(out.left[i], 0.0f);
  }
}

TEST(NoiseReduction, DigitalSilenceStaysSilent) {
  CNoiseReduction nr;
  nr.SetParameter(0, 1.0f);
  // A 0/0 in the gain computation would give NaN, which also fails this comparison.
  for (float y : RunBlock(nr, Stereo(8000), 100).right) ASSERT_EQ(y, 0.0f);
}

TEST(NoiseReduction, MoreFramesThanTheBlockSizeAreRefused) {
  CNoiseReduction nr;
  nr.SetBlockSize(64);
  std::vector<float> x(65, 1.0f), y(65, 3.0f);
  float* ins[2] = {x.data(), x.data()};
  float* outs[2] = {y.data(), y.data()};
  EXPECT_FALSE(nr.Process(ins, outs, 65, false));
  // A refused call must leave the output as it was, not clear it or fill part of it. The same
  // block must then accept 64 frames.
  EXPECT_EQ(y, std::vector<float>(65, 3.0f));
  EXPECT_TRUE(nr.Process(ins, outs, 64, false));
}

TEST(NoiseReduction, ProcessingInPiecesEqualsProcessingWhole) {
  const Stereo in(Noise(9000, 0.3, 21), Noise(9000, 0.3, 22));
  CNoiseReduction whole;
  // Without this the single call of 9000 frames would exceed the block size and be refused.
  whole.SetBlockSize(9000);
  const Stereo reference = RunBlock(whole, in, 9000);
  for (unsigned piece : {1u, 7u, 64u, 512u}) {
    CNoiseReduction nr;
    nr.SetBlockSize(512);
    const Stereo out = RunBlock(nr, in, piece, Io::InPlace);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out.left[i], reference.left[i], 1e-6) << piece << " " << i;
  }
}

// Power of v within [low, high] Hz over [from, to), averaged over Hann-windowed segments.
double BandPower(const std::vector<float>& v, size_t from, size_t to, double low, double high, double rate) {
  const int n = 4096;
  double total = 0;
  int segments = 0;
  std::vector<float> frame(n);
  // Segments overlap by half. The sum is not scaled to physical units, so results mean something
  // only as ratios of two calls.
  for (size_t start = from; start + n <= to; start += n / 2, ++segments) {
    for (int i = 0; i < n; ++i)
      frame[i] = static_cast<float>(v[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n)));
    RealFftForward(frame.data(), n);
    // Bin 0 is skipped because the first two slots hold the real values of DC and the top bin, not
    // a real and imaginary pair.
    for (int k = 1; k < n / 2; ++k) {
      const double f = k * rate / n;
      if (f >= low && f <= high) total += static_cast<double>(frame[2 * k]) * frame[2 * k] + frame[2 * k + 1] * frame[2 * k + 1];
    }
  }
  // A range shorter than 4096 samples holds no segment and gives 0.
  return segments ? total / segments : 0.0;
}

// A loud steady tone in stationary noise: the noise floor, measured well away from the
// tone, falls; the tone keeps its level within a decibel.
TEST(NoiseReduction, LowersAStationaryNoiseFloorAndLeavesALoudPureToneWithinOneDecibel) {
  const double rate = 48000.0, frequency = 1000.0, amplitude = 0.7;  // about -3 dBFS
  // The first 8192 samples are left out so that the delay and the settling of the noise estimate
  // do not count.
  const size_t n = 96000, from = 8192, to = n - 2048;
  const std::vector<float> tone = Sine(n, frequency, rate, amplitude);
  // Uniform noise of peak a has RMS a / sqrt 3, so this peak gives an RMS of 0.01.
  const std::vector<float> noise = Noise(n, 0.01 * std::sqrt(3.0), 77);  // -40 dB RMS
  Stereo in(n);
  for (size_t i = 0; i < n; ++i) in.left[i] = in.right[i] = tone[i] + noise[i];
  for (double strength : {0.409, 0.5, 1.0}) {
    CNoiseReduction nr;
    nr.SetParameter(0, static_cast<float>(strength));
    const Stereo out = RunBlock(nr, in, 512);
    // Dropping the delay lines output up with input, so both band powers cover the same stretch of
    // signal.
    const std::vector<float> aligned(out.left.begin() + kDelay, out.left.end());
    const double toneChange = Db(ToneAmplitude(aligned, from, to - kDelay, frequency, rate) / amplitude);
    // The band from 5 to 15 kHz keeps clear of the 1 kHz tone, so the ratio reflects the noise
    // alone.
    const double floorChange = 10.0 * std::log10(BandPower(aligned, from, to - kDelay, 5000.0, 15000.0, rate) /
                                                 BandPower(in.left, from, to - kDelay, 5000.0, 15000.0, rate));
    std::printf("noise reduction %.3f: pure tone %+.2f dB, noise floor %+.1f dB\n", strength, toneChange,
                floorChange);
    EXPECT_LT(std::fabs(toneChange), 1.0) << strength;
    EXPECT_LT(floorChange, -10.0) << strength;
  }
}

TEST(NoiseReduction, LargeFiniteInputGivesFiniteOutput) {
  CNoiseReduction nr;
  nr.SetParameter(0, 1.0f);
  const Stereo in(Noise(6000, 1e6, 5), Noise(6000, 1e6, 6));
  const Stereo out = RunBlock(nr, in, 512);
  for (float y : out.left) ASSERT_TRUE(std::isfinite(y));
}

// Ten blocks alternating +-3e38 (or +-1e30) overflow the transform; what the frames of that
// input leave in the output fifo must not outlive the block after it.
TEST(NoiseReduction, NearFullRangeInputLeavesNothingNonFiniteAfterOneBlock) {
  for (float extreme : {3e38f, 1e30f}) {
    CNoiseReduction nr;
    nr.SetParameter(0, 0.5f);
    const Stereo out = RunBlock(nr, ExtremeThenTone(extreme), kExtremeBlock);
    // The helper's answer equals the output length when no non-finite sample is found.
    EXPECT_EQ(FirstNonFiniteAfterOneBlock(out), out.size()) << extreme;
  }
}
