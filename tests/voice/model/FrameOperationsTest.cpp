// Unit conversions and line fits against Python; resonance lists, links and the split
// frequency; tremolo and vibrato; the feature quantisation with its bounds.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/voice/model/ModelOracle.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/CodebookChunk.h"
#include "voice/model/FrameOperations.h"
#include "voice/model/UnitConversions.h"

namespace {

using FC = FrameContent;

// Compares the numeric helpers and the operations on a frame with results worked out elsewhere,
// either by the Python oracle, which takes its arguments as text, or by hand in the test. The
// frame tests follow one order: allocate the content, fill it, call the operation, then read the
// frame or the output arguments. SetCentres and Pointers prepare resonances for the tests of split
// frequency and links. Many cases cover input without a usable answer, such as zero, NaN, an empty
// channel or a missing codebook, where a fixed fallback value is expected.
TEST(UnitConversions, AgreeWithPythonsMath) {
  const std::vector<float> dbs = {0.0f, -6.02f, -20.0f, -96.3f, 12.5f, -150.0f};
  const std::vector<float> amplitudes = {32768.0f, 16384.0f, 1.0f, 0.001f, 100000.0f};
  const std::vector<float> hz = {880.0f, 440.0f, 220.0f, 55.5f, 12345.0f};
  const auto expectAmp = model_oracle::Run("db2amp", model_oracle::Texts(dbs));
  const auto expectDb = model_oracle::Run("amp2db", model_oracle::Texts(amplitudes));
  const auto expectCents = model_oracle::Run("hz2cents", model_oracle::Texts(hz));
  ASSERT_EQ(expectAmp.size(), dbs.size());
  // The tolerance is relative because the amplitudes range from about 0.001 to over 100000, and
  // one absolute bound could not suit both ends.
  for (size_t i = 0; i < dbs.size(); ++i) EXPECT_NEAR(DbToAmplitude(dbs[i]), expectAmp[i], expectAmp[i] * 2e-7) << dbs[i];
  for (size_t i = 0; i < amplitudes.size(); ++i) { EXPECT_NEAR(AmplitudeToDb(amplitudes[i]), expectDb[i], 1e-5); }
  for (size_t i = 0; i < hz.size(); ++i) { EXPECT_NEAR(HzToCents(hz[i]), expectCents[i], 1e-3); }

  // These fix the reference points: 0 dB is amplitude 32768, and 0 cents is 440 Hz, so 880 Hz, one
  // octave up, is 1200 cents.
  EXPECT_EQ(DbToAmplitude(0.0f), 32768.0f);
  EXPECT_NEAR(DbToAmplitude(-6.02f), 16384.0f, 8.0f);
  EXPECT_EQ(AmplitudeToDb(32768.0f), 0.0f);
  EXPECT_EQ(HzToCents(880.0f), 1200.0f);
  EXPECT_EQ(DbToAmplitude(-FLT_MAX), 0.0f);
  EXPECT_EQ(DbToAmplitude(std::nanf("")), 0.0f);
  // Input that has no logarithm gives -FLT_MAX. DbToAmplitude turns that value back into 0, so
  // silence survives the conversion both ways.
  EXPECT_EQ(AmplitudeToDb(0.0f), -FLT_MAX);
  EXPECT_EQ(AmplitudeToDb(-1.0f), -FLT_MAX);
  EXPECT_EQ(AmplitudeToDb(std::nanf("")), -FLT_MAX);
  EXPECT_EQ(HzToCents(0.0f), -FLT_MAX);
  EXPECT_EQ(HzToCents(std::nanf("")), -FLT_MAX);
}

TEST(LineFits, SkipUnsetValuesAndAgreeWithNumpy) {
  float intercept = 0.0f;
  float slope = 0.0f;
  const float x3[] = {0.0f, 1.0f, 2.0f};
  // 10000 marks an unset value. Without it the points (0, 1) and (2, 5) remain, giving slope (5 -
  // 1) / 2 = 2 and intercept 1.
  const float y3[] = {1.0f, 10000.0f, 5.0f};
  FitLineToArrays(3, x3, y3, intercept, slope);
  EXPECT_FLOAT_EQ(intercept, 1.0f);
  EXPECT_FLOAT_EQ(slope, 2.0f);

  const std::vector<float> x = {0.5f, 1.5f, 2.0f, 3.25f, 4.0f, 7.5f, 9.0f};
  const std::vector<float> y = {1.2f, 2.9f, 10000.0f, 3.7f, 6.1f, 8.8f, 12.4f};
  std::vector<float> usedX;
  std::vector<float> usedY;
  // The oracle does a plain fit and knows nothing of the marker, so the unset pair is taken out
  // here first.
  for (size_t i = 0; i < x.size(); ++i)
    if (y[i] != 10000.0f) {
      usedX.push_back(x[i]);
      usedY.push_back(y[i]);
    }
  // The oracle expects the count, then the x values, then the y values.
  std::vector<std::string> args = {std::to_string(usedX.size())};
  for (auto t : model_oracle::Texts(usedX)) args.push_back(t);
  for (auto t : model_oracle::Texts(usedY)) args.push_back(t);
  const auto fit = model_oracle::Run("linefit", args);
  ASSERT_EQ(fit.size(), 2u);

  FitLineToArrays(static_cast<int32_t>(x.size()), x.data(), y.data(), intercept, slope);
  EXPECT_NEAR(intercept, fit[0], 1e-5);
  EXPECT_NEAR(slope, fit[1], 1e-5);

  // The record forms also skip x = 0 and x that is not a number.
  std::vector<FitPoint> points;
  for (size_t i = 0; i < x.size(); ++i) points.push_back({x[i], y[i]});
  // 500 is far off the line, so counting either of these two points would visibly shift the fit.
  points.push_back({0.0, 500.0f});
  points.push_back({std::nan(""), 500.0f});
  FitLineToPoints(static_cast<int32_t>(points.size()), points.data(), intercept, slope);
  EXPECT_NEAR(intercept, fit[0], 1e-5);
  EXPECT_NEAR(slope, fit[1], 1e-5);
  // These pointers refer into the points vector, which must not grow while they are in use.
  std::vector<const FitPoint*> refs;
  for (const FitPoint& p : points) refs.push_back(&p);
  FitLineToPointRefs(static_cast<int32_t>(refs.size()), refs.data(), intercept, slope);
  EXPECT_NEAR(slope, fit[1], 1e-5);

  // The index serves as x, and a skipped entry still uses up its index: (0, 3), (1, 5) and (3, 9)
  // lie on 3 + 2x.
  const float yi[] = {3.0f, 5.0f, 10000.0f, 9.0f};
  FitLineToIndex(4, yi, intercept, slope);
  EXPECT_FLOAT_EQ(intercept, 3.0f);
  EXPECT_FLOAT_EQ(slope, 2.0f);

  // Too few points give a flat line instead of a division by zero.
  FitLineToIndex(1, yi, intercept, slope);
  EXPECT_EQ(slope, 0.0f);
  EXPECT_EQ(intercept, 3.0f);
}

TEST(EvaluateAtRatio, ReadsTheFirstTheSecondOrTheirMorph) {
  Envelope a(0);
  Envelope b(0);
  a.SetValue(Envelope::kWholeEnvelope, 10.0f);
  b.SetValue(Envelope::kWholeEnvelope, 30.0f);
  // Both envelopes are constant, so only the morph and the two flags decide the result. With both
  // flags 0 it is 10 + 0.25 * (30 - 10) = 15; the first flag selects a alone, the second b alone.
  EXPECT_EQ(EvaluateAtRatio(1.0f, 4.0f, &a, &b, 0.25f, 1, 0), 10.0);
  EXPECT_EQ(EvaluateAtRatio(1.0f, 4.0f, &a, &b, 0.25f, 0, 0), 15.0);
  EXPECT_EQ(EvaluateAtRatio(1.0f, 4.0f, &a, &b, 0.25f, 0, 1), 30.0);
}

// Only the centres differ between resonances; the other two values are fixed, since the tests that
// use this helper check centres and positions.
void SetCentres(AnalysisFrame& f, const std::vector<double>& centres, int32_t channel = 0) {
  f.AllocResonances(channel, static_cast<int32_t>(centres.size()), 1);
  for (size_t i = 0; i < centres.size(); ++i) f.resonances[channel][i]->Set(centres[i], -10.0, 100.0);
}

// The frame keeps ownership, so the pointers are good only while it lives and its resonances are
// not allocated again.
std::vector<ResonanceChunk*> Pointers(AnalysisFrame& f, int32_t channel) {
  std::vector<ResonanceChunk*> list;
  for (int32_t i = 0; i < f.resonanceCount[channel]; ++i) list.push_back(f.resonances[channel][i].get());
  return list;
}

TEST(ResonanceLists, SplitFrequencyLiesBetweenTheResonancesThatStraddle15000Hz) {
  // The split is the mean of the last centre below 15000 and the next one above: 14500 and 17500
  // give 16000. If either side is missing it is 15000. A centre of exactly 15000 does not count as
  // below, or {15000, 16000} would give 15500.
  const struct {
    std::vector<double> centres;
    float split;
  } cases[] = {{{14000, 16000}, 15000.0f},
               {{12000, 14000}, 15000.0f},
               {{14500, 17500}, 16000.0f},
               {{15000, 16000}, 15000.0f},
               {{1000, 14000, 18000, 20000}, 16000.0f},
               {{16000}, 15000.0f}};
  for (const auto& c : cases) {
    AnalysisFrame f;
    SetCentres(f, c.centres, 1);
    float split = 0.0f;
    EXPECT_EQ(f.GetResonanceSplitFrequency(split, 1), ChunkResult::kOk);
    EXPECT_EQ(split, c.split) << c.centres.size() << " " << c.centres[0];
    // Channel 0 has no resonances here, so the default must overwrite the split left from channel
    // 1.
    f.GetResonanceSplitFrequency(split, 0);
    EXPECT_EQ(split, 15000.0f);
  }
}

TEST(ResonanceLists, LinksJoinNeighbouringResonances) {
  AnalysisFrame f;
  SetCentres(f, {500, 1500, 2500});
  const std::vector<ResonanceChunk*> list = Pointers(f, 0);
  FrequencyLinks links;
  MakeFrequencyLinks(list.data(), 3, 11025.0f, 0, links);
  // A link sits at the centre of the upper resonance of its pair, so 1500 joins 0 and 1. The final
  // link at the top frequency, 11025, repeats the last pair.
  EXPECT_EQ(links.linkFrequency, (std::vector<float>{1500.0f, 2500.0f, 11025.0f}));
  EXPECT_EQ(links.linkLower, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(links.linkUpper, (std::vector<int32_t>{1, 2, 2}));
  // A single resonance has no upper neighbour, which is shown by -1. The links object is reused,
  // so the entries of the previous call must be gone.
  MakeFrequencyLinks(list.data(), 1, 11025.0f, 0, links);
  EXPECT_EQ(links.linkFrequency, (std::vector<float>{11025.0f}));
  EXPECT_EQ(links.linkUpper, (std::vector<int32_t>{-1}));
  MakeFrequencyLinks(nullptr, 0, 11025.0f, 0, links);
  EXPECT_TRUE(links.linkFrequency.empty());
}

TEST(ResonanceLists, CollectPutsTheExcitationFirstAndLeavesOutTheNamedEntries) {
  AnalysisFrame f;
  SetCentres(f, {500, 1500, 2500});
  f.AllocExcitation(0, 1, 1);
  f.excitationResonance[0][0]->Set(150.0, -3.0, 60.0);
  std::vector<ResonanceChunk*> list;
  int32_t count = 0;
  int32_t excitationAt = 0;
  int32_t resonanceAt = 2;
  // The -1 leaves out no excitation, and the 1 leaves out the resonance at 1500. The last two
  // arguments go in as indices within their own kind and come back as positions in the joint list:
  // resonance 2 ends up at position 2, after the excitation and the resonance at 500.
  f.CollectResonances(0, list, count, -1, 1, &excitationAt, &resonanceAt);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(list[0]->centreFrequency, 150.0);
  EXPECT_EQ(list[1]->centreFrequency, 500.0);
  EXPECT_EQ(list[2]->centreFrequency, 2500.0);
  EXPECT_EQ(excitationAt, 0);
  EXPECT_EQ(resonanceAt, 2);
  // Resonance 1 is the one left out, so its position comes back as -1.
  resonanceAt = 1;
  f.CollectResonances(0, list, count, 0, 1, nullptr, &resonanceAt);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(resonanceAt, -1);
  f.CollectResonances(1, list, count, -1, -1, nullptr, nullptr);
  EXPECT_EQ(count, 0);
}

TEST(Modulation, MovesPeaksAndResidualByTheSineOfThePhase) {
  AnalysisFrame f;
  f.AllocPeaks(3, 0x7, 0, 1);
  f.AllocResidual(2, 0x30, 0, 1);
  const float magnitudes[] = {-10.0f, 0.0f, -30.0f};
  for (int32_t i = 0; i < 3; ++i) {
    f.peakMagnitudes[i] = magnitudes[i];
    f.peakFrequencies[i] = 100.0f * (i + 1);
  }
  f.residualMagnitudes[0] = -40.0f;
  f.residualMagnitudes[1] = -50.0f;
  float phaseA = static_cast<float>(std::numbers::pi / 2);
  float phaseF = static_cast<float>(std::numbers::pi / 6);
  // Depths are in percent, and the gains use the phases as passed in, before they advance. The
  // first magnitude becomes -10 * 1.1 = -11, and the first frequency 100 * (1 + 0.02 * 0.5) = 101.
  ASSERT_EQ(f.ApplyPeakModulation(10.0f, 5.0f, 2.0f, 1.0f, 100.0f, phaseA, phaseF), ChunkResult::kOk);
  const float gainA = 1.0f + 10.0f * 0.01f * std::sin(static_cast<float>(std::numbers::pi / 2));
  const float gainF = 1.0f + 2.0f * 0.01f * std::sin(static_cast<float>(std::numbers::pi / 6));
  EXPECT_FLOAT_EQ(f.peakMagnitudes[0], -10.0f * gainA);
  EXPECT_FLOAT_EQ(f.peakFrequencies[0], 100.0f * gainF);
  EXPECT_EQ(f.peakMagnitudes[1], 0.0f);  // a zero magnitude moves nothing
  EXPECT_EQ(f.peakFrequencies[1], 200.0f);
  // Each phase moves on by 2 pi * rate / 100, with rates 5 and 1, ready for the next frame.
  EXPECT_NEAR(phaseA, std::numbers::pi / 2 + 2 * std::numbers::pi * 5 / 100, 1e-5);
  EXPECT_NEAR(phaseF, std::numbers::pi / 6 + 2 * std::numbers::pi / 100, 1e-5);

  float phase = 0.0f;
  // The sine of phase 0 is 0, so the magnitude stays at -40 while the phase still advances by 2 pi
  // * 25 / 50 = pi.
  ASSERT_EQ(f.ApplyResidualModulation(50.0f, 25.0f, 50.0f, phase), ChunkResult::kOk);
  EXPECT_EQ(f.residualMagnitudes[0], -40.0f);
  EXPECT_NEAR(phase, std::numbers::pi, 1e-5);
  phase = 6.0f;
  f.ApplyResidualModulation(0.0f, 50.0f, 100.0f, phase);
  EXPECT_NEAR(phase, 6.0 + std::numbers::pi - 2 * std::numbers::pi, 1e-5);  // wrapped into [0, 2 pi)

  AnalysisFrame empty;
  float untouched = 1.0f;
  // A frame without a residual leaves the phase alone too.
  empty.ApplyResidualModulation(50.0f, 25.0f, 50.0f, untouched);
  EXPECT_EQ(untouched, 1.0f);
}

TEST(QuantizeFeatures, PicksTheNearestCodeVectorByWeightedDistance) {
  AnalysisFrame f;
  FrameContentSizes s;
  // Pitch is allocated only so that its removal by the quantisation can be checked.
  s.maskLow = LowWord(FC::FeatureBlock | FC::Pitch);
  f.AllocContent(s, 1);
  for (int32_t n = 1; n <= 137; ++n) f.featureBlock->Value(n) = 0.1f * n;

  CodebookChunk books;
  // Codebook 0 reads value 91 in every dimension.
  books.SetupCodebook(0, 2, 3);
  auto& b0 = books.GetCodebook(0);
  b0.header = {1.0, 1.0};
  const double v91 = f.featureBlock->Value(91);
  // The last two rows are equally near, each off by 0.1 in one dimension, so the lower index has
  // to win.
  const double rows0[3][2] = {{0.0, 0.0}, {v91, v91 + 0.1}, {v91, v91 + 0.1}};
  for (int32_t i = 0; i < 3; ++i) std::copy_n(rows0[i], 2, b0.Vector(i));
  // Codebook 2 reads values 92 + j; 60 dimensions reach past value 137, which count nothing.
  books.SetupCodebook(2, 60, 2);
  auto& b2 = books.GetCodebook(2);
  for (int32_t j = 0; j < 60; ++j) {
    b2.header[j] = 2.0;
    b2.Vector(0)[j] = 100.0;
    // Dimensions 0 to 45 match values 92 to 137 exactly. The 1e30 in the other 14 would make
    // vector 0 the nearest if they were counted.
    b2.Vector(1)[j] = j + 92 <= 137 ? f.featureBlock->Value(92 + j) : 1e30;
  }
  // Codebook 3: every weight 0, so nothing qualifies.
  books.SetupCodebook(3, 2, 2);
  // Codebook 4 reads value 1 then 9: the second vector matches.
  books.SetupCodebook(4, 3, 2);
  auto& b4 = books.GetCodebook(4);
  // The zero weight hides the middle dimension, where 55.0 would otherwise spoil the match of the
  // second vector.
  b4.header = {1.0, 0.0, 1.0};
  const double rows4[2][3] = {{9.0, 9.0, 9.0}, {f.featureBlock->Value(1), 55.0, f.featureBlock->Value(9)}};
  for (int32_t i = 0; i < 2; ++i) std::copy_n(rows4[i], 3, b4.Vector(i));

  ASSERT_EQ(f.QuantizeFeatures(&books, LowWord(FC::Pitch), 0), ChunkResult::kOk);
  EXPECT_TRUE(f.Has(FC::CodeIndices));
  EXPECT_FALSE(f.Has(FC::Pitch));
  // The count reaches up to the highest codebook set up, number 4, so number 1, which was never
  // set up, still has an entry.
  ASSERT_EQ(f.codeCount, 5);
  EXPECT_EQ(f.codeIndices[0], 1);   // the first of two equal nearest vectors
  EXPECT_EQ(f.codeIndices[1], -1);  // an empty codebook
  EXPECT_EQ(f.codeIndices[2], 1);
  EXPECT_EQ(f.codeIndices[3], -1);
  EXPECT_EQ(f.codeIndices[4], 1);

  // Without a feature block every index is -1; without codebooks nothing changes.
  AnalysisFrame bare;
  ASSERT_EQ(bare.QuantizeFeatures(&books, 0, 0), ChunkResult::kOk);
  EXPECT_EQ(bare.codeIndices, (std::vector<int32_t>(5, -1)));
  AnalysisFrame untouched;
  ASSERT_EQ(untouched.QuantizeFeatures(nullptr, 0, 0), ChunkResult::kOk);
  EXPECT_EQ(untouched.contentMask, 0u);
}

}  // namespace
