// The frame forms of the spectrum synthesis draw what the array forms draw from the frame's
// content bits, and keep the previous frame in the caller's state frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/crt/Random.h"
#include "voice/analysis/SpectralAnalyzer.h"

namespace {

using FC = FrameContent;
constexpr int32_t kRate = 22050;

// Both analysers are built from the same arguments, so they start in the same state and a
// difference between the two outputs can come only from the form called. Each has its own output
// buffer, because the sinusoids are drawn into whatever the buffer already holds.
struct Pair {
  Pair() : arrays(512, 11, 2.0f, 50), frames(512, 11, 2.0f, 50) {
    viaArrays.assign(arrays.fftSize, 0.0f);
    viaFrames.assign(frames.fftSize, 0.0f);
  }
  SpectralAnalyzer arrays;
  SpectralAnalyzer frames;
  std::vector<float> viaArrays;
  std::vector<float> viaFrames;
  int32_t H() const { return arrays.fftSize / 2; }
};

// Without phases only the magnitude and frequency bits are allocated, so peakPhases must stay
// unwritten. With them the peaks get 0.3, 0.6, 0.9 and so on. hz sets the peak count, and db must
// be at least as long.
void SetPeaks(AnalysisFrame& f, const std::vector<float>& hz, const std::vector<float>& db, bool phases) {
  f.AllocPeaks(static_cast<int32_t>(hz.size()), LowWord(phases ? FC::Peaks : FC::PeakMagnitudes | FC::PeakFrequencies),
               0, 1);
  for (size_t i = 0; i < hz.size(); ++i) {
    f.peakFrequencies[i] = hz[i];
    f.peakMagnitudes[i] = db[i];
    if (phases) f.peakPhases[i] = 0.3f * static_cast<float>(i + 1);
  }
}

TEST(SpectralAnalyzerFrame, IsAnEmptyFrameOfItsOwn) {
  SpectralAnalyzer analyzer(nullptr);
  EXPECT_EQ(analyzer.frame.contentMask, 0u);
  EXPECT_EQ(analyzer.frame.GetTypeCode(), MakeChunkType("FRM2"));
}

TEST(SynthesizeSinusoidsOfFrames, DrawsWhatTheArraysDrawAndKeepsTheStateFrame) {
  Pair p;
  AnalysisFrame frame;
  AnalysisFrame state;
  SinusoidHistory history;
  const std::vector<float> hz = {300.0f, 620.5f, 10000.0f};
  // The middle level of 10000 marks an empty peak: it is skipped in drawing but still keeps its
  // slot, which is why the state has three peaks below.
  const std::vector<float> db = {-10.0f, 10000.0f, -30.0f};
  SetPeaks(frame, hz, db, true);
  frame.contentMask |= FC::Pitch | FC::PitchInCents;
  frame.pitch = -700.0f;

  // With stored phases, then without: the second frame carries phases from the first.
  for (int32_t round = 0; round < 2; ++round) {
    SinusoidArrays view;
    view.count = frame.peakCount;
    view.frequencies = frame.peakFrequencies.data();
    view.levels = frame.peakMagnitudes.data();
    view.phases = frame.Has(FC::PeakPhases) ? frame.peakPhases.data() : nullptr;
    view.pitch = frame.pitch;
    // Phases may be drawn from crt::rand, so the generator is reseeded before each form. Otherwise
    // the second call would continue the sequence and the exact comparison could fail.
    crt::srand(7);
    p.arrays.SynthesizeSinusoids(view, p.viaArrays.data(), kRate, history, p.H(), 256, 50.0f, 1.0f);
    crt::srand(7);
    ASSERT_EQ(p.frames.SynthesizeSinusoids(frame, p.viaFrames.data(), kRate, state, p.H(), 256, 50.0f, 1.0f), 0);
    EXPECT_EQ(p.viaFrames, p.viaArrays) << round;
    ASSERT_EQ(state.peakCount, 3);
    EXPECT_TRUE(state.HasAll(FC::Peaks));
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(state.peakFrequencies[i], history.frequencies[i]);
      EXPECT_EQ(state.peakMagnitudes[i], history.levels[i]);
      EXPECT_EQ(state.peakPhases[i], history.phases[i]);
    }
    EXPECT_EQ(state.pitch, -700.0f);
    EXPECT_TRUE(state.HasAll(FC::Pitch | FC::PitchInCents));
    // Dropping the phase bits makes Has() false in the next round, so the view passes a null
    // pointer and both forms must carry phases from their own history.
    frame.FreeContent(LowWord(FC::PeakPhases), 0, 0);
    // The moved frequency makes the carried phase depend on the stored one: 0.3 + (310 + 300) * pi
    // / 22050 * 256, wrapped to one turn, is about 3.70.
    frame.peakFrequencies[0] = 310.0f;
  }
}

TEST(SynthesizeSinusoidsOfFrames, AFrameWithoutLevelsDrawsNothingAndLosesItsPeaks) {
  Pair p;
  AnalysisFrame frame;
  AnalysisFrame state;
  frame.AllocPeaks(4, LowWord(FC::PeakFrequencies | FC::PeakPhases), 0, 1);
  frame.peakFrequencies[0] = 440.0f;
  ASSERT_EQ(p.frames.SynthesizeSinusoids(frame, p.viaFrames.data(), kRate, state, p.H(), 256, 50.0f, 1.0f), 0);
  // The call edits the caller's frame: with no levels the remaining frequency and phase bits are
  // dropped too, and the state receives no peaks.
  EXPECT_FALSE(frame.Has(FC::Peaks));
  EXPECT_EQ(frame.peakCount, 0);
  EXPECT_EQ(state.peakCount, 0);
  for (float v : p.viaFrames) ASSERT_EQ(v, 0.0f);
}

TEST(SynthesizeResidualOfFrames, ReadsLevelsPhasesAndTheSpreadFlag) {
  for (bool spread : {false, true}) {
    Pair p;
    AnalysisFrame frame;
    const int32_t n = p.H() + 1;
    frame.AllocResidual(n, LowWord(FC::Residual), 0, 1);
    if (spread) frame.contentMask |= FC::SpreadResidual;
    for (int32_t k = 0; k < n; ++k) {
      frame.residualMagnitudes[k] = -40.0f - 0.01f * k;
      frame.residualPhases[k] = 0.001f * k;
    }
    // The array form works on copies, since an envelope of exactly H + 1 bins is used in place and
    // a write there would otherwise reach the frame.
    std::vector<float> levels(frame.residualMagnitudes.begin(), frame.residualMagnitudes.end());
    std::vector<float> phases(frame.residualPhases.begin(), frame.residualPhases.end());
    ResidualArrays view;
    view.count = n;
    view.levels = levels.data();
    view.phases = phases.data();
    view.kernelSpread = spread;
    EXPECT_EQ(p.arrays.SynthesizeResidual(view, p.viaArrays.data(), kRate, kRate / 2, p.H(), 0, 0.0f), 1);
    EXPECT_EQ(p.frames.SynthesizeResidual(frame, p.viaFrames.data(), kRate, kRate / 2, p.H(), 0, 0.0f), 1);
    EXPECT_EQ(p.viaFrames, p.viaArrays) << spread;
  }
}

}  // namespace
