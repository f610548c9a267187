// Spectrum synthesis: main lobes, sinusoids drawn into a spectrum and back to the cosines
// they describe, phase carrying, and the residual with its comb and random phases.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "platform/crt/Random.h"
#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/MainLobe.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/model/AnalysisFrame.h"

namespace {

constexpr int32_t kRate = 22050;

double Amplitude(double levelDb) { return 32768.0 * std::pow(10.0, levelDb / 20.0); }

TEST(MainLobeTable, HoldsTheBlackmanHarrisLobeAtItsTellingEntries) {
  const double* table = MainLobeTable();
  const struct {
    int32_t entry;
    double value;
  } cases[] = {{0, 0.0}, {256, 0.001822409}, {512, 0.01627875}, {1024, 0.1969059}, {1536, 0.6805436}, {2048, 1.0}};
  for (const auto& c : cases) EXPECT_NEAR(table[c.entry], c.value, 1e-8) << c.entry;
  for (int32_t j = 1; j < 2048; ++j) ASSERT_NEAR(table[2048 + j], table[2048 - j], 1e-9) << j;
}

TEST(MainLobes, AtWholeBinsAreTheWindowsCosineCoefficients) {
  // At whole bin m a cosine-sum window's transform is half its m-th cosine coefficient over
  // its constant term, signed as in the centred window.
  const double cosine[] = {1.0, 0.225 / 0.47, -0.005 / 0.47, 0.005 / 0.47, 0.0};
  const double blackmanHarris[] = {1.0, 0.244145 / 0.35875, 0.07064 / 0.35875, 0.00584 / 0.35875, 0.0};
  for (int32_t m = 0; m <= 4; ++m) {
    EXPECT_NEAR(MainLobeSample(static_cast<float>(m), 1.0f), cosine[m], 1e-6) << m;
    EXPECT_NEAR(MainLobeSample(static_cast<float>(-m), 1.0f), cosine[m], 1e-6) << m;
    EXPECT_NEAR(MainLobeSample(2.0f * m, 2.0f), cosine[m], 1e-6) << "scale 2, " << m;
    EXPECT_NEAR(BlackmanHarris4MainLobe(static_cast<float>(m)), blackmanHarris[m], 1e-6) << m;
    EXPECT_NEAR(MainLobeTable()[2048 + 512 * m - (m == 4)], blackmanHarris[m], m == 4 ? 1e-5 : 1e-7) << m;
  }
  EXPECT_EQ(DirichletKernel(0.0f, 8.0f), 8.0);
  EXPECT_NEAR(DirichletKernel(0.3f, 8.0f), std::sin(1.2) / std::sin(0.15), 1e-6);
}

// One analyser of 512-sample frames with its spectrum buffer and a single-peak frame.
struct Synth {
  explicit Synth(int32_t type = kBlackmanHarris4, int32_t overlap = 50) : analyzer(512, type, 2.0f, overlap) {
    spectrum.assign(analyzer.fftSize, 0.0f);
  }
  SpectralAnalyzer analyzer;
  std::vector<float> spectrum;
  SinusoidHistory history;
  int32_t H() const { return analyzer.fftSize / 2; }

