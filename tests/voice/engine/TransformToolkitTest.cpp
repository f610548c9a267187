// The transformation toolkit's frame helpers: the peak phase alignment (harmonic range,
// capped steps, a lone fundamental), the envelope shaping helpers (peak emphasis, the breath
// gain curve, the zero-padding level correction), the pulse-clock phases and the residual
// operations, against values worked out by hand from their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <vector>

#include "tests/voice/engine/EngineRig.h"
#include "voice/analysis/MainLobe.h"
#include "voice/engine/ResidualOperations.h"
#include "voice/engine/EnvelopeShaping.h"
#include "voice/model/AnalysisFrame.h"

namespace {

using FC = FrameContent;

// A voiced frame of n harmonics of the pitch with the given phases; levels only on request.
void Harmonics(AnalysisFrame& f, float pitch, const std::vector<float>& phases, const std::vector<float>* levels = nullptr) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::PeakFrequencies | FC::PeakPhases | (levels ? FC::PeakMagnitudes : 0));
  s.peakCount = static_cast<int32_t>(phases.size());
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  for (size_t i = 0; i < phases.size(); ++i) {
    f.peakFrequencies[i] = pitch * (i + 1);
    f.peakPhases[i] = phases[i];
    if (levels) f.peakMagnitudes[i] = (*levels)[i];
  }
}

std::vector<float> SpreadPhases(int n) {
  std::vector<float> p(n);
  for (int i = 0; i < n; ++i) p[i] = std::fmod(1.7f * i * i + 0.3f, 6.28f);
  return p;
}

// The candidate the search found (the newest history entry) for a phase set.
float Candidate(VoiceEngine& e, float pitch, const std::vector<float>& phases) {
  AnalysisFrame f;
  Harmonics(f, pitch, phases);
  e.AdjustPeakPhases(0.0f, pitch, f);
  return e.phaseAlignHistory.back();
}

// H = trunc(2000 / pitch + 0.5) within 8..50: the harmonic H - 1 (0-based) takes part in
// the search, harmonic H does not.
TEST(AdjustPeakPhases, SearchesTheHarmonicsBelowTwoThousandHertz) {
  struct Case {
    float pitch;
    int h;
  };
  for (const Case c : {Case{250.0f, 8}, Case{40.0f, 50}, Case{20.0f, 50}, Case{160.0f, 13}}) {
    engine_test::EngineRig rig;
    const std::vector<float> base = SpreadPhases(60);
    const float reference = Candidate(*rig.engine, c.pitch, base);
    std::vector<float> outside = base;
    outside[c.h] += 2.0f;
    EXPECT_EQ(Candidate(*rig.engine, c.pitch, outside), reference) << c.pitch;
    bool moved = false;
    for (float delta : {2.0f, 3.0f, 1.0f}) {
      std::vector<float> inside = base;
      inside[c.h - 1] += delta;
      moved = moved || Candidate(*rig.engine, c.pitch, inside) != reference;
    }
    EXPECT_TRUE(moved) << c.pitch;
  }
}

// Phases all 0: the best trial is theta = 0. From previous = 3 the step of (1 - w) x 3 is
// capped at 0.1 rad, and at 0.025 rad once the alignment is stable.
TEST(AdjustPeakPhases, CapsTheSmoothedStep) {
  for (int stable : {0, 1}) {
    engine_test::EngineRig rig;
    VoiceEngine& e = *rig.engine;
    e.frameCounter = 5;
    e.phaseAlignStable = stable;
    for (float& v : e.targetPitchHistory.values) v = 200.0f;
    AnalysisFrame f;
    Harmonics(f, 200.0f, std::vector<float>(12, 0.0f));
    const float result = e.AdjustPeakPhases(3.0f, 200.0f, f);
    EXPECT_EQ(e.phaseAlignHistory.back(), 0.0f);
    EXPECT_EQ(result, static_cast<float>(3.0 - (stable ? 0.025 : 0.1))) << stable;
    // A small step is taken in part: (1 - w) of it, w = 0.5 (0.96 when stable).
    const float small = e.AdjustPeakPhases(0.2f, 200.0f, f);
    EXPECT_FLOAT_EQ(small, stable ? 0.2f - 0.04f * 0.2f : 0.1f) << stable;
  }
}

