/*
 * Compares the noise block with a sample-by-sample model of the run-time generator. ExpectedNoise
 * steps Lcg from the same seed that crt::srand receives, then applies the filter and level law,
 * and RunBlock supplies the block's real output. The generator lives outside the block, so tests
 * that compare values seed it immediately before RunBlock, and any draw in between would shift the
 * whole sequence. The order of draws depends on the piece length, so both sides must be cut alike.
 */
#include "audio/framework/NoiseFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "platform/crt/Random.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

namespace {

// The run-time generator written out: state * 214013 + 2531011, bits 16..30.
struct Lcg {
  // Holds the seed itself until the first Next. Seed 1 becomes 2745024, whose bits from 16 up give
  // 41 as the first number. Unsigned arithmetic supplies the wrap at 32 bits.
  uint32_t state;
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 32767u);
  }
};

// The noise the block must give for a seed, processed in pieces of `piece` frames (all at once
// by default): in each piece channel 0 draws all its frames first, then channel 1, through the
// one-pole low pass of the Filter law.
Stereo ExpectedNoise(uint32_t seed, size_t frames, float signal, float filter, size_t piece = 0) {
  // A step of zero would keep the outer loop from advancing.
  if (piece == 0) piece = frames;
  Lcg g{seed};
  // Filter 0 gives b = 1, so the old state gets weight 0 and the noise passes unfiltered. Filter 1
  // gives b = 0.01, which keeps the later division by b finite.
  const float b = 1.0f - filter * 0.99f;
  Stereo out(frames);
  // The states run on across pieces, so cutting the signal changes only which draw goes to which
  // frame.
  float states[2] = {0.0f, 0.0f};
  for (size_t start = 0; start < frames; start += piece) {
    for (int c = 0; c < 2; ++c) {
      for (size_t i = start; i < std::min(frames, start + piece); ++i) {
        // Only the low 12 bits count: 0 maps to -1 and 4095 to +1, so a draw of 41 gives about
        // -0.98.
        const float w = static_cast<float>(g.Next() & 0xFFF) * (2.0f / 4095.0f) - 1.0f;
        states[c] = states[c] * (1.0f - b * b) + w * (b * b);
        // A small b narrows the noise and lowers its RMS roughly in proportion to b; dividing by b
        // makes up for that. Signal acts squared, so 0.5 at Filter 0 gives a peak of 0.25.
        out.channel(c)[i] = states[c] * (signal * signal / b);
      }
    }
  }
  return out;
}

}  // namespace

TEST(NoiseFilter, NamesLabelsAndDisplays) {
  CNoiseFilter n;
  EXPECT_EQ(BlockName(n), "Noise");
  EXPECT_EQ(n.GetClassId(), ClassId("QLnz"));
  EXPECT_EQ(Name(n, 0), "Signal");
  EXPECT_EQ(Name(n, 1), "Filter");
  EXPECT_EQ(Label(n, 0), "dB");
  EXPECT_EQ(Label(n, 1), "untouched");
  EXPECT_EQ(Display(n, 0), "-6.02");
  EXPECT_EQ(Display(n, 1), "10.0");
  n.SetParameter(0, 1.0f);
  EXPECT_EQ(Display(n, 0), "0.00");
  n.SetParameter(0, 0.0f);
  EXPECT_EQ(Display(n, 0), "-150");
}

TEST(NoiseFilter, FollowsTheRunTimeGeneratorForAGivenSeed) {
  for (auto [seed, signal, filter] : {std::tuple{1u, 0.5f, 0.1f}, {12345u, 0.8f, 0.0f}, {7u, 0.3f, 0.9f}}) {
    CNoiseFilter n;
    n.SetParameter(CNoiseFilter::kSignal, signal);
    n.SetParameter(CNoiseFilter::kFilter, filter);
    crt::srand(seed);
    // One call covers all 1000 frames, so the left channel takes draws 1 to 1000 and the right
    // takes 1001 to 2000.
    const Stereo out = RunBlock(n, Stereo(1000), 1000);
    const Stereo expected = ExpectedNoise(seed, 1000, signal, filter);
    for (size_t i = 0; i < 1000; ++i) {
      ASSERT_FLOAT_EQ(out.left[i], expected.left[i]) << seed << " " << i;
      ASSERT_FLOAT_EQ(out.right[i], expected.right[i]) << seed << " " << i;
    }
  }
}

