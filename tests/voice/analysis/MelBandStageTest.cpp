// MelBandStage: its geometry, band energies against a numpy triangular filter bank built
// from the edge formula, the cepstrum, the deltas and the linear grouping.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "tests/voice/analysis/SpectralOracle.h"
#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/MelBandStage.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

// Builds a ring of two tones plus seeded noise and takes it through the stage's two steps.
// ComputeFrame turns the window of samples round one ring position into a feature block, and
// ComputeDeltas then reads a row of three slots and writes into the first. The checks address the
// block by number: 11 to 50 are the bands, 51 to 90 their deltas, 91 to 110 the cepstrum and 111
// to 130 its deltas. ComputeDeltas carries history from call to call, so the number of calls
// matters.
constexpr int32_t kRate = 44100;
constexpr float kWhole = 123456.0f;

// The stage is handed the addresses of the parameters and of the ring's storage, so the ring must
// not be resized afterwards. Being declared last, the stage is destroyed before both.
struct MelRig {
  explicit MelRig(int32_t ringLength) : ring(static_cast<size_t>(ringLength)) {
    parameters.timeMode = 1;
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 300.0f);
    for (size_t i = 0; i < ring.size(); ++i) {
      ring[i] = 3000.0f * std::sin(0.061f * static_cast<float>(i)) + 900.0f * std::sin(0.83f * static_cast<float>(i)) +
                noise(rng);
    }
    stage = std::make_unique<MelBandStage>(&parameters, ring.data(), kRate, ringLength);
  }
  ParameterBlock parameters;
  std::vector<float> ring;
  std::unique_ptr<MelBandStage> stage;
};

TEST(MelBandStage, GeometryAt44100) {
  MelRig rig(8192);
  const MelBandStage& s = *rig.stage;
  EXPECT_NEAR(s.bandEdges[0], 40.0f, 1e-3f);
  EXPECT_NEAR(s.bandEdges[25], 5000.0f, 0.01f);
  // Neighbouring triangles share edges, so 40 bands need 42 of them; index 41 is the upper foot of
  // the last band.
  EXPECT_NEAR(s.bandEdges[41], 20353.6f, 0.1f);
  EXPECT_EQ(s.windowLength, 2049);
  EXPECT_EQ(2 * s.halfFftLength, 2048);
  EXPECT_EQ(s.powerSpectrum.size(), 1025u);
  EXPECT_EQ(s.frameDelay, 8);
}

TEST(MelBandStage, BandEnergiesMatchATriangularFilterBank) {
  // A segment read in place, one that ends exactly at the ring's end (copied) and one that
  // wraps round it.
  const int32_t ringLength = 8192;
  for (int32_t position : {4000, ringLength - 1025, ringLength - 300, 200}) {
    MelRig rig(ringLength);
    AnalysisFrame frame;
    rig.stage->ComputeFrame(&frame, position);
    ASSERT_TRUE(frame.featureBlock);
    const int32_t L = rig.stage->windowLength;
    std::vector<float> input(rig.stage->window.begin(), rig.stage->window.begin() + L);
    for (int32_t j = 0; j < L; ++j) {
      // Position 200 starts at 200 - 1024 = -824. The % operator keeps the sign, so the length is
      // added and the remainder taken again, giving index 7368.
      input.push_back(rig.ring[static_cast<size_t>(((position - L / 2 + j) % ringLength + ringLength) % ringLength)]);
    }
    std::ostringstream args;
    args << kRate << " " << L << " " << rig.stage->halfFftLength;
    const std::vector<double> expected = spectral_oracle::RunStage("mel", input, args.str());
    ASSERT_EQ(expected.size(), 40u);
    double sum = 0.0;
    for (int32_t b = 0; b < 40; ++b) {
      EXPECT_NEAR(frame.featureBlock->Value(11 + b), expected[static_cast<size_t>(b)], 0.01) << position << " " << b;
      sum += frame.featureBlock->Value(11 + b);
    }
    // c0 is the plain sum of the bands.
    EXPECT_NEAR(frame.featureBlock->Value(91), sum, 1e-3 * std::fabs(sum));
    // c1 weighs them by a half cosine.
    double c1 = 0.0;
    for (int32_t b = 0; b < 40; ++b) c1 += std::cos((b + 0.5) * M_PI / 40.0) * frame.featureBlock->Value(11 + b);
    // The cosine weights run from about 0.999 to -0.999, so similar bands nearly cancel. The
    // tolerance therefore follows the band sum, not c1, which may lie close to zero.
    EXPECT_NEAR(frame.featureBlock->Value(92), c1, 1e-3 * std::fabs(sum));
  }
}

TEST(MelBandStage, DeltasVanishOverEqualFramesAndCountFromZeroHistories) {
  MelRig rig(8192);
  AnalysisSlot slots[3];
  AnalysisSlot* view[3] = {&slots[0], &slots[1], &slots[2]};
  for (AnalysisSlot& s : slots) {
    rig.stage->ComputeFrame(s.frame, 4000);
  }
  const float band = slots[0].frame->featureBlock->Value(11 + 5);
  const float cep = slots[0].frame->featureBlock->Value(91 + 3);
  rig.stage->ComputeDeltas(view);
  // The first head has zero histories: 2x + x.
  EXPECT_NEAR(slots[0].frame->featureBlock->Value(51 + 5), 3.0f * band, 1e-3f * std::fabs(band));
  EXPECT_NEAR(slots[0].frame->featureBlock->Value(111 + 3), 0.375f * 3.0f * cep, 1e-3f * std::fabs(cep) + 1e-3f);
  // The second call still meets one zero history entry; only the third has the same values on both
  // sides of the head, where the differences cancel.
  rig.stage->ComputeDeltas(view);
  rig.stage->ComputeDeltas(view);
  // Five equal frames round the head.
  for (int32_t b = 0; b < 40; ++b) EXPECT_NEAR(slots[0].frame->featureBlock->Value(51 + b), 0.0f, 1e-3f) << b;
  for (int32_t m = 0; m < 20; ++m) EXPECT_NEAR(slots[0].frame->featureBlock->Value(111 + m), 0.0f, 1e-2f) << m;
}

TEST(MelBandStage, TheLinearGroupingWritesNoCepstrumAndNoDeltas) {
  MelRig rig(8192);
  rig.parameters.Set(BlockParam::BandsOnly, 1.0f, kWhole);
  AnalysisSlot slots[3];
  AnalysisSlot* view[3] = {&slots[0], &slots[1], &slots[2]};
  for (AnalysisSlot& s : slots) {
    rig.stage->ComputeFrame(s.frame, 4000);
  }
  // A copy, because ComputeDeltas writes into the block in place. With positive bands and zero
  // histories a delta pass would leave nonzero values, so an unchanged block shows that it was
  // skipped.
  const FeatureBlock before = *slots[0].frame->featureBlock;
  rig.stage->ComputeDeltas(view);
  const FeatureBlock& after = *slots[0].frame->featureBlock;
  for (int32_t e = 1; e <= 137; ++e) EXPECT_EQ(after.Value(e), before.Value(e)) << e;
  for (int32_t c = 0; c < 20; ++c) EXPECT_EQ(after.Value(91 + c), 0.0f);
  // Linear band sums, positive for this signal.
  EXPECT_GT(after.Value(11), 0.0f);
}

}  // namespace