// The search from its rule, plainly: 80 trial targets a 40th of a half turn apart; each shifts
// harmonic i by (i + 1) times the pitch times the delay that brings the first peak onto the
// target, wraps it into [0, 2 pi) and adds up how far each voiced harmonic's phase lies from
// the previous one's the shorter way round; the smallest mean over two or more differences wins.
VoiceEngine::PeakPhaseSearch PlainSearch(float pitch, const AnalysisFrame& f) {
  const int32_t h = std::min(std::clamp(static_cast<int32_t>(2000.0 / pitch + 0.5), 8, 50), f.peakCount);
  std::vector<int32_t> voiced;
  for (int32_t i = 0; i < h; ++i)
    if (f.peakFrequencies[i] > 0.0f) voiced.push_back(i);
  VoiceEngine::PeakPhaseSearch answer;
  if (voiced.empty()) return answer;
  const double twoPi = 2.0 * M_PI;
  auto near = [&](double v, double reference) {
    return v > reference + M_PI ? v - twoPi : (v < reference - M_PI ? v + twoPi : v);
  };
  auto wrap = [&](double v) {
    v = std::fmod(v, twoPi);
    return v < 0.0 ? v + twoPi : v;
  };
  const double phi0 = f.peakPhases[0];
  const double p = pitch;
  double best = 100000.0;
  for (int32_t j = 0; j < 80; ++j) {
    const double theta = j * M_PI / 40.0 - M_PI;
    const double tau = (near(theta, phi0) - phi0) / (twoPi * p);
    auto shifted = [&](int32_t i) { return wrap(f.peakPhases[i] + (i + 1) * p * tau * twoPi); };
    double sum = 0.0;
    for (size_t k = 1; k < voiced.size(); ++k) {
      const double previous = shifted(voiced[k - 1]);
      sum += std::fabs(near(shifted(voiced[k]), previous) - previous);
    }
    const auto count = static_cast<int32_t>(voiced.size()) - 1;
    if (count >= 2 && sum / count < best) {
      best = sum / count;
      answer = {true, theta};
    }
  }
  return answer;
}

// Bit for bit the plain search, over pitches from a low bass to a high soprano, phases in and
// well outside one turn, and harmonics missing here and there (or all but one).
TEST(SearchPeakPhases, FindsThePlainSearchsTargetBitForBit) {
  engine_test::EngineRig rig;
  uint32_t state = 2024;
  auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) * 0x1p-24;
  };
  int32_t found = 0;
  for (int32_t trial = 0; trial < 400; ++trial) {
    const auto pitch = static_cast<float>(45.0 + 900.0 * uniform());
    const double reach = trial % 4 == 0 ? 60.0 : M_PI;
    std::vector<float> phases(60);
    for (float& phase : phases) phase = static_cast<float>(reach * (2.0 * uniform() - 1.0));
    AnalysisFrame f;
    Harmonics(f, pitch, phases);
    const double missing = trial % 7 == 0 ? 0.95 : 0.2;
    for (int32_t i = 0; i < 60; ++i)
      if (uniform() < missing) f.peakFrequencies[static_cast<size_t>(i)] = 0.0f;
    const VoiceEngine::PeakPhaseSearch plain = PlainSearch(pitch, f);
    const VoiceEngine::PeakPhaseSearch fast = rig.engine->SearchPeakPhases(pitch, f);
    EXPECT_EQ(fast.found, plain.found) << trial;
    EXPECT_EQ(fast.candidate, plain.candidate) << trial;
    found += plain.found ? 1 : 0;
  }
  EXPECT_GT(found, 300);
}

TEST(AdjustPeakPhases, ALoneFundamentalOrNoVoicedPeakKeepsThePreviousValue) {
  engine_test::EngineRig rig;
  VoiceEngine& e = *rig.engine;
  e.frameCounter = 5;
  for (float& v : e.targetPitchHistory.values) v = 200.0f;
  const std::vector<float> quiet = {0.0f, -25.0f, -30.0f, -21.0f, -40.0f, -40.0f, -40.0f, -40.0f, 5.0f, -40.0f};
  AnalysisFrame lone;
  Harmonics(lone, 200.0f, SpreadPhases(10), &quiet);  // peak 9 lies above 1600 Hz
  EXPECT_EQ(e.AdjustPeakPhases(1.234f, 200.0f, lone), 1.234f);
  // A single peak with levels: nothing qualifies, the previous value stays.
  AnalysisFrame single;
  const std::vector<float> one = {-3.0f};
  Harmonics(single, 200.0f, {0.5f}, &one);
  EXPECT_EQ(e.AdjustPeakPhases(-0.5f, 200.0f, single), -0.5f);
  // No voiced peak: the candidate is the previous value, and so is the smoothed result.
  AnalysisFrame unvoiced;
  Harmonics(unvoiced, 200.0f, SpreadPhases(10));
  for (int i = 0; i < 10; ++i) unvoiced.peakFrequencies[i] = 0.0f;
  EXPECT_EQ(e.AdjustPeakPhases(0.7f, 200.0f, unvoiced), 0.7f);
  EXPECT_EQ(e.phaseAlignHistory.back(), 0.7f);
}