  void Draw(std::vector<float> frequencies, std::vector<float> levels, const std::vector<float>* phases,
            float overlap = 50.0f, int32_t hop = 256) {
    SinusoidArrays frame;
    frame.count = static_cast<int32_t>(frequencies.size());
    frame.frequencies = frequencies.data();
    frame.levels = levels.data();
    frame.phases = phases != nullptr ? phases->data() : nullptr;
    frame.pitch = 123.0f;
    EXPECT_EQ(analyzer.SynthesizeSinusoids(frame, spectrum.data(), kRate, history, H(), hop, overlap, 1.0f), 0);
  }
};

// The rotated output of InverseTransformFrame against A cos(w t + phase) faded by squared
// sines, t counted in samples from the frame centre; checked where the fades are wide open.
void ExpectCosine(Synth& s, double frequency, double levelDb, double phase, double tolerance) {
  s.analyzer.InverseTransformFrame(s.spectrum.data());
  const int32_t M = s.analyzer.frameSize;
  const double A = Amplitude(levelDb);
  const double w = 2.0 * M_PI * frequency / kRate;
  double worst = 0.0;
  for (int32_t i = 0; i < M / 2; ++i) {
    const double after = A * std::cos(w * i + phase) * std::pow(std::sin((1.0 - double(i) / M) * M_PI / 2), 2);
    const double before =
        A * std::cos(w * (i + M / 2 - M) + phase) * std::pow(std::sin(double(i + M / 2) / M * M_PI / 2), 2);
    worst = std::max(worst, std::fabs(s.spectrum[i] - after));
    worst = std::max(worst, std::fabs(s.spectrum[M + M / 2 + i] - before));
  }
  EXPECT_LE(worst, tolerance * A) << frequency << " Hz";
}

TEST(SynthesizeSinusoids, ASinglePeakComesBackAsTheCosineItDescribes) {
  // On a bin, between bins, below bin 1 (folding onto DC) and near the top.
  const struct {
    double frequency, level, phase;
  } cases[] = {{1033.59375, -10.0, 0.7}, {1000.3, -20.0, -2.5}, {10.0, -6.0, 0.3}, {10950.0, -15.0, 1.9}};
  for (const auto& c : cases) {
    for (int32_t type : {kBlackmanHarris4, kCosineSum4}) {
      Synth s(type);
      const std::vector<float> phases = {static_cast<float>(c.phase)};
      s.Draw({static_cast<float>(c.frequency)}, {static_cast<float>(c.level)}, &phases);
      // The lobe of a 512-point transform stands in for the window's own. The cosine-sum
      // window's synthesis gain takes 2.0 for its peak-to-mean ratio of 1.958: 2% high.
      ExpectCosine(s, c.frequency, c.level, c.phase, type == kBlackmanHarris4 ? 1e-3 : 0.025);
    }
  }
}

TEST(SynthesizeSinusoids, DrawsEachPeakWithTheTableOnItsExactBin) {
  // A peak on bin 48: the table's entries at offsets -3..3, point 7 (offset 4) is 0.
  Synth s;
  const std::vector<float> phases = {0.0f};
  const float f = 48.0f * kRate / (2.0f * s.H());
  s.Draw({f}, {0.0f}, &phases);
  for (int32_t d = -4; d <= 4; ++d) {
    const double expected = 32768.0 * (std::abs(d) < 4 ? MainLobeTable()[2048 + 512 * d] : 0.0);
    EXPECT_NEAR(s.spectrum[48 + d], expected, 1e-3) << d;
  }
}

TEST(SynthesizeSinusoids, CarriesPhasesFromThePreviousFrameOrDrawsThem) {
  const float f0 = 500.0f, f1 = 700.0f;
  for (float overlap : {50.0f, 0.0f}) {
    Synth s;
    const std::vector<float> first = {1.0f, 2.0f};
    s.Draw({400.0f, f1}, {-10.0f, -10.0f}, &first);
    EXPECT_EQ(s.history.count, 2);
    EXPECT_EQ(s.history.pitch, 123.0f);
    s.Draw({f0, f1}, {-10.0f, -10.0f}, nullptr, overlap, 256);
    // phase += (f + previous f) * pi / rate * hop, twice that with overlap 0.
    const double factor = overlap > 0.0f ? 1.0 : 2.0;
    EXPECT_NEAR(s.history.phases[0], std::fmod(1.0 + factor * (f0 + 400.0) * M_PI / kRate * 256, 2 * M_PI), 1e-4);
    EXPECT_NEAR(s.history.phases[1], std::fmod(2.0 + factor * (f1 + f1) * M_PI / kRate * 256, 2 * M_PI), 1e-4);
  }
  // Without a predecessor (or one whose level is empty) the phase is drawn.
  Synth s;
  const std::vector<float> first = {1.0f};
  s.Draw({400.0f}, {10000.0f}, &first);
  crt::srand(99);
  const int32_t r = crt::rand();
  crt::srand(99);
  s.Draw({f0}, {-10.0f}, nullptr);
  const double drawn = (r - 16383.5) / 16383.5 * 2.0 * M_PI;
  EXPECT_NEAR(s.history.phases[0], drawn - std::trunc(drawn / (2 * M_PI)) * 2 * M_PI, 1e-5);
}

TEST(SynthesizeSinusoids, SkipsEmptyAndOutOfBandPeaksKeepingTheLastDrawnPhase) {
  Synth s;
  const std::vector<float> phases = {0.4f, 0.9f, 1.3f, 2.0f};
  s.Draw({300.0f, 600.0f, 11025.0f, -5.0f}, {-10.0f, 10000.0f, -10.0f, -10.0f}, &phases);
  EXPECT_FLOAT_EQ(s.history.phases[0], 0.4f);
  EXPECT_FLOAT_EQ(s.history.phases[1], 0.4f);
  EXPECT_FLOAT_EQ(s.history.phases[2], 0.4f);
  EXPECT_FLOAT_EQ(s.history.phases[3], 0.4f);
  Synth only;
  only.Draw({300.0f}, {-10.0f}, &phases);
  EXPECT_EQ(s.spectrum, only.spectrum);
}

TEST(SynthesizeSinusoids, KeepsThePhasesOfThePreviousFrameWhenMorePeaksArrive) {
  Synth s;
  const std::vector<float> two = {1.0f, 2.0f};
  s.Draw({400.0f, 800.0f}, {-10.0f, -10.0f}, &two);
  s.Draw({400.0f, 800.0f, 1200.0f, 1600.0f}, {-10.0f, -10.0f, -10.0f, -10.0f}, nullptr);
  EXPECT_NEAR(s.history.phases[0], std::fmod(1.0 + 800.0 * M_PI / kRate * 256, 2 * M_PI), 1e-4);
  EXPECT_NEAR(s.history.phases[1], std::fmod(2.0 + 1600.0 * M_PI / kRate * 256, 2 * M_PI), 1e-4);
  EXPECT_EQ(s.history.count, 4);
}

// Residual synthesis over H = 512 bins of a 22050 Hz spectrum.
struct Residual {
  explicit Residual(int32_t bins, float level = -20.0f, bool withPhases = true)
      : levels(bins, level), phases(bins, 0.0f) {
    for (int32_t k = 0; k < bins; ++k) phases[k] = static_cast<float>(std::remainder(0.37 * k, 2 * M_PI));
    frame.count = bins;
    frame.levels = levels.data();
    frame.phases = withPhases ? phases.data() : nullptr;
  }
  std::vector<float> levels, phases;
  ResidualArrays frame;
};

double LevelOfBin(const std::vector<float>& S, int32_t H, int32_t k) {
  const double im = (k == 0 || k == H) ? 0.0 : S[2 * H - k];
  return 20.0 * std::log10(std::hypot(S[k], im) / 32768.0);
}

TEST(SynthesizeResidual, WritesLevelsAndPhasesAsAHalfComplexSpectrum) {
  SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, 50);
  const int32_t H = 512;
  Residual r(H + 1);
  std::vector<float> S(2 * H, 99.0f);
  EXPECT_EQ(analyzer.SynthesizeResidual(r.frame, S.data(), kRate, kRate / 2, H, 0, 0.0f), 1);
  const double a = Amplitude(-20.0);
  for (int32_t k = 1; k < H; ++k) {
    ASSERT_NEAR(S[k], a * std::cos(r.phases[k]), 1e-3) << k;
    ASSERT_NEAR(S[2 * H - k], a * std::sin(r.phases[k]), 1e-3) << k;
  }
  EXPECT_NEAR(S[0], a, 1e-3);
  EXPECT_NEAR(S[H], a * std::cos(r.phases[H]), 1e-3);

