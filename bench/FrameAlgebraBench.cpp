// Frames at any time of a track (loading, decoding and interpolating two stored frames of
// 1500 peaks and 513 residual bins, with and without the EpR model), and the EpR fitting
// of one frame (FitEpr from a near start, InitVowelEpr from the vowel layout).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "voice/analysis/EprFitting.h"
#include "voice/analysis/EprModel.h"
#include "voice/analysis/FrameAtTime.h"
#include "voice/analysis/FrameContentCoding.h"
#include "voice/model/ResonanceResponse.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

using FC = FrameContent;
constexpr int32_t kPeaks = 1500;
constexpr int32_t kResidual = 513;
constexpr int32_t kFrames = 20;
// 128 samples at 22050 per second, about 5.8 ms, so the 20 frames of the track cover about 116 ms.
constexpr double kPeriod = 128.0 / 22050.0;
constexpr float kScale = 22050.0f;

// Builds one frame on the heap and hands the raw pointer to the caller. The index k nudges pitch,
// magnitudes, phases and resonances, so neighbouring frames differ and an interpolated frame is
// not just a copy of either one.
AnalysisFrame* MakeFrame(double time, int32_t k, bool epr) {
  auto* f = new AnalysisFrame();
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Peaks | FC::Residual | FC::Pitch | FC::PeakLevel | FC::ResidualLevel);
  s.peakCount = kPeaks;
  s.residualCount = kResidual;
  f->AllocContent(s, 1);
  f->time = time;
  f->pitch = 7.0f + 0.01f * k;
  for (int32_t i = 0; i < kPeaks; ++i) {
    // Peaks are exact harmonics of the pitch: 1500 of them end at 10500 for frame 0 (pitch 7.0)
    // and 10785 for frame 19 (pitch 7.19), below half of kScale.
    f->peakFrequencies[i] = f->pitch * (i + 1);
    f->peakMagnitudes[i] = -20.0f - 0.02f * i - k * 0.1f;
    f->peakPhases[i] = std::fmod(0.37f * i + k, 6.28f);
  }
  for (int32_t i = 0; i < kResidual; ++i) {
    f->residualMagnitudes[i] = -60.0f - 0.05f * i;
    f->residualPhases[i] = std::fmod(0.11f * i + k, 6.28f);
  }
  if (epr) {
    f->AllocResonances(0, 5, 1);
    for (int32_t r = 0; r < 5; ++r) f->resonances[0][r]->Set(700.0 + 1000.0 * r + 5 * k, -6.0 * r, 150.0 + 20 * r);
    EstimateEpr(*f, 0, kScale, 1);
    BuildResidualEnvelope(*f, 0, kScale);
  }
  // Encoding comes last because the model steps above work from the arrays as they were filled in.
  EncodeContent(*f, FrameConversionStep::All, 0, kScale, false);
  return f;
}