// Points every 100 Hz around a peak of 12.5 dB over 0 dB neighbours: the five-point mean
// is 2.5, d = 10, the raise 20 (1 - e^(-10/22)) x w x g x 0.5.
TEST(EmphasizeEnvelopePeaks, RaisesPeaksBetweenFiveHundredAndFiveThousandHertz) {
  const double full = 0.5 * 20.0 * (1.0 - std::exp(-10.0 / 22.0));
  ASSERT_NEAR(full, 3.65, 0.005);
  struct Case {
    double f;
    float ratio;
    double raise;
  };
  const Case cases[] = {{2000, 0.5f, full},  {400, 0.5f, 0.0},  {6000, 0.5f, 0.0}, {2600, 0.5f, 0.04 * full},
                        {1000, 0.5f, 0.5 * full}, {2000, 0.75f, 0.5 * full}, {2000, 1.0f, 0.0}, {2000, 0.2f, full}};
  for (const Case& c : cases) {
    Envelope e;
    e.Configure(EnvelopeMode::PointList, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -100.0f, 100.0f, 0.0f,
                1, false, false);
    const double xs[] = {0.0, c.f - 300, c.f - 200, c.f - 100, c.f, c.f + 100, c.f + 200, c.f + 300, 22050.0};
    for (double x : xs) e.SetValue(x / 22050.0, x == c.f ? 12.5f : 0.0f);
    ASSERT_EQ(e.GetCount(), 9);
    EmphasizeEnvelopePeaks(c.ratio, e);
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(e.GetPoint(i).y, i == 4 ? 12.5 + c.raise : 0.0, 1e-4) << c.f << " Hz, ratio " << c.ratio << ", point " << i;
  }
}

TEST(BuildBreathGainCurve, PlacesItsPointsByThePitch) {
  struct Case {
    float pitch;
    std::vector<std::pair<double, float>> points;  // Hz (or x = 1), dB
  };
  const Case cases[] = {
      {200.0f, {{0, 1.0f}, {300, 1.0f}, {800, -10.0f}, {3000, 0.0f}, {22050, 0.0f}}},
      {350.0f, {{0, 0.0f}, {525, 0.0f}, {1050, -15.0f}, {1400, -15.0f}, {5000, 0.0f}, {22050, 0.0f}}},
      {500.0f, {{0, 0.0f}, {750, 0.0f}, {1000, -15.0f}, {2000, -15.0f}, {8000, 0.0f}, {22050, 0.0f}}},
  };
  for (const Case& c : cases) {
    engine_test::EngineRig rig;
    AnalysisFrame f;
    FrameContentSizes s;
    s.maskLow = LowWord(FC::Pitch);
    ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
    f.pitch = c.pitch;
    rig.engine->envelopeStage.frame = &f;
    rig.engine->BuildBreathGainCurve();
    const Envelope& e = rig.engine->breathGainCurve;
    ASSERT_EQ(e.GetCount(), static_cast<int32_t>(c.points.size())) << c.pitch;
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(e.GetPoint(static_cast<int32_t>(i)).x, c.points[i].first / 22050.0, 1e-9) << c.pitch << " " << i;
      EXPECT_NEAR(e.GetPoint(static_cast<int32_t>(i)).y, c.points[i].second, 1e-6) << c.pitch << " " << i;
    }
  }
}

TEST(WindowLevelCorrection, FollowsTheCurveOfTheZeroPaddingFactor) {
  struct Case {
    float factor;
    float f;
    double change;  // dB added: 5.2 - C16 or 4.4 - C8
  };
  const Case cases[] = {
      {16, 80, 5.2 - 4.3},     {16, 150, 5.2 - (4.3 + 50 * 0.0124)}, {16, 250, 5.2 - (5.54 + 50 * 0.0002)},
      {16, 750, 5.2 - (5.58 + 250 * 0.00002)}, {16, 6000, 5.2 - 5.6},
      {8, 40, 4.4 - 4.7},      {8, 75, 4.4 - (4.7 + 25 * 0.002)},   {8, 120, 4.4 - (4.8 + 20 * 0.01)},
      {8, 175, 4.4 - (5.3 + 25 * 0.0013333333333333346)},           {8, 250, 4.4 - (5.0 + 50 * 0.0056)},
      {8, 1500, 4.4 - (5.59 + 500 * 0.00001)},                       {2, 250, 0.0}};
  for (const Case& c : cases) {
    engine_test::EngineRig rig;
    rig.engine->zeroPadFactor = c.factor;
    AnalysisFrame f;
    Harmonics(f, c.f, {0.0f});
    float level = -20.0f;
    rig.engine->WindowLevelCorrection(0, f, level);
    EXPECT_NEAR(level, -20.0 + c.change, 1e-5) << c.factor << " at " << c.f << " Hz";
  }
}

}  // namespace