  // An envelope of half the band at twice its rate reads one value per bin and leaves
  // -100 dB above its end.
  Residual shorter(H / 2 + 1);
  analyzer.SynthesizeResidual(shorter.frame, S.data(), 2 * kRate, kRate / 2, H, 0, 0.0f);
  for (int32_t k = 1; k <= H / 2; ++k) ASSERT_NEAR(LevelOfBin(S, H, k), -20.0, 1e-3) << k;
  for (int32_t k = H / 2 + 1; k < H; ++k) ASSERT_NEAR(LevelOfBin(S, H, k), -100.0, 1e-3) << k;
}

TEST(SynthesizeResidual, CombRaisesItsTeethAndHalvesTheGapsBetweenThem) {
  SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, 50);
  const int32_t H = 512;
  const float comb = 8.0f * kRate / (2.0f * H);  // teeth on every eighth bin
  for (int32_t n : {H + 1, 400}) {
    Residual r(n);
    std::vector<float> S(2 * H);
    analyzer.SynthesizeResidual(r.frame, S.data(), kRate, kRate / 2, H, 1, comb);
    for (int32_t k = 8; k < 390; k += 8) {
      ASSERT_NEAR(LevelOfBin(S, H, k), -20.0 + 20.0 * std::log10(std::hypot(1.0, 0.5)), 1e-3) << k;
      ASSERT_NEAR(LevelOfBin(S, H, k + 4), -20.0 + 20.0 * std::log10(0.5), 1e-3) << k + 4;
    }
    // An envelope of exactly H + 1 bins is used in place, so the comb rewrites it.
    EXPECT_EQ(r.levels[4] != -20.0f, n == H + 1) << n;
  }
}

