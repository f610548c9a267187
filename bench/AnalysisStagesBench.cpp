// Cost per hop of the analysis stages at the plug-in's sizes (hop 256, window 2049, a
// 4096-point transform): peak continuation over 250 harmonic guides, the spectral
// subtraction of 250 sinusoids, the three time-domain residual modes with 250 sinusoids,
// the mel bands of a frame, and the voice features. Each benchmark reports µs per hop as
// its time per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/DbCurveStage.h"
#include "voice/analysis/MelBandStage.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/SinusoidalAnalysisStage.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr float kWhole = 123456.0f;
// One second at kRate. Each partial is a whole number of hertz and so completes whole cycles in
// the ring, which lets the harmonic part wrap round without a jump.
constexpr int32_t kRingLength = 44100;
constexpr int32_t kSinusoids = 250;
// The 250th partial falls at 80 * 250 = 20000 Hz, below both half the rate and the UpperLimit of
// 21000 set in Configure.
constexpr float kPitch = 80.0f;

void Configure(ParameterBlock& p, std::initializer_list<std::pair<BlockParam, float>> changes) {
  using B = BlockParam;
  p.timeMode = 1;
  // The settings common to all benchmarks here. FrameRate is the rate over the hop, 44100 / 256,
  // about 172.3 frames per second.
  const std::pair<BlockParam, float> base[] = {{B::FrameRate, kRate / 256.0f},
                                               {B::SinusoidalMode, 4},
                                               {B::WindowHops, 8},
                                               {B::ZeroPadExponent, 1},
                                               {B::SinusoidalWindowType, 10},
                                               {B::ResidualSource, 1},
                                               {B::RemoveMean, 0},
                                               {B::Ceiling, 0},
                                               {B::TrackingMode, 1},
                                               {B::PeakLimit, kSinusoids},
                                               {B::ShortestTrack, 0},
                                               {B::LongestGap, 0},
                                               {B::Scoring, 1},
                                               {B::FollowGain, 0.3f},
                                               {B::HarmonicPull, 0.5f},
                                               {B::DefaultPitch, 100},
                                               {B::HarmonicWindow, 0.5f},
                                               {B::HarmonicWindowSlope, 0},
                                               {B::LowerLimit, 20},
                                               {B::UpperLimit, 21000},
                                               {B::Loudest, 0},
                                               {B::ActivityThreshold, -200},
                                               {B::LevelInterpolation, 0},
                                               {B::CubicPhase, 1},
                                               {B::CurveSize, 128}};
  for (auto [id, v] : base) p.Set(id, v, kWhole);
  // Applied after the base so that a benchmark's own value replaces the common one for the same
  // parameter.
  for (auto [id, v] : changes) p.Set(id, v, kWhole);
}

// A harmonic signal of 250 partials at 80 Hz with a little noise.
std::vector<float> HarmonicRing() {
  std::vector<float> x(kRingLength);
  // The fixed seed repeats the same noise in each benchmark and run, so timings compare like with
  // like.
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 30.0f);
  for (int32_t i = 0; i < kRingLength; ++i) {
    double v = 0.0;
    // Amplitudes fall as 1/h, so partial 100 has amplitude 30, equal to the noise's standard
    // deviation. The added h radians give the partials different phases, which keeps their crests
    // from piling up at one sample. Filling the ring takes about 11 million sines, so callers do
    // it before their timed loop.
    for (int32_t h = 1; h <= kSinusoids; ++h) v += 3000.0 / h * std::sin(2.0 * M_PI * kPitch * h * i / kRate + h);
    x[static_cast<size_t>(i)] = static_cast<float>(v) + noise(rng);
  }
  return x;
}

// Frames carrying the 250 harmonics, and slots whose peaks lie on them.
struct Pipeline {
  // Builds n slots with ready-made peaks, so a stage can be timed without running the ones that
  // would normally feed it. Stages receive the bare pointer from view with no count, so n must
  // cover every slot the stage reads.
  explicit Pipeline(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      store.push_back(std::make_unique<AnalysisSlot>());
      AnalysisSlot& s = *store.back();
      s.frame->time = 0.0;
      s.frame->pitch = kPitch;
      s.frame->EnsureFeatureBlock(1);
      s.frame->AllocPeaks(kSinusoids, 0x7, 0, 1);
      s.frame->peakCount = kSinusoids;
      // Two records per harmonic: the true peak and a weaker one between it and the next.
      s.peakCount = 2 * kSinusoids;
      for (int32_t h = 0; h < kSinusoids; ++h) {
        // Each further slot is 0.1 % sharper, so the frames differ slightly: the first harmonic is
        // 80 Hz in slot 0 and 80.08 Hz in slot 1.
        const float f = kPitch * (h + 1) * (1.0f + 0.001f * i);
        s.frame->peakFrequencies[static_cast<size_t>(h)] = f;
        s.frame->peakMagnitudes[static_cast<size_t>(h)] = -20.0f - 0.1f * h;
        s.frame->peakPhases[static_cast<size_t>(h)] = 0.01f * h;
        s.peaks[2 * h] = PeakRecord{f, -20.0f - 0.1f * h, 0.0f, 4, 0};
        // The rival lies 40 Hz above its harmonic, which keeps the records in rising frequency. At
        // -70 dB it stays at least 25 dB below the true peaks, whose weakest is -44.9 dB.
        s.peaks[2 * h + 1] = PeakRecord{f + kPitch / 2, -70.0f, 0.0f, 4, 0};
      }
      s.binCount = 2048;
      // The bound is inclusive: a 4096-point real transform has 2049 bins, from zero up to half
      // the rate.
      for (int32_t k = 0; k <= 2048; ++k) s.powerSpectrum[k] = 1e8f;
      view.push_back(&s);
    }
  }
  // Owns the slots that view points to. Holding them through unique_ptr keeps their addresses
  // fixed while the vector grows.
  std::vector<std::unique_ptr<AnalysisSlot>> store;
  std::vector<AnalysisSlot*> view;
};