namespace {

// A copy voice's pulse clock at 100 Hz (P0 = 0.01 s) on an engine at 100 kHz output time.
struct PulseRig {
  PulseRig() {
    e.sampleRate = 100000;
    e.framePeriod = 0.005;  // T = P0 / 2
  }
  void Frame(AnalysisFrame& f, int32_t peaks, bool phases) {
    FrameContentSizes s;
    s.maskLow = LowWord(FC::PeakFrequencies | FC::PeakMagnitudes | FC::Pitch | (phases ? FC::PeakPhases : 0));
    s.peakCount = peaks;
    ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
    f.pitch = 100.0f;
    for (int i = 0; i < peaks; ++i) {
      f.peakFrequencies[i] = 100.0f * (i + 1) + 3.0f;  // off the harmonics: snapped to them
      if (phases) f.peakPhases[i] = 0.25f * i;
    }
  }
  double Jitter(double h) const { return e.phaseJitter.GetValue(h / 22050.0); }
  engine_test::EngineRig rig;
  VoiceEngine& e = *rig.engine;
};

// With T = P0 / 2: d = 2.6 P0 gives n = 2 and delta = 0.6 P0 (0.6 P0 is not above
// P0 - T / 2 = 0.75 P0); d = 2.8 P0 gives n = 3 and delta = -0.2 P0.
TEST(SetPulsePhases, CountsThePulsesPassedAndPhasesTheHarmonicsFromTheLastOne) {
  struct Case {
    int32_t position;  // samples: L + d
    int n;
    double delta;
  };
  for (const Case c : {Case{12600, 2, 0.006}, Case{12800, 3, -0.002}}) {
    PulseRig r;
    VoiceEngine::VoiceState state;
    state.lastPulseTime = 0.1;
    state.nextPulseTime = 0.11;  // P' = ((0.11 - 0.1) + 0.01) / 2 = P0
    r.e.outputPosition = c.position;
    AnalysisFrame f, previous;
    r.Frame(f, 25, false);
    r.e.SetPulsePhases(f, previous, state, false, 22050.0f);
    EXPECT_NEAR(state.lastPulseTime, 0.1 + c.n * 0.01, 1e-12);
    EXPECT_NEAR(state.nextPulseTime, state.lastPulseTime + 0.01, 1e-12);
    ASSERT_TRUE(f.Has(FC::PeakPhases));
    for (int i = 0; i < 25; ++i) {
      const double h = 100.0 * (i + 1);
      EXPECT_EQ(f.peakFrequencies[i], static_cast<float>(h));
      // Below fL = 2000 Hz the full jitter and base pi, above it jitter x 0.5 and base 0.
      const double base = h < 2000.0 ? r.Jitter(h) + M_PI : r.Jitter(h) * 0.5;
      EXPECT_NEAR(f.peakPhases[i], base + 2.0 * M_PI * h * c.delta, 1e-3) << i;
    }
  }
}

TEST(SetPulsePhases, AFreshStartSetsTheClockAndPhasesOnlyFramesWithoutThem) {
  PulseRig r;
  r.e.outputPosition = 5000;  // t = 0.05
  VoiceEngine::VoiceState state;
  AnalysisFrame two, previous;
  r.Frame(two, 2, false);
  r.e.SetPulsePhases(two, previous, state, false, 22050.0f);
  EXPECT_EQ(state.lastPulseTime, 0.05);
  EXPECT_NEAR(state.nextPulseTime, 0.06, 1e-12);
  EXPECT_FALSE(two.Has(FC::PeakPhases));

  VoiceEngine::VoiceState again;
  AnalysisFrame held;
  r.Frame(held, 6, true);
  r.e.SetPulsePhases(held, previous, again, 0, 22050.0f);
  EXPECT_EQ(held.peakPhases[3], 0.75f);
  EXPECT_EQ(held.peakFrequencies[3], 403.0f);  // untouched too

  // The voice's own phase envelope with keep; a limit of 0 puts every peak in the upper band.
  Envelope own;
  own.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -10.0f, 10.0f, 0.0f,
                2, false, false);
  own.SetValue(0.0, 0.0f);
  own.SetValue(1.0, 2.0f);
  VoiceEngine::VoiceContext context{nullptr, &own};
  for (int keep : {1, 0}) {
    VoiceEngine::VoiceState fresh;
    fresh.context = &context;
    r.e.envelopeStage.parameters->SetValue(SetParam::PhaseSplit, 0.0f, Envelope::kWholeEnvelope);
    AnalysisFrame f;
    r.Frame(f, 5, false);
    r.e.SetPulsePhases(f, previous, fresh, keep, 11025.0f);
    for (int i = 0; i < 5; ++i) {
      const double h = 100.0 * (i + 1);
      EXPECT_NEAR(f.peakPhases[i], keep ? 2.0 * h / 11025.0 : r.Jitter(h) * 0.5, 1e-5) << keep << " " << i;
    }
  }
  // Unvoiced: the clock is dropped.
  AnalysisFrame silent;
  r.Frame(silent, 5, false);
  silent.pitch = 0.0f;
  r.e.SetPulsePhases(silent, previous, state, 0, 22050.0f);
  EXPECT_EQ(state.lastPulseTime, -1.0);
  EXPECT_EQ(state.nextPulseTime, -1.0);
}

