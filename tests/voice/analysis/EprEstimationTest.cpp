// EpR estimation: an exponential level curve gives back the excitation that produced it,
// resonance gains keep their absolute level through a rebase, the clamps and the cases the
// estimation leaves alone, both evaluators, the sort, the residual envelope, the
// subtraction, the envelope peak search and the residual sum.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "tests/voice/model/ModelOracle.h"
#include "voice/analysis/EprModel.h"
#include "voice/model/ResonanceResponse.h"
#include "voice/model/FrameOperations.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;

// Peaks at the harmonics of f0 up to 10 kHz with levels L(f) + 100 = B exp(s (f - f0)):
// exactly the excitation curve of depth A = B exp(-s f0), gain A - 100 and slope s.
void ExponentialPeaks(AnalysisFrame& f, double f0, double a, double s, bool harmonicNumbers = false) {
  const int32_t n = static_cast<int32_t>(10000.0 / f0);
  f.AllocPeaks(n, LowWord(FC::PeakMagnitudes | FC::PeakFrequencies), 0, 1);
  for (int32_t k = 0; k < n; ++k) {
    const double hz = (k + 1) * f0;
    f.peakFrequencies[k] = static_cast<float>(harmonicNumbers ? k + 1 : hz);
    f.peakMagnitudes[k] = static_cast<float>(a * std::exp(s * hz) - 100.0);
  }
  if (harmonicNumbers) {
    f.contentMask |= FC::Pitch;
    f.pitch = static_cast<float>(f0);
  }
}

double ExcitationDb(const AnalysisFrame& f, int32_t c, double hz) {
  return f.excitationGain[c] + f.excitationSlopeDepth[c] * (std::exp(f.excitationSlope[c] * hz) - 1.0);
}

TEST(EstimateEpr, RecoversTheExcitationOfAnExponentialCurve) {
  for (bool harmonicNumbers : {false, true}) {
    AnalysisFrame f;
    const double a = 60.0;
    const double s = -0.0004;
    ExponentialPeaks(f, 300.0, a, s, harmonicNumbers);
    ASSERT_EQ(EstimateEpr(f, 1, 22050.0f, 1), ChunkResult::kOk);
    EXPECT_TRUE(f.Has(FC::Excitation1));
    EXPECT_NEAR(f.excitationSlope[1], s, 1e-8);
    EXPECT_NEAR(f.excitationSlopeDepth[1], a, 1e-3);
    EXPECT_NEAR(f.excitationGain[1], a - 100.0, 1e-3);
    for (double hz : {300.0, 1200.0, 5100.0, 9900.0}) EXPECT_NEAR(ExcitationDb(f, 1, hz), a * std::exp(s * hz) - 100.0, 1e-3);
  }
}

TEST(EstimateEpr, ReadsTheSpectralShapeWhenThereAreNoPeaks) {
  AnalysisFrame f;
  FrameContentSizes sizes;
  sizes.maskLow = LowWord(FC::SpectralShape | FC::Pitch);
  f.AllocContent(sizes, 1);
  f.pitch = 300.0f;
  const double a = 50.0;
  const double s = -0.0003;
  // Points every 300 Hz from 300 Hz; the first and last points of the shape are not fitted.
  f.spectralShape->SetValue(0.0, -90.0f);
  for (int32_t k = 1; k <= 30; ++k) {
    const double hz = 300.0 * k;
    f.spectralShape->SetValue(hz / 22050.0, static_cast<float>(a * std::exp(s * hz) - 100.0));
  }
  f.spectralShape->SetValue(1.0, -95.0f);
  ASSERT_EQ(EstimateEpr(f, 0, 22050.0f, 0), ChunkResult::kOk);
  EXPECT_NEAR(f.excitationSlope[0], s, 1e-7);
  EXPECT_NEAR(ExcitationDb(f, 0, 3000.0), a * std::exp(s * 3000.0) - 100.0, 1e-2);
}

// The model level of BuildResidualEnvelope: the excitation curve plus the summed resonances
// in dB (the excitation alone where no resonance reaches).
double ModelLevel(const AnalysisFrame& f, double hz) {
  double sum = 0.0;
  for (int32_t r = 0; r < f.resonanceCount[0]; ++r) sum += ResonanceMagnitude(*f.resonances[0][r], hz);
  return ExcitationDb(f, 0, hz) + (sum > 0.0 ? 20.0 * std::log10(sum / 32768.0) : 0.0);
}