TEST(SynthesizeResidual, RotatesItsRandomPhasesByOneBinPerCall) {
  SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, 50);
  const int32_t H = 512;
  Residual r(H + 1, -20.0f, false);
  std::vector<float> first(2 * H), second(2 * H);
  analyzer.SynthesizeResidual(r.frame, first.data(), kRate, kRate / 2, H, 0, 0.0f);
  analyzer.SynthesizeResidual(r.frame, second.data(), kRate, kRate / 2, H, 0, 0.0f);
  EXPECT_EQ(analyzer.residualCallCount, 2);
  auto phaseOf = [&](const std::vector<float>& S, int32_t k) { return std::atan2(S[2 * H - k], S[k]); };
  for (int32_t k = 1; k < H - 1; ++k) ASSERT_NEAR(phaseOf(second, k), phaseOf(first, k + 1), 1e-4) << k;
  // Phases spread over the whole turn.
  double meanCos = 0.0;
  for (int32_t k = 1; k < H; ++k) meanCos += std::cos(phaseOf(first, k)) / (H - 1);
  EXPECT_LT(std::fabs(meanCos), 0.15);
}

TEST(SynthesizeResidual, FillsRandomPhasesForTheLargestFrames) {
  SpectralAnalyzer analyzer(131072, kBlackmanHarris4, 1.0f, 50);
  ASSERT_EQ(analyzer.frameSize, 131072);
  const int32_t H = analyzer.fftSize / 2;
  Residual r(H + 1, -20.0f, false);
  std::vector<float> S(2 * H);
  for (int32_t call = 0; call < 3; ++call) analyzer.SynthesizeResidual(r.frame, S.data(), kRate, kRate / 2, H, 0, 0);
  for (int32_t k = 0; k <= H; k += 997) ASSERT_NEAR(LevelOfBin(S, H, k), -20.0, 1e-3) << k;
}

TEST(SynthesizeResidual, ReadsEveryOtherValueOnlyWithinTheEnvelope) {
  // A rate twice the envelope's: step 2 over an envelope of H + 1 values.
  SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, 50);
  const int32_t H = 512;
  Residual r(H + 1);
  for (int32_t k = 0; k <= H; ++k) r.levels[k] = -10.0f - 0.1f * k;
  std::vector<float> S(2 * H);
  analyzer.SynthesizeResidual(r.frame, S.data(), 2 * kRate, kRate / 2, H, 0, 0.0f);
  for (int32_t k = 1; k <= H / 2; ++k) ASSERT_NEAR(LevelOfBin(S, H, k), r.levels[2 * k], 1e-3) << k;
  for (int32_t k = H / 2 + 1; k < H; ++k) ASSERT_NEAR(LevelOfBin(S, H, k), -100.0, 1e-3) << k;
}

TEST(SynthesizeResidual, WritesRawLevelsAndPhasesWhenAsked) {
  SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, 50);
  analyzer.rawResidual = 1;
  const int32_t H = 512;
  Residual r(H + 1, -33.0f);
  std::vector<float> S(2 * H);
  analyzer.SynthesizeResidual(r.frame, S.data(), kRate, kRate / 2, H, 0, 0.0f);
  EXPECT_EQ(S[0], -33.0f);
  EXPECT_EQ(S[H], -33.0f);
  for (int32_t k = 1; k < H; ++k) {
    ASSERT_EQ(S[k], -33.0f);
    ASSERT_EQ(S[2 * H - k], r.phases[k]);
  }
}

TEST(SynthesizeResidual, SpreadsAKernelResidualOverNeighbouringBins) {
  SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, 50);
  const int32_t H = 512;
  const float spread[] = {0.01627875f, 0.1969059f, 0.6805436f, 1.0f, 0.6805436f, 0.1969059f, 0.01627875f};
  Residual r(H + 1, -FLT_MAX);
  r.frame.kernelSpread = true;
  r.levels[100] = -20.0f;
  r.phases[100] = 0.5f;
  r.levels[1] = -20.0f;
  r.phases[1] = 0.0f;
  std::vector<float> S(2 * H, 0.0f);
  analyzer.SynthesizeResidual(r.frame, S.data(), kRate, kRate / 2, H, 0, 0.0f);
  const double a = Amplitude(-20.0);
  for (int32_t d = -3; d <= 3; ++d) {
    EXPECT_NEAR(S[2 * (100 + d)], spread[d + 3] * a * std::cos(0.5), 1e-3) << d;
    EXPECT_NEAR(S[2 * (100 + d) + 1], spread[d + 3] * a * std::sin(0.5), 1e-3) << d;
  }
  // Bin 1: its tap on DC counts twice, the taps below DC fold back onto bins 1 and 2.
  EXPECT_NEAR(S[0], 2.0 * spread[2] * a, 1e-3);
  EXPECT_NEAR(S[2], (spread[3] + spread[1]) * a, 1e-3);
  EXPECT_NEAR(S[4], (spread[4] + spread[0]) * a, 1e-3);
}

}  // namespace