// Both bands switched to continuation: the previous frame's phases move on by
// (f + q) x 0.5 x T x 2 pi, Hz and radians added as they are, and the frame takes them.
TEST(SetPulsePhases, ContinuationMovesThePreviousPhasesOn) {
  PulseRig r;
  r.e.envelopeStage.parameters->SetValue(SetParam::LowPhaseOn, 0.0f, Envelope::kWholeEnvelope);
  r.e.envelopeStage.parameters->SetValue(SetParam::HighPhaseOn, 0.0f, Envelope::kWholeEnvelope);
  VoiceEngine::VoiceState state;
  state.lastPulseTime = 0.1;
  state.nextPulseTime = 0.11;
  r.e.outputPosition = 11500;
  AnalysisFrame f, previous;
  r.Frame(f, 4, false);
  r.Frame(previous, 4, true);
  r.e.SetPulsePhases(f, previous, state, 0, 22050.0f);
  for (int i = 0; i < 4; ++i) {
    const double q = 0.25 * i;
    const double moved = q + (100.0 * (i + 1) + q) * 0.5 * 0.005 * 2.0 * M_PI;
    EXPECT_NEAR(previous.peakPhases[i], moved, 1e-4) << i;
    EXPECT_EQ(f.peakPhases[i], previous.peakPhases[i]) << i;
  }
}

}  // namespace

namespace {

double Lin(double db) { return 32768.0 * std::pow(10.0, db / 20.0); }

// At 0 Hz the centre's real part counts twice at bin 0, and bins 1..4 take their own lobe
// value and the conjugate of the one mirrored from bins -1..-4: twice the real part.
TEST(AddPolarSinusoid, FoldsASinusoidAtZeroHertz) {
  const int32_t n = 64;
  std::vector<float> levels(n, -FLT_MAX), phases(n, 0.0f);
  const float phase = 0.6f;
  VoiceEngine::AddPolarSinusoid(0.0f, -6.0f, phase, n, 22050.0f, levels.data(), phases.data());
  for (int b = 0; b <= 4; ++b) {
    const double z = 2.0 * Lin(-6.0) * MainLobeSample(static_cast<float>(b), 1.0f) * std::cos(phase);
    EXPECT_NEAR(Lin(levels[b]), std::fabs(z), 1e-3 * Lin(-6.0)) << b;
    EXPECT_NEAR(std::cos(phases[b]), z >= 0 ? 1.0 : -1.0, 1e-9) << b;
  }
  for (int b = 5; b < n; ++b) EXPECT_EQ(levels[b], -FLT_MAX) << b;
}

// An empty destination takes the region as it is when nothing moves.
TEST(MovePolarRegion, IntoAnEmptyDestinationCopies) {
  const int32_t n = 40;
  std::vector<float> src(n), srcPhases(n), dst(n, -200.0f), dstPhases(n, 0.0f);
  for (int b = 0; b < n; ++b) {
    src[b] = -20.0f - 0.5f * b;
    srcPhases[b] = 0.1f * b;
  }
  const int32_t bounds[] = {10, 25};
  MovePolarRegion(bounds, 1, 1000.0f, 1000.0f, 0.0f, 0.0f, src.data(), srcPhases.data(), n, 22050.0f, dst.data(),
                  dstPhases.data());
  for (int b = 0; b < n; ++b) {
    const bool inside = b >= 10 && b < 25;
    EXPECT_NEAR(dst[b], inside ? src[b] : -200.0f, 1e-4) << b;
    EXPECT_NEAR(dstPhases[b], inside ? srcPhases[b] : 0.0f, 1e-5) << b;
  }
}

void Residual(AnalysisFrame& f, int32_t n, float pitch) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Residual | FC::Pitch | FC::PeakFrequencies | FC::PeakMagnitudes);
  s.residualCount = n;
  s.peakCount = 5;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  for (int j = 0; j < n; ++j) {
    f.residualMagnitudes[j] = -50.0f + 10.0f * std::sin(0.05f * j);
    f.residualPhases[j] = std::fmod(0.37f * j, 6.28f);
  }
  for (int i = 0; i < 5; ++i) {
    f.peakFrequencies[i] = pitch * (i + 1);
    f.peakMagnitudes[i] = -10.0f - 3.0f * i;
  }
  f.pitch = pitch;
}