TEST(EprModel, AShapeMadeOfTheModelLeavesNoResidualAndFitsAsTheRuleSays) {
  AnalysisFrame f;
  FrameContentSizes sizes;
  sizes.maskLow = LowWord(FC::SpectralShape | FC::Pitch | FC::Resonances0);
  sizes.resonanceCount[0] = 3;
  ASSERT_EQ(f.AllocContent(sizes, 1), ChunkResult::kOk);
  f.pitch = 200.0f;
  f.contentMask |= FC::Excitation0;
  f.excitationGain[0] = -12.0f;
  f.excitationSlopeDepth[0] = 50.0f;
  f.excitationSlope[0] = -0.0006f;
  const double centres[] = {600.0, 1700.0, 2900.0};
  const double gains[] = {8.0, 2.0, -4.0};
  for (int32_t r = 0; r < 3; ++r) f.resonances[0][r]->Set(centres[r], gains[r], 120.0 + 90.0 * r);
  Envelope& shape = *f.spectralShape;
  shape.SetValue(0.0, static_cast<float>(ModelLevel(f, 0.0)));
  for (int32_t k = 1; k <= 110; ++k) shape.SetValue(200.0 * k / 22050.0, static_cast<float>(ModelLevel(f, 200.0 * k)));
  shape.SetValue(1.0, static_cast<float>(ModelLevel(f, 22050.0)));

  ASSERT_EQ(BuildResidualEnvelope(f, 0, 22050.0f), ChunkResult::kOk);
  const Envelope& residual = *f.residualEnvelope[0];
  const int32_t first = residual.NearestIndex(200.0 / 22050.0);
  // Up to 8 kHz: beyond, the model falls below the shape's floor of -200 dB.
  const int32_t last = residual.NearestIndex(8000.0 / 22050.0);
  for (int32_t i = first; i <= last; ++i) ASSERT_NEAR(residual.GetPointValue(i), 0.0, 1e-3) << i;

  // The fit reads shape points 1 .. 50 (up to 10 kHz); the low level is the 200 Hz point's.
  std::string spec = "{\"x\": [";
  std::string levels = "], \"levels\": [";
  for (int32_t k = 1; k <= 50; ++k) {
    spec += (k > 1 ? ", " : "") + std::to_string(200.0 * (k - 1));
    levels += (k > 1 ? ", " : "") + model_oracle::Texts(std::vector<double>{shape.GetPointValue(k)})[0];
  }
  spec += levels + "], \"low\": " + model_oracle::Texts(std::vector<double>{shape.GetPointValue(1)})[0] +
          ", \"offset\": 0, \"anchor\": 200, \"old\": [-12, 50, " +
          model_oracle::Texts(std::vector<double>{-0.0006f})[0] + "], \"resonances\": [";
  for (int32_t r = 0; r < 3; ++r)
    spec += (r > 0 ? ", [" : "[") + std::to_string(centres[r]) + ", " + std::to_string(gains[r]) + "]";
  spec += "]}";
  const std::vector<double> expected = model_oracle::Run("eprfit", {spec});
  ASSERT_EQ(expected.size(), 6u) << spec;

  ASSERT_EQ(EstimateEpr(f, 0, 22050.0f, 1), ChunkResult::kOk);
  EXPECT_FALSE(f.Has(FC::ResidualEnvelope0));
  EXPECT_NEAR(f.excitationGain[0], expected[0], 1e-3);
  EXPECT_NEAR(f.excitationSlopeDepth[0], expected[1], 1e-3);
  EXPECT_NEAR(f.excitationSlope[0], expected[2], 1e-9);
  for (int32_t r = 0; r < 3; ++r) EXPECT_NEAR(f.resonances[0][r]->gainDb, expected[3 + r], 1e-3) << r;
}

TEST(EstimateEpr, RebasedResonancesKeepTheirAbsoluteLevel) {
  AnalysisFrame f;
  ExponentialPeaks(f, 250.5, 70.0, -0.0002);
  f.AllocResonances(0, 3, 1);
  const double gains[] = {-10.0, -25.0, -40.0};
  const double centres[] = {700.0, 1800.0, 3100.0};
  for (int32_t i = 0; i < 3; ++i) f.resonances[0][i]->Set(centres[i], gains[i], 100.0);
  ASSERT_EQ(EstimateEpr(f, 0, 22050.0f, 1), ChunkResult::kOk);
  // Relative to the new curve; folding it back gives the absolute levels again.
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(f.resonances[0][i]->gainDb, gains[i] - ExcitationDb(f, 0, centres[i]), 1e-9);
  ASSERT_EQ(f.FoldExcitationIntoResonances(0), ChunkResult::kOk);
  for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(f.resonances[0][i]->gainDb, gains[i], 1e-4);
}