void BM_PeakContinuation250Guides(benchmark::State& state) {
  ParameterBlock p;
  Configure(p, {});
  DbCurveStage stage(&p);
  Pipeline pipe(1);
  for (auto _ : state) {
    // The same slot is passed every time without being refilled, so an iteration starts from
    // whatever the previous one left in the frame and the stage.
    stage.Process(pipe.view.data(), 0.0);
    benchmark::DoNotOptimize(pipe.view[0]->frame->peakFrequencies.data());
  }
}
BENCHMARK(BM_PeakContinuation250Guides)->Unit(benchmark::kMicrosecond);

void BM_SinusoidalStageMode(benchmark::State& state) {
  const float mode = static_cast<float>(state.range(0));
  ParameterBlock p;
  // Overrides the base, which has mode 4 and Ceiling 0; the mode comes from the Arg values at the
  // registration.
  Configure(p, {{BlockParam::SinusoidalMode, mode}, {BlockParam::Ceiling, 1}});
  std::vector<float> ring = HarmonicRing();
  // The stage is given a raw pointer to the ring, so the vector is declared first and is destroyed
  // after it.
  SinusoidalAnalysisStage stage(&p, ring.data(), kRate, kRingLength);
  Pipeline pipe(2);
  for (auto _ : state) {
    stage.Process(pipe.view.data(), 0.0);
    benchmark::DoNotOptimize(pipe.view[0]->frame->residualMagnitudes.data());
  }
  // Mode 3 is the one that falls through to the last label, so a newly registered mode needs its
  // own case here.
  state.SetLabel(mode == 4 ? "spectral subtraction" : mode == 1 ? "magnitude curve" : mode == 2 ? "deconvolved" : "time samples");
}
// Registers one run per mode, with the base configuration's mode 4 first.
BENCHMARK(BM_SinusoidalStageMode)->Arg(4)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_MelBandFrame(benchmark::State& state) {
  ParameterBlock p;
  Configure(p, {});
  std::vector<float> ring = HarmonicRing();
  MelBandStage stage(&p, ring.data(), kRate, kRingLength);
  AnalysisFrame frame;
  int32_t position = 0;
  for (auto _ : state) {
    // Inside the loop, so its cost counts towards the time of a frame.
    frame.EnsureFeatureBlock(1);
    stage.ComputeFrame(&frame, position);
    // Moves on by one hop. As 44100 is not a multiple of 256, the first wrap lands on 188 instead
    // of 0, and later passes read the ring at other offsets, including windows near the seam.
    position = (position + 256) % kRingLength;
    benchmark::DoNotOptimize(frame.featureBlock.get());
  }
}
BENCHMARK(BM_MelBandFrame)->Unit(benchmark::kMicrosecond);

void BM_VoiceFeatures(benchmark::State& state) {
  ParameterBlock p;
  Configure(p, {{BlockParam::HarmonicModel, 1}, {BlockParam::SinusoidalMode, 4}, {BlockParam::WindowHops, 8}});
  // MeasureVoiceFeatures takes no arguments, so the ring, the first slot's frame and the read
  // position are all set up on the analyzer before the loop.
  RealtimeAnalyzer analyzer(kRate, &p);
  // A pulse train of 200 samples in the ring.
  for (int32_t i = 0; i < analyzer.ringLength; i += 200) analyzer.inputRing[static_cast<size_t>(i)] = 20000.0f;
  AnalysisFrame& f = *analyzer.slots[0]->frame;
  f.time = 1.0;
  // Close to the pulse train's own rate of 44100 / 200 = 220.5 Hz, so the frame's pitch agrees
  // with the signal in the ring.
  f.pitch = 220.0f;
  f.EnsureFeatureBlock(1);
  f.featureBlock->Value(3) = 1.0f;
  analyzer.readPosition = 10000;
  for (auto _ : state) {
    analyzer.MeasureVoiceFeatures();
    // Advances one hop per iteration so that the pulses fall at different places in the window;
    // the modulo keeps the position inside the ring.
    analyzer.readPosition = (analyzer.readPosition + 256) % analyzer.ringLength;
    benchmark::DoNotOptimize(f.voiceFeatures.get());
  }
}
BENCHMARK(BM_VoiceFeatures)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