TEST(ResidualOperations, UnitFactorsLeaveTheLevelsAsTheyAre) {
  AnalysisFrame f;
  Residual(f, 513, 200.3f);
  const std::vector<float> before(f.residualMagnitudes.begin(), f.residualMagnitudes.begin() + 513);
  ShiftResidualFormants(1.0f, f, 44100);
  for (int j = 0; j < 513; ++j) ASSERT_EQ(f.residualMagnitudes[j], before[j]) << j;

  // Lobes at r = 1: every bin reads itself; the residual comes back complex.
  engine_test::EngineRig rig;
  const std::vector<float> phases(f.residualPhases.begin(), f.residualPhases.begin() + 513);
  rig.engine->RemapResidualLobes(1.0f, f, 256.0 / 44100.0);
  for (int j = 0; j < 513; ++j) {
    const double hz = j * 22050.0 / 512;
    if (hz > 21000.0 - 200.3) break;
    const std::complex<double> expected = std::polar(Lin(before[j]), static_cast<double>(phases[j]));
    EXPECT_NEAR(f.residualMagnitudes[j], expected.real(), 1e-3 * Lin(before[j])) << j;
    EXPECT_NEAR(f.residualPhases[j], expected.imag(), 1e-3 * Lin(before[j])) << j;
  }
}

}  // namespace