TEST(EstimateEpr, ClampsAndLeavesWhatItCannotFit) {
  {
    // Every peak up to 250 Hz unset: the low level is -1000, the fit is not a number.
    AnalysisFrame f;
    ExponentialPeaks(f, 100.0, 60.0, -0.0004);
    f.peakMagnitudes[0] = f.peakMagnitudes[1] = 10000.0f;
    ASSERT_EQ(EstimateEpr(f, 0, 22050.0f, 1), ChunkResult::kOk);
    EXPECT_EQ(f.excitationGain[0], -3.0f);
    EXPECT_EQ(f.excitationSlopeDepth[0], 80.0f);
    EXPECT_EQ(f.excitationSlope[0], -0.0009f);
  }
  {
    // Two usable points: only the clamps apply to what the channel held.
    AnalysisFrame f;
    f.AllocPeaks(2, LowWord(FC::PeakMagnitudes | FC::PeakFrequencies), 0, 1);
    f.peakFrequencies = {500.0f, 1000.0f};
    f.peakMagnitudes = {-20.0f, -30.0f};
    f.excitationGain[0] = 2.0f;
    f.excitationSlopeDepth[0] = 50.0f;
    f.excitationSlope[0] = -0.01f;
    ASSERT_EQ(EstimateEpr(f, 0, 22050.0f, 0), ChunkResult::kOk);
    EXPECT_FALSE(f.Has(FC::Excitation0));
    EXPECT_EQ(f.excitationGain[0], -3.0f);
    EXPECT_EQ(f.excitationSlopeDepth[0], 50.0f);
    EXPECT_EQ(f.excitationSlope[0], -0.0009f);
  }
  {
    // A fitted slope steeper than -0.0009 is stored as -0.0009.
    AnalysisFrame f;
    ExponentialPeaks(f, 300.0, 90.0, -0.002);
    ASSERT_EQ(EstimateEpr(f, 0, 22050.0f, 0), ChunkResult::kOk);
    EXPECT_EQ(f.excitationSlope[0], -0.0009f);
  }
  {
    // A curve 2 dB above full scale at 0 Hz: gain +2 is stored as -3, depth 102 as 100.
    AnalysisFrame f;
    ExponentialPeaks(f, 300.0, 102.0, -0.0001);
    ASSERT_EQ(EstimateEpr(f, 0, 22050.0f, 0), ChunkResult::kOk);
    EXPECT_NEAR(f.excitationSlope[0], -0.0001, 1e-8);
    EXPECT_EQ(f.excitationGain[0], -3.0f);
    EXPECT_EQ(f.excitationSlopeDepth[0], 100.0f);
  }
}

TEST(EprResponseAt, SumsEveryResonanceOnTheExcitation) {
  AnalysisFrame f;
  f.AllocResonances(0, 3, 1);
  f.resonances[0][0]->Set(800.0, -10.0, 120.0);
  f.resonances[0][1]->Set(2500.0, -20.0, 200.0);
  f.resonances[0][2]->Set(14000.0, -30.0, 900.0);
  f.contentMask |= FC::Excitation0;
  f.excitationGain[0] = -6.0f;
  f.excitationSlopeDepth[0] = 40.0f;
  f.excitationSlope[0] = -0.0005f;
  for (float hz : {500.0f, 1000.0f, 16000.0f}) {
    float level = 0.0f;
    float phase = 0.0f;
    ASSERT_EQ(EprResponseAt(f, hz, 22050.0f, level, phase, 0, nullptr), ChunkResult::kOk);
    double sum = 0.0;
    for (int32_t r = 0; r < 3; ++r) sum += ResonanceMagnitude(*f.resonances[0][r], hz);
    EXPECT_NEAR(level, ExcitationDb(f, 0, hz) + 20.0 * std::log10(sum / 32768.0), 1e-3) << hz;
    if (hz >= 15000.0f) {
      EXPECT_FLOAT_EQ(phase, static_cast<float>(1.2 * kPi));
    } else {
      EXPECT_GE(phase, 0.0f);
    }
  }
  // Where no resonance reaches, the level is -FLT_MAX.
  float far = 0.0f;
  float farPhase = 0.0f;
  f.resonances[0][2]->SetFrequencyHz(3000.0);
  EprResponseAt(f, 16000.0f, 22050.0f, far, farPhase, 0, nullptr);
  EXPECT_EQ(far, -FLT_MAX);
  // Without resonances: the excitation alone, phase 0.
  AnalysisFrame g;
  g.contentMask = FC::Excitation0;
  g.excitationGain[0] = -6.0f;
  g.excitationSlopeDepth[0] = 40.0f;
  g.excitationSlope[0] = -0.0005f;
  float level = 0.0f;
  float phase = 1.0f;
  EprResponseAt(g, 1000.0f, 22050.0f, level, phase, 0, nullptr);
  EXPECT_NEAR(level, ExcitationDb(g, 0, 1000.0), 1e-4);
  EXPECT_EQ(phase, 0.0f);
}