namespace {

// A frame of two peaks and a residual of n bins at -30 dB.
void MakeSynthFrame(AnalysisFrame& f, float f0, int32_t n, double time) {
  FrameContentSizes s;
  s.maskLow = LowWord(FrameContent::Peaks | FrameContent::Residual);
  s.peakCount = 2;
  s.residualCount = n;
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  f.peakFrequencies[0] = f0;
  f.peakFrequencies[1] = 2.0f * f0;
  f.peakMagnitudes[0] = -10.0f;
  f.peakMagnitudes[1] = -16.0f;
  f.peakPhases[0] = 0.3f;
  f.peakPhases[1] = 1.1f;
  for (int32_t k = 0; k < n; ++k) {
    f.residualMagnitudes[k] = -30.0f;
    f.residualPhases[k] = 0.01f * k;
  }
  f.time = time;
}

}  // namespace

// The frame list renders as the two routines called frame by frame, residual first, with
// half the band rate for the residual and H = fftSize / 2 (a quarter without overlap).
TEST(SynthesizeFrames, RendersEachFrameAsItsResidualThenItsSinusoids) {
  for (int32_t overlap : {50, 0}) {
    SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, overlap);
    SpectralAnalyzer reference(512, kBlackmanHarris4, 2.0f, overlap);
    const int32_t H = overlap == 0 ? analyzer.fftSize / 4 : analyzer.fftSize / 2;
    AnalysisFrame a[2], b[2], stateA[2], stateB[2];
    for (int32_t i = 0; i < 2; ++i) {
      MakeSynthFrame(a[i], 300.0f + 100.0f * i, H + 1, 0.5 + i);
      MakeSynthFrame(b[i], 300.0f + 100.0f * i, H + 1, 0.5 + i);
    }
    AnalysisFrame* frames[] = {&a[0], &a[1]};
    AnalysisFrame* states[] = {&stateA[0], &stateA[1]};
    std::vector<float> out(analyzer.fftSize, 0.0f), expected(analyzer.fftSize, 0.0f);
    crt::srand(5);
    EXPECT_EQ(analyzer.SynthesizeFrames(3, out.data(), kRate, kRate, 77, 256, 2, frames, states, 0, 0.0f), 0);
    crt::srand(5);
    for (int32_t i = 0; i < 2; ++i) {
      reference.SynthesizeResidual(b[i], expected.data(), kRate, kRate / 2, H, 0, 0.0f);
      reference.SynthesizeSinusoids(b[i], expected.data(), kRate, stateB[i], H, 256, reference.overlapSetting, 1.0f);
    }
    EXPECT_EQ(out, expected) << "overlap " << overlap;
    EXPECT_EQ(stateA[0].time, 0.5);
    EXPECT_EQ(stateA[1].time, 1.5);
  }
}

TEST(SynthesizeFrames, WritesNothingWithoutFramesOrWithoutStatesForSinusoids) {
  SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, 50);
  AnalysisFrame f;
  MakeSynthFrame(f, 300.0f, 513, 0.0);
  AnalysisFrame* frames[] = {&f};
  std::vector<float> out(analyzer.fftSize, 7.0f);
  analyzer.SynthesizeFrames(3, out.data(), kRate, kRate, 0, 256, 1, frames, nullptr, 0, 0.0f);
  analyzer.SynthesizeFrames(3, out.data(), kRate, kRate, 0, 256, 0, frames, frames, 0, 0.0f);
  analyzer.SynthesizeFrames(3, out.data(), kRate, kRate, 0, 256, 1, nullptr, frames, 0, 0.0f);
  EXPECT_EQ(out, std::vector<float>(analyzer.fftSize, 7.0f));
  // The residual alone needs no state frames.
  analyzer.SynthesizeFrames(2, out.data(), kRate, kRate, 0, 256, 1, frames, nullptr, 0, 0.0f);
  EXPECT_NE(out, std::vector<float>(analyzer.fftSize, 7.0f));
}