namespace {

double Saturated(double d) { return 20.0 * (1.0 - std::exp(-d / 22.0)); }

// Points every 100 Hz around a bump at f over 0 dB neighbours, from 0 to 22050 Hz.
void Bump(Envelope& e, double f, float height) {
  e.Configure(EnvelopeMode::PointList, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -100.0f, 100.0f, 0.0f,
              1, false, false);
  for (double x : {0.0, f - 300, f - 200, f - 100, f, f + 100, f + 200, f + 300, 22050.0})
    e.SetValue(x / 22050.0, x == f ? height : 0.0f);
}

// The seven points round the peak are weighed by their distance in units of a x b Hz (1 up
// to 2, falling to 0 at 4). With a x b = 1000 all seven count: a bump of 35/3 dB stands
// 35/3 x 6/7 = 10 dB above their mean. With a x b = 80 the points 200 and 300 Hz away count
// 0.75 and 0.125: the weights add up to 4.75 and a bump of 38/3 dB stands 10 dB out. The
// share is 0.4 up to 1500 Hz, falling to 0 at 2500 Hz; a valley gives its own depth.
TEST(PeakProminenceBoost, SharesTheSaturatedProminenceByFrequency) {
  const double ten = Saturated(10.0);
  struct Case {
    double f;
    float a, b, height;
    double boost;
  };
  const Case cases[] = {
      {1000, 1, 1000, 35.0f / 3, 0.4 * ten},  {1000, 2, 500, 35.0f / 3, 0.4 * ten},  {1000, 1, 80, 38.0f / 3, 0.4 * ten},
      {1500, 1, 1000, 35.0f / 3, 0.4 * ten},  {2000, 1, 1000, 35.0f / 3, 0.2 * ten}, {2250, 1, 1000, 35.0f / 3, 0.1 * ten},
      {2600, 1, 1000, 35.0f / 3, 0.0},        {6000, 1, 1000, 35.0f / 3, 0.0},       {1000, 1, 1000, -35.0f / 3, -4.0},
  };
  for (const Case& c : cases) {
    Envelope e;
    Bump(e, c.f, c.height);
    AnalysisFrame frame;
    Harmonics(frame, static_cast<float>(c.f), {0.0f});
    EXPECT_NEAR(PeakProminenceBoost(0, c.a, c.b, frame, e), c.boost, 1e-4) << c.f << " Hz, a x b " << c.a * c.b;
  }
}

// Points at 0, 1000, 2000, 6000, 8000 and 22050 Hz, 10 dB at 2000 Hz: every centre's
// five-point mean is 2; d = 0.33 (y[c+2] - 2) + 0.335 ((y[c+1] - 2) + (y[c] - 2)) is 1.35 at
// 1000 and 2000 Hz and -2 at 6000 Hz, which also falls by 1000 x pi / 3000. Scale 2 divides
// by 13, a shift of 441 Hz moves each point down by 0.01; the end takes the last value.
TEST(BuildProminenceCurve, WeighsThePointsAboveTheirMeanAndFallsAboveFiveKilohertz) {
  Envelope source;
  source.Configure(EnvelopeMode::PointList, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -100.0f, 100.0f,
                   0.0f, 1, false, false);
  for (double hz : {0.0, 1000.0, 2000.0, 6000.0, 8000.0, 22050.0}) source.SetValue(hz / 22050.0, hz == 2000.0 ? 10.0f : 0.0f);
  ASSERT_EQ(source.GetCount(), 6);
  Envelope out;
  out.Configure(EnvelopeMode::PointList, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -100.0f, 100.0f, 0.0f,
                1, false, false);
  out.SetValue(0.5, 7.0f);  // rewritten whole
  BuildProminenceCurve(out, source, 441.0f, 2.0f);
  const double top = -2.0 / 13.0 - 1000.0 * M_PI / 3000.0;
  const std::pair<double, double> expected[] = {{0.0, 0.0},
                                                {1000.0 / 22050 - 0.01, 1.35 / 13},
                                                {2000.0 / 22050 - 0.01, 1.35 / 13},
                                                {6000.0 / 22050 - 0.01, top},
                                                {1.0, top}};
  ASSERT_EQ(out.GetCount(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(out.GetPoint(i).x, expected[i].first, 1e-9) << i;
    EXPECT_NEAR(out.GetPoint(i).y, expected[i].second, 1e-5) << i;
  }
}

// The wide search at 400 Hz (every harmonic below 4000 Hz) on three phase sets, worked out
// with numpy from the search rule: all zeros align at theta = 0 (spread 0); the set {0, 2, 4,
// 0.5, 3.5, 1, 5, 2.5} is best at theta = 3 pi / 4 with a largest deviation of 2.275995 rad
// (0.7245 pi); {0, 6.1, 5.5, 1.5, 3.8, 5.7, 0.6, 5.3, 2.5} at theta = -33 pi / 40 with
// 2.833505 rad (0.9019 pi). The step from `previous` is then weighed by its size and, beyond
// 0.1 pi, by the spread.
TEST(AdjustPeakPhasesWide, WeighsTheStepByItsSizeAndTheSpreadOfTheHarmonics) {
  const std::vector<float> aligned(4, 0.0f);
  const std::vector<float> middling = {0.0f, 2.0f, 4.0f, 0.5f, 3.5f, 1.0f, 5.0f, 2.5f};
  const std::vector<float> wide = {0.0f, 6.1f, 5.5f, 1.5f, 3.8f, 5.7f, 0.6f, 5.3f, 2.5f};
  const double pi = M_PI;
  const double middlingSpread = 2.275995408493621;
  struct Case {
    const std::vector<float>* phases;
    double candidate;
    int stable;
    double step;  // candidate - previous
    double w;
  };
  const Case cases[] = {
      {&aligned, 0.0, 0, 0.1 * pi, 0.5},                 // up to 0.15 pi: half the step
      {&aligned, 0.0, 0, 0.3 * pi, 0.5 + 0.15 * 1.8},    // rising to 0.95 at 0.4 pi
      {&aligned, 0.0, 0, -0.6 * pi, 0.95},               // beyond 0.4 pi
      {&aligned, 0.0, 1, 0.1 * pi, 0.96},                // a stable alignment moves slowly
      {&middling, 0.75 * pi, 0, 0.05 * pi, 0.5},         // a small step ignores the spread
      {&middling, 0.75 * pi, 0, 0.2 * pi, 0.75 + 0.2 * (middlingSpread - 0.6 * pi) / (0.15 * pi)},
      {&wide, -0.825 * pi, 0, -0.2 * pi, 0.95},          // spread beyond 0.75 pi
      {&wide, -0.825 * pi, 1, -0.2 * pi, 0.96},
  };
  for (const Case& c : cases) {
    engine_test::EngineRig rig;
    VoiceEngine& e = *rig.engine;
    e.frameCounter = 5;
    e.phaseAlignStable = c.stable;
    for (float& v : e.targetPitchHistory.values) v = 200.0f;
    AnalysisFrame f;
    Harmonics(f, 400.0f, *c.phases);
    const float previous = static_cast<float>(c.candidate - c.step);
    const float result = e.AdjustPeakPhasesWide(previous, 400.0f, f);
    EXPECT_NEAR(e.phaseAlignHistory.back(), c.candidate, 1e-6) << c.phases->size() << " " << c.step;
    EXPECT_NEAR(result, previous + (1.0 - c.w) * (c.candidate - previous), 1e-5) << c.phases->size() << " " << c.step;
  }
}

// The residual of 1025 bins over 0..22050 Hz at a pitch of ten bins (215.33 Hz): -100 dB with
// one lobe of 5 bins round bin 50, the fifth harmonic.
void SingleLobe(AnalysisFrame& f) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Residual | FC::Pitch);
  s.residualCount = 1025;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  for (int j = 0; j < 1025; ++j) {
    f.residualMagnitudes[j] = -100.0f;
    f.residualPhases[j] = 0.3f;
  }
  const float lobe[] = {-32.0f, -26.0f, -20.0f, -26.0f, -32.0f};
  for (int k = 0; k < 5; ++k) f.residualMagnitudes[48 + k] = lobe[k];
  f.pitch = 22050.0f * 10 / 1024;
}

