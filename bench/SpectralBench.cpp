// Cost of the spectral core on the analysis and synthesis path: one hop's transforms, the
// per-hop frame analysis, peak picking, and the spectrum synthesis of a voiced frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "voice/analysis/AnalysisWindows.h"
#include "voice/analysis/PickSpectralPeaks.h"
#include "voice/analysis/SpectralAnalyzer.h"

namespace {

// The generator has a fixed seed, so each call with the same size returns identical samples and
// timings can be compared between runs.
std::vector<float> VoiceLikeFrame(int32_t size) {
  std::mt19937 gen(5);
  std::normal_distribution<float> noise(0.0f, 30.0f);
  std::vector<float> x(size);
  for (int32_t j = 0; j < size; ++j) {
    double v = noise(gen);
    // Harmonic h of 180 Hz has amplitude 3000 / h: h = 1 gives 3000 at 180 Hz, h = 40 gives 75 at
    // 7200 Hz, well below the 22050 Hz Nyquist limit. The added h radians stagger the phases, so
    // the cosines do not all peak together at j = 0.
    for (int32_t h = 1; h <= 40; ++h) v += 3000.0 / h * std::cos(2.0 * M_PI * 180.0 * h * j / 44100.0 + h);
    x[j] = static_cast<float>(v);
  }
  return x;
}

void BM_ForwardAndInverseFft(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  SpectralAnalyzer analyzer(nullptr);
  // Filled once, outside the timed loop: each forward transform after the first works on what the
  // previous inverse left in the buffer.
  std::vector<float> buffer = VoiceLikeFrame(n);
  for (auto _ : state) {
    analyzer.ForwardFft(buffer.data(), n);
    analyzer.InverseFft(buffer.data(), n);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_ForwardAndInverseFft)->Arg(4096)->Arg(8192);

void BM_InverseTransformFrame(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  SpectralAnalyzer analyzer(n / 2, kBlackmanHarris4, 2.0f, 50);
  std::vector<float> spectrum = VoiceLikeFrame(n);
  std::vector<float> buffer(n);
  for (auto _ : state) {
    // The transform works in place, so the input is restored on each pass. The copy is part of the
    // measured time, but with equal sizes it needs no new allocation.
    buffer = spectrum;
    analyzer.InverseTransformFrame(buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_InverseTransformFrame)->Arg(4096)->Arg(8192);

// One hop's frame analysis: a frame of N/2 + 1 samples padded to N points.
void BM_AnalyzeFrame(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t mode = static_cast<int32_t>(state.range(1));
  const int32_t size = n / 2 + 1;
  SpectralAnalyzer analyzer(nullptr);
  const std::vector<float> x = VoiceLikeFrame(size);
  // For n = 4096 the magnitude and phase arrays hold 2049 bins, from DC to Nyquist inclusive.
  std::vector<float> magnitudes(n / 2 + 1), phases(n / 2 + 1), spectrum(n);
  float* m = magnitudes.data();
  float* p = phases.data();
  float* s = spectrum.data();
  int32_t bins = 0;
  for (auto _ : state) {
    analyzer.AnalyzeFrame(x.data(), size, kBlackmanHarris4, 0, m, p, bins, mode, &s, 2.0f, false, false);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_AnalyzeFrame)
    ->Args({4096, SpectralAnalyzer::kLevelsAndPhases})
    ->Args({8192, SpectralAnalyzer::kLevelsAndPhases})
    ->Args({4096, SpectralAnalyzer::kPowerSpectrum})
    ->Args({8192, SpectralAnalyzer::kPowerSpectrum});

void BM_PickSpectralPeaks(benchmark::State& state) {
  const int32_t n = 4096;
  SpectralAnalyzer analyzer(nullptr);
  const std::vector<float> x = VoiceLikeFrame(n / 2 + 1);
  std::vector<float> power(n / 2 + 1), spectrum(n);
  float* m = power.data();
  float* unused = nullptr;
  float* s = spectrum.data();
  int32_t bins = 0;
  // Runs once before the loop, so only peak picking is timed; it supplies the spectrum, power
  // values and bin count that every iteration reads.
  analyzer.AnalyzeFrame(x.data(), n / 2 + 1, kBlackmanHarris4, 0, m, unused, bins, SpectralAnalyzer::kPowerSpectrum,
                        &s, 2.0f, false, false);
  std::vector<PeakRecord> records(kMaxSpectralPeaks);
  PeakRecord* peaks = records.data();
  int32_t count = 0;
  for (auto _ : state) {
    PickSpectralPeaks(s, m, bins, peaks, count, 44100.0f, 1, 3.0f, 0.0, 0.0f);
    benchmark::DoNotOptimize(peaks);
  }
  // Reports the count from the last iteration, which helps tell a change in speed from a change in
  // the number of peaks found.
  state.counters["peaks"] = count;
}
BENCHMARK(BM_PickSpectralPeaks);

// A voiced frame of 60 harmonics and a residual of the live engine's size (hop 512, 1024-point
// transform).
void BM_SynthesizeFrameSpectrum(benchmark::State& state) {
  SpectralAnalyzer analyzer(512, kBlackmanHarris4, 2.0f, 50);
  // The buffer sizes follow the analyzer's own transform length: 1024 points give H = 512, 513
  // residual bins and 1024 spectrum values.
  const int32_t H = analyzer.fftSize / 2;
  std::vector<float> frequencies(60), levels(60), residual(H + 1, -60.0f);
  for (int32_t h = 0; h < 60; ++h) {
    // The harmonics run from 150 Hz to 9000 Hz, with levels falling from -10 to -39.5.
    frequencies[h] = 150.0f * (h + 1);
    levels[h] = -10.0f - 0.5f * h;
  }
  SinusoidArrays frame{60, frequencies.data(), levels.data(), nullptr, 150.0f};
  ResidualArrays noise{H + 1, residual.data(), nullptr, false};
  // Declared outside the loop, so one history object is passed to every iteration's sinusoid
  // synthesis.
  SinusoidHistory history;
  std::vector<float> spectrum(2 * H);
  for (auto _ : state) {
    // The three calls share one buffer and their order matters: both synthesis steps must come
    // before the inverse transform, which replaces the spectrum in place.
    analyzer.SynthesizeResidual(noise, spectrum.data(), 22050, 11025, H, 0, 0.0f);
    analyzer.SynthesizeSinusoids(frame, spectrum.data(), 22050, history, H, 512, 50.0f, 1.0f);
    analyzer.InverseTransformFrame(spectrum.data());
    benchmark::DoNotOptimize(spectrum.data());
  }
}
BENCHMARK(BM_SynthesizeFrameSpectrum);

}  // namespace

BENCHMARK_MAIN();