TEST(EprEnvelopeAt, FollowsTheStrongerNeighbourAndRampsThePhase) {
  AnalysisFrame f;
  f.AllocResonances(0, 3, 1);
  f.resonances[0][0]->Set(600.0, -10.0, 100.0);
  f.resonances[0][1]->Set(1500.0, -5.0, 150.0);
  f.resonances[0][2]->Set(3000.0, -30.0, 300.0);
  std::vector<ResonanceChunk*> list = {f.resonances[0][0].get(), f.resonances[0][1].get(), f.resonances[0][2].get()};
  FrequencyLinks links;
  MakeFrequencyLinks(list.data(), 3, 11025.0f, 0, links);
  int32_t cursor = 0;
  float level = 0.0f;
  float phase = 0.0f;
  // At 100 Hz no resonance lies below f + 200 Hz: the starting phase (0.9 + 0.075) pi.
  ASSERT_EQ(EprEnvelopeAt(f, list.data(), 3, 0, links, cursor, 100.0f, 22050.0f, level, &phase, 0, nullptr, nullptr),
            ChunkResult::kOk);
  EXPECT_NEAR(phase, 0.975 * kPi, 1e-6);
  EXPECT_NEAR(level, std::max(list[0]->LevelDbAt(100.0), list[1]->LevelDbAt(100.0)), 1e-4);
  for (float hz : {1000.0f, 2000.0f, 5000.0f}) {
    EprEnvelopeAt(f, list.data(), 3, 0, links, cursor, hz, 22050.0f, level, &phase, 0, nullptr, nullptr);
    const int32_t lower = hz <= 1500.0f ? 0 : 1;
    EXPECT_NEAR(level, std::max(list[lower]->LevelDbAt(hz), list[lower + 1]->LevelDbAt(hz)), 1e-4) << hz;
  }
  // Far above every resonance the phase has turned by 0.8 pi per resonance.
  EXPECT_NEAR(phase, 1.2 * kPi - 3 * 0.8 * kPi + 2 * kPi, 1e-5);
  // Halfway through the first resonance's ramp (f = fc): 0.4 pi.
  cursor = 0;
  EprEnvelopeAt(f, list.data(), 3, 0, links, cursor, 600.0f, 22050.0f, level, &phase, 0, nullptr, nullptr);
  EXPECT_NEAR(phase, 1.2 * kPi - 0.4 * kPi, 1e-5);
}

TEST(SortResonances, OrdersByCentreAndDropsTheUnsetOnes) {
  AnalysisFrame f;
  f.AllocResonances(0, 25, 1);
  for (int32_t i = 0; i < 25; ++i) {
    const double centre = i % 5 == 0 ? 2e6 : 10000.0 - 300.0 * i;
    f.resonances[0][i]->Set(centre, -i, 40.0 + i);
  }
  ASSERT_EQ(SortResonances(f), ChunkResult::kOk);
  EXPECT_EQ(f.resonanceCount[0], 20);
  for (int32_t i = 1; i < 20; ++i) EXPECT_LT(f.resonances[0][i - 1]->centreFrequency, f.resonances[0][i]->centreFrequency);
  EXPECT_EQ(f.resonances[0][0]->centreFrequency, 10000.0 - 300.0 * 24);
  EXPECT_EQ(f.resonances[0][0]->gainDb, -24.0);
  EXPECT_EQ(f.resonances[0][0]->bandwidth, 64.0);
}