double DbOf(float re, float im) { return 20.0 * std::log10(std::hypot(re, im) / 32768.0); }

// At r = 2 the target harmonics lie 2p apart, and lobe k of the target comes from source
// harmonic max(trunc(3 r - 1.5), 1) + k - 1 = k + 3: the fifth harmonic's lobe (bin 50)
// lands on the second target lobe, 4p (bin 40), 6 log2(2) = 6 dB up, its shape kept; bin 50
// lies midway between target lobes and is silent.
TEST(RemapResidualLobes, AtTwiceThePitchMovesTheFifthHarmonicsLobeToTheSecondTargetLobe) {
  engine_test::EngineRig rig;
  AnalysisFrame f;
  SingleLobe(f);
  rig.engine->RemapResidualLobes(2.0f, f, 0.0);
  const float* re = f.residualMagnitudes.data();
  const float* im = f.residualPhases.data();
  EXPECT_NEAR(DbOf(re[40], im[40]), -14.0, 1e-3);
  EXPECT_NEAR(std::atan2(im[40], re[40]), 0.3, 1e-5);
  EXPECT_NEAR(DbOf(re[39], im[39]), -20.0, 0.01);
  EXPECT_NEAR(DbOf(re[41], im[41]), -20.0, 0.01);
  EXPECT_EQ(re[50], 0.0f);
  EXPECT_EQ(im[50], 0.0f);
  for (int j = 0; j < 1025; ++j) {
    if (j >= 36 && j <= 44) continue;
    if (re[j] == 0.0f && im[j] == 0.0f) continue;
    EXPECT_LT(DbOf(re[j], im[j]), -90.0) << j;
  }
}

// -60 dB with a formant of -20 dB over 700..1300 Hz, shifted by 2: below 4000 Hz each bin
// moves by the envelope at half its frequency less the envelope at its own, at most 20 dB.
// Round 2000 Hz the formant's -20 dB meets -60 dB: the bins rise by the full 20 dB. Near
// 3900 Hz both readings lie on the flat -60 dB; from 4000 Hz nothing changes.
TEST(ShiftResidualFormants, AtTwiceTheFrequencyRaisesTheBinsTheFormantMovesTo) {
  AnalysisFrame f;
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Residual);
  s.residualCount = 1025;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  const double binHz = 22050.0 / 1024;
  for (int j = 0; j < 1025; ++j) f.residualMagnitudes[j] = j * binHz >= 700.0 && j * binHz <= 1300.0 ? -20.0f : -60.0f;
  ShiftResidualFormants(2.0f, f, 44100);
  for (int j : {93, 100, 110}) EXPECT_NEAR(f.residualMagnitudes[j], -40.0f, 1e-4) << j * binHz << " Hz";
  EXPECT_NEAR(f.residualMagnitudes[181], -60.0f, 1e-3);
  for (int j : {186, 300, 1024}) EXPECT_EQ(f.residualMagnitudes[j], -60.0f) << j * binHz << " Hz";
  // The formant's own bins read the weaker envelope below it: they are lowered.
  EXPECT_LT(f.residualMagnitudes[46], -20.0f);
}

}  // namespace