void BM_GetFrameAtTime(benchmark::State& state) {
  const bool epr = state.range(0) != 0;
  TrackChunk track;
  auto* region = new RegionChunk();
  region->duration = kFrames * kPeriod;
  track.AddRegion(region, -1);
  for (int32_t k = 0; k < kFrames; ++k) track.AddFrame(MakeFrame(k * kPeriod, k, epr));
  const uint32_t steps[2] = {FrameConversionStep::All, 0};
  AnalysisFrame out;
  double t = 0.3 * kPeriod;
  for (auto _ : state) {
    GetFrameAtTime(track, t, out, 0x0FFFFFFF, 47, steps, 128, 22050, 1.0f, nullptr, 1);
    benchmark::DoNotOptimize(out.peakCount);
    // The step of 0.37 periods varies the position between two frames. Counted in periods, the
    // times run 0.3, 0.67, 1.04 and so on to 18.8; the next, 19.17, lies past the last frame at
    // 19, so the walk starts again.
    t += 0.37 * kPeriod;
    if (t > (kFrames - 1) * kPeriod) t = 0.3 * kPeriod;
  }
  state.SetLabel(epr ? "EpR on" : "EpR off");
}
BENCHMARK(BM_GetFrameAtTime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A voiced frame whose spectral shape is an excitation curve and three formants.
void Shaped(AnalysisFrame& frame) {
  FrameContentSizes s;
  s.maskLow = LowWord(FC::SpectralShape | FC::Pitch);
  frame.AllocContent(s, 1);
  frame.pitch = 120.0f;
  Envelope& shape = *frame.spectralShape;
  shape.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -400.0f, 200.0f,
                  0.0f, 2, false, false);
  ResonanceChunk formants[4];
  formants[0].Set(250.0, -12.0, 350.0);
  formants[1].Set(700.0, -4.0, 220.0);
  formants[2].Set(1900.0, -10.0, 260.0);
  formants[3].Set(2900.0, -16.0, 300.0);
  // Samples the shape every 10 Hz from 0 to 5000 Hz, 501 values, with the frequency stored as a
  // fraction of kScale.
  for (int32_t k = 0; k * 10.0 <= 5000.0; ++k) {
    const double f = k * 10.0;
    double sum = 0.0;
    for (const ResonanceChunk& r : formants) sum += ResonanceMagnitude(r, f);
    // The excitation curve in dB: -3 at 0 Hz, about -60.6 at 1000 Hz, levelling out towards -100.
    // The formant sum is added in dB relative to 32768, and the floor of 1e-30 keeps the logarithm
    // finite if the sum is zero.
    const double e = -3.0 + 97.0 * (std::exp(-0.0009 * f) - 1.0);
    shape.SetValue(f / kScale, static_cast<float>(e + 20.0 * std::log10(std::max(sum, 1e-30) / 32768.0)));
  }
  // Carries a level from the end of the sampled range up to x = 1.0, which is kScale. The point is
  // read before SetValue runs, so the count is the one from before this call.
  shape.SetValue(1.0, shape.GetPoint(shape.GetCount() - 2).y);
}

// The start is near the answer but not on it: each of the three formants is 50 Hz off, 4 dB lower
// and 60 wider than in Shaped (700, -4, 220 becomes 750, -8, 280), while the excitation resonance
// equals Shaped's first entry.
void BM_FitEpr(benchmark::State& state) {
  AnalysisFrame base;
  Shaped(base);
  EstimateEpr(base, 0, kScale, 0);
  base.AllocExcitation(0, 1, 1);
  base.excitationResonance[0][0]->Set(250.0, -12.0, 350.0);
  base.AllocResonances(0, 3, 1);
  base.resonances[0][0]->Set(750.0, -8.0, 280.0);
  base.resonances[0][1]->Set(1850.0, -14.0, 320.0);
  base.resonances[0][2]->Set(2950.0, -20.0, 360.0);
  for (auto _ : state) {
    // Each pass fits a fresh copy, since a second fit of the same frame would begin from the
    // result of the first. The copy is part of the measured time.
    AnalysisFrame frame;
    base.CopyContent(frame, 0x0FFFFFFF, 47, 1);
    FitEpr(frame, 0, kScale);
    benchmark::DoNotOptimize(frame.resonances[0][0]->centreFrequency);
  }
}
BENCHMARK(BM_FitEpr)->Unit(benchmark::kMillisecond);

// Unlike BM_FitEpr, the base frame gets no estimate and no resonances beforehand, only the pitch
// and shape from Shaped.
void BM_InitVowelEpr(benchmark::State& state) {
  AnalysisFrame base;
  Shaped(base);
  for (auto _ : state) {
    AnalysisFrame frame;
    base.CopyContent(frame, 0x0FFFFFFF, 47, 1);
    InitVowelEpr(frame, 0, kScale, 1000.0f);
    benchmark::DoNotOptimize(frame.resonanceCount[0]);
  }
  state.SetLabel("22 resonances");
}
BENCHMARK(BM_InitVowelEpr)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