TEST(BuildResidualEnvelope, HoldsWhatTheModelLacksEvery30Hz) {
  AnalysisFrame f;
  f.AllocPeaks(10, LowWord(FC::PeakMagnitudes | FC::PeakFrequencies), 0, 1);
  for (int32_t k = 0; k < 10; ++k) {
    f.peakFrequencies[k] = 300.0f * (k + 1);
    f.peakMagnitudes[k] = -20.0f;
  }
  ASSERT_EQ(BuildResidualEnvelope(f, 0, 22050.0f), ChunkResult::kOk);
  ASSERT_TRUE(f.Has(FC::ResidualEnvelope0));
  const Envelope& r = *f.residualEnvelope[0];
  ASSERT_EQ(r.GetCount(), 735);
  for (int32_t k = 1; k < 734; ++k) ASSERT_NEAR(r.GetPoint(k).x, 30.0 * k / 22050.0, 1e-12) << k;
  EXPECT_TRUE(r.IsUniform());
  // No model: the residual is the measured level at every peak, 0 beyond the last.
  for (int32_t k = 0; k < 10; ++k) EXPECT_NEAR(r.GetPointValue(r.NearestIndex(300.0 * (k + 1) / 22050.0)), -20.0, 1e-4);
  EXPECT_EQ(r.GetPointValue(200), 0.0);
  // With the model on it, a resonance's level comes out of the residual at its centre.
  f.AllocResonances(0, 1, 1);
  f.resonances[0][0]->Set(1500.0, -20.0, 100.0);
  ASSERT_EQ(BuildResidualEnvelope(f, 0, 22050.0f), ChunkResult::kOk);
  const double model = 20.0 * std::log10(ResonanceMagnitude(*f.resonances[0][0], 1500.0) / 32768.0);
  EXPECT_NEAR(f.residualEnvelope[0]->GetPointValue(50), -20.0 - model, 1e-3);
}

TEST(SubtractResonances, TakesTheStrongerNeighbourOutOfEachPoint) {
  AnalysisFrame f;
  f.AllocResonances(0, 2, 1);
  f.resonances[0][0]->Set(1000.0, -10.0, 100.0);
  f.resonances[0][1]->Set(3000.0, -20.0, 100.0);
  Envelope target;
  target.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -1000, 1000, 0, 5,
                   true, false);
  SubtractResonances(f, 0, target, 4000.0f, -1, -1);
  for (int32_t i = 0; i < 5; ++i) {
    const double hz = 1000.0 * i;
    const double strongest = std::max(f.resonances[0][0]->LevelDbAt(hz), f.resonances[0][1]->LevelDbAt(hz));
    EXPECT_NEAR(target.GetPointValue(i), -strongest, 1e-3) << i;
  }
}

TEST(FindEnvelopePeak, FitsAParabolaThroughThePeakAndItsNeighbours) {
  AnalysisFrame f;
  Envelope source;
  source.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200, 200, 0, 11,
                   true, false);
  // y = -(x - 0.43)^2 * 1000 sampled every 0.1: the vertex lies between points 4 and 5.
  for (int32_t i = 0; i < 11; ++i) source.SetPointValue(i, static_cast<float>(-1000.0 * (i * 0.1 - 0.43) * (i * 0.1 - 0.43)));
  EnvelopePeakSearch search;
  search.source = &source;
  search.lowFrequency = 2000.0f;
  search.highFrequency = 8000.0f;
  search.scale = 10000.0f;
  ASSERT_EQ(FindEnvelopePeak(f, search), ChunkResult::kOk);
  EXPECT_EQ(search.index, 4);
  EXPECT_NEAR(search.frequency, 4300.0, 1e-2);
  EXPECT_NEAR(search.level, 0.0, 1e-3);
}

TEST(AddResidualTo, AddsAmplitudesOrValues) {
  AnalysisFrame a;
  AnalysisFrame b;
  a.AllocResidual(3, LowWord(FC::ResidualMagnitudes), 0, 1);
  b.AllocResidual(5, LowWord(FC::ResidualMagnitudes), 0, 1);
  a.residualMagnitudes = {-20.0f, -30.0f, -40.0f};
  b.residualMagnitudes = {-20.0f, -25.0f, -30.0f, -35.0f, -40.0f};
  ASSERT_EQ(AddResidualTo(a, b, 0), ChunkResult::kOk);
  // b's bins 0, 2, 4 meet a's values; 1 and 3 meet their midpoints.
  const double from[] = {-20.0, -25.0, -30.0, -35.0, -40.0};
  const double to[] = {-20.0, -25.0, -30.0, -35.0, -40.0};
  for (int32_t k = 0; k < 5; ++k) {
    const double sum = std::pow(10.0, from[k] / 20.0) + std::pow(10.0, to[k] / 20.0);
    EXPECT_NEAR(b.residualMagnitudes[k], 20.0 * std::log10(sum), 1e-4) << k;
  }
  AnalysisFrame c;
  c.AllocResidual(3, LowWord(FC::ResidualMagnitudes), 0, 1);
  c.residualMagnitudes = {1.0f, 2.0f, 3.0f};
  ASSERT_EQ(AddResidualTo(a, c, 1), ChunkResult::kOk);
  EXPECT_EQ(c.residualMagnitudes, (std::vector<float>{-19.0f, -28.0f, -37.0f}));
}

}  // namespace