TEST(NoiseFilter, EachBlockDrawsTheLeftChannelsFramesThenTheRights) {
  // Blocks of one frame, short ones, and ones around and beyond the block's own draw piece.
  for (unsigned piece : {1u, 7u, 511u, 512u, 513u, 1300u}) {
    CNoiseFilter n;
    n.SetParameter(CNoiseFilter::kFilter, 0.6f);
    crt::srand(99);
    const Stereo out = RunBlock(n, Stereo(2600), piece);
    // Signal is not set above, so 0.5 here is the block's default. With a piece of 513, the first
    // call gives draws 1 to 513 to the left and 514 to 1026 to the right.
    const Stereo expected = ExpectedNoise(99, 2600, 0.5f, 0.6f, piece);
    for (size_t i = 0; i < 2600; ++i) {
      ASSERT_FLOAT_EQ(out.left[i], expected.left[i]) << piece << " " << i;
      ASSERT_FLOAT_EQ(out.right[i], expected.right[i]) << piece << " " << i;
    }
  }
}

TEST(NoiseFilter, IsDeterministicForASeedAndDiffersAcrossSeeds) {
  auto draw = [](unsigned seed) {
    // A new block for each draw starts the low pass from zero; a reused one would carry its state
    // into the second run.
    CNoiseFilter n;
    crt::srand(seed);
    return RunBlock(n, Stereo(4096), 64).left;
  };
  EXPECT_EQ(draw(5), draw(5));
  EXPECT_NE(draw(5), draw(6));
}

TEST(NoiseFilter, SignalZeroIsSilentAndFilterZeroIsWhiteNoiseWithinTheSquaredLevel) {
  CNoiseFilter silent;
  silent.SetParameter(CNoiseFilter::kSignal, 0.0f);
  for (float y : RunBlock(silent, Stereo(2000), 100).left) ASSERT_EQ(y, 0.0f);

  CNoiseFilter white;
  white.SetParameter(CNoiseFilter::kSignal, 0.6f);
  white.SetParameter(CNoiseFilter::kFilter, 0.0f);
  const Stereo out = RunBlock(white, Stereo(48000), 512);
  float peak = 0.0f;
  for (float y : out.left) peak = std::max(peak, std::fabs(y));
  // 0.6 squared is 0.36. The run is not seeded, so the bounds have to hold from wherever the
  // generator stands; 48000 draws bring the peak close to the limit.
  EXPECT_LE(peak, 0.36f + 1e-6f);
  EXPECT_GT(peak, 0.35f);
  // Uniform on [-a, a]: RMS a / sqrt 3.
  EXPECT_NEAR(Rms(out.left, 0, out.size()), 0.36 / std::sqrt(3.0), 0.005);
}

TEST(NoiseFilter, IgnoresItsInputAndAccumulates) {
  CNoiseFilter a, b;
  crt::srand(3);
  const Stereo fromSilence = RunBlock(a, Stereo(500), 50);
  crt::srand(3);
  const Stereo base(500, 0.5f);
  // The input noise is built after seeding, so the comparison also relies on Noise leaving the
  // run-time generator alone.
  const Stereo added = RunBlock(b, Stereo(Noise(500, 1, 1), Noise(500, 1, 2)), 50, Io::Accumulate, &base);
  for (size_t i = 0; i < 500; ++i) ASSERT_FLOAT_EQ(added.left[i], fromSilence.left[i] + 0.5f);
}
