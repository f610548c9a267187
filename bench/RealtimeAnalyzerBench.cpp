// Cost of the real-time analyser on the voice processor's configuration: ten seconds of a
// voice-like signal pushed in host blocks, every finished frame taken and freed. The
// "real_time_factor" counter is the CPU time per second of input (below 1 keeps up).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

// Synthesises one test signal and feeds it to a newly built RealtimeAnalyzer in every iteration,
// so no analysis state carries over between passes. The signal is a static local of each
// benchmark, built before the timed loop and shared by that benchmark's argument sets. The
// parameter block is filled first and its address handed to the analyzer, and the callback given
// to PushAndProcess owns the frames and deletes them. The first benchmark times construction along
// with the pushes; the second pauses the clock around construction and teardown. Totals gathered
// across the iterations become counters after the loop.
constexpr int32_t kRate = 44100;
constexpr double kSeconds = 10.0;

// A glottal pulse train gliding between 110 and 220 Hz with vibrato, through three formant
// resonators (700, 1220, 2600 Hz), with a breathy noise floor and a silent gap each second.
std::vector<float> VoiceLikeSignal() {
  const int32_t n = static_cast<int32_t>(kSeconds * kRate);
  std::vector<float> x(static_cast<size_t>(n));
  // The fixed seed gives the same samples on each run of one build, so timings can be compared and
  // both benchmarks work on equal signals.
  std::mt19937 gen(17);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double formants[][2] = {{700.0, 90.0}, {1220.0, 110.0}, {2600.0, 160.0}};
  double state[3][2] = {};
  double phase = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The slow sine takes 5 s per cycle, so the signal holds two full glides; the vibrato's 4 Hz
    // on either side keeps f0 between 106 and 224 Hz.
    const double f0 = 165.0 + 55.0 * std::sin(2.0 * M_PI * 0.2 * t) + 4.0 * std::sin(2.0 * M_PI * 5.5 * t);
    // Phase counts cycles and adds up the changing f0, so the pulse train stays continuous while
    // the pitch glides.
    phase += f0 / kRate;
    double source = 0.0;
    if (phase >= 1.0) {
      // Subtracting 1 instead of clearing keeps the fraction past the pulse. At 165 Hz the period
      // is about 267.3 samples, and the kept remainder makes the whole-sample spacings average to
      // that.
      phase -= 1.0;
      source = 1.0;
    }
    // The gap covers the last 0.15 s of each second. Phase still advances there, but its pulses
    // are replaced by low noise, and the resonators keep ringing down.
    const bool gap = std::fmod(t, 1.0) > 0.85;
    source = gap ? 0.02 * noise(gen) : source + 0.01 * noise(gen);
    double y = 0.0;
    for (int32_t k = 0; k < 3; ++k) {
      // Each pair holds a centre frequency and a bandwidth in Hz. The bandwidth sets the pole
      // radius: 90 Hz gives exp(-pi * 90 / 44100), about 0.9936, and a radius below 1 keeps the
      // recursion stable.
      const double r = std::exp(-M_PI * formants[k][1] / kRate);
      const double a1 = 2.0 * r * std::cos(2.0 * M_PI * formants[k][0] / kRate);
      const double out = source + a1 * state[k][0] - r * r * state[k][1];
      // The older output must be saved before the newer one is overwritten, or both delays would
      // hold the same sample.
      state[k][1] = state[k][0];
      state[k][0] = out;
      y += out;
    }
    // The result is not normalised to 1: a lone pulse into resting resonators gives 1 from each of
    // the three, so about 3 * 600 = 1800.
    x[static_cast<size_t>(i)] = static_cast<float>(600.0 * y);
  }
  return x;
}

void ConfigureLikeTheProcessor(ParameterBlock& p) {
  const float whole = 123456.0f;
  p.timeMode = 1;
  // The frame rate is 44100 / 512 exactly, a hop of 512 samples. Parameters absent from this table
  // keep what the block already held, and a caller can override an entry by calling Set
  // afterwards.
  const std::pair<BlockParam, float> settings[] = {{BlockParam::FrameRate, 86.1328125f},
                                                   {BlockParam::HarmonicModel, 1},
                                                   {BlockParam::TrackingMode, 1},
                                                   {BlockParam::PeakLimit, 250},
                                                   {BlockParam::SinusoidalMode, 4},
                                                   {BlockParam::WindowHops, 4},
                                                   {BlockParam::StageWindow, 1},
                                                   {BlockParam::ActivityThreshold, -200},
                                                   {BlockParam::ZeroPadExponent, 1},
                                                   {BlockParam::MeasureHarmonics, 1},
                                                   {BlockParam::HarmonicRefinement, 0},
                                                   {BlockParam::PitchClassProfile, 0},
                                                   {BlockParam::PeakTrackers, 0},
                                                   {BlockParam::MelBands, 0},
                                                   {BlockParam::BandPhase, 0},
                                                   {BlockParam::SinusoidalWindowType, 10},
                                                   {BlockParam::ZeroPad, 2},
                                                   {BlockParam::LookBackEnabled, 0},
                                                   {BlockParam::LookBackDepth, 0},
                                                   {BlockParam::MinPitch, 40},
                                                   {BlockParam::DefaultPitch, 90},
                                                   {BlockParam::EstimationOn, 1},
                                                   {BlockParam::KeepPhases, 1},
                                                   {BlockParam::MaxPitch, 1300},
                                                   {BlockParam::Unread97, 1},
                                                   {BlockParam::ResidualSource, 0},
                                                   {BlockParam::Ceiling, 0},
                                                   {BlockParam::UpperLimit, 22050},
                                                   {BlockParam::RemoveMean, 0},
                                                   {BlockParam::EnvelopeSelector, 4},
                                                   {BlockParam::WindowTable, 0},
                                                   {BlockParam::Loudest, 1},
                                                   {BlockParam::CopyPeaks, 0},
                                                   {BlockParam::HarmonicWindow, 1},
                                                   {BlockParam::HarmonicWindowSlope, 0},
                                                   {BlockParam::Scoring, 1},
                                                   {BlockParam::DeviationGain, 1},
                                                   {BlockParam::HarmonicPull, 1},
                                                   {BlockParam::MaxLoudestFrequency, 400000},
                                                   {BlockParam::MaxScore, 50},
                                                   {BlockParam::Unread16, 50},
                                                   {BlockParam::EvenPattern, 0},
                                                   {BlockParam::IsolatedHarmonic, 0}};
  for (auto [id, v] : settings) p.Set(id, v, whole);
}

void BM_RealtimeAnalyzerTenSeconds(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  static const std::vector<float> signal = VoiceLikeSignal();
  int64_t frames = 0;
  int64_t voiced = 0;
  for (auto _ : state) {
    // Declared before the analyzer that receives its address, so it is destroyed after it.
    ParameterBlock parameters;
    ConfigureLikeTheProcessor(parameters);
    RealtimeAnalyzer analyzer(kRate, &parameters);
    for (size_t at = 0; at < signal.size(); at += static_cast<size_t>(block)) {
      // The final block may be shorter: with 512-sample blocks, 861 full ones cover 440832 of the
      // 441000 samples and the last push carries 168.
      const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), signal.size() - at));
      analyzer.PushAndProcess(signal.data() + at, n, [&frames, &voiced](AnalysisFrame* f) {
        ++frames;
        if (f->peakCount > 0) ++voiced;
        delete f;
      });
    }
  }
  state.counters["frames_per_run"] = benchmark::Counter(static_cast<double>(frames) / state.iterations());
  // The floor of 1 avoids dividing by zero when no frame came out.
  state.counters["voiced_fraction"] = benchmark::Counter(static_cast<double>(voiced) / std::max<int64_t>(frames, 1));
  // The rate is input seconds over elapsed seconds, and kInvert turns it round: a pass taking 0.5
  // s for 10 s of input reads 0.05. UseRealTime makes the elapsed time wall-clock time.
  state.counters["real_time_factor"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RealtimeAnalyzerTenSeconds)->Arg(512)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Microseconds per hop of the whole analyser on the voice-like signal, pushed in blocks of
// one hop: the stage road (harmonic model off) in pitch sources 1 and 2 beside the
// autocorrelation road of the processor's configuration, at hops of 512 and 256 samples.
// "us_per_hop" is in microseconds (shown with Google Benchmark's seconds suffix);
// "score_calls_per_frame" counts the estimation stage's candidate scorings per estimated
// frame.
void BM_AnalysisRoadPerHop(benchmark::State& state) {
  const int32_t road = static_cast<int32_t>(state.range(0));  // 0: autocorrelation; 1, 2: pitch source
  const int32_t hop = static_cast<int32_t>(state.range(1));
  static const std::vector<float> signal = VoiceLikeSignal();
  const float whole = 123456.0f;
  int64_t hops = 0;
  int64_t scorings = 0;
  int64_t estimated = 0;
  for (auto _ : state) {
    state.PauseTiming();  // construction is not a hop
    ParameterBlock parameters;
    if (road == 0) {
      ConfigureLikeTheProcessor(parameters);
      // Halving the hop doubles the hop count, so the product stays at 2048 samples: 4 * 512 or 8
      // * 256.
      parameters.Set(BlockParam::WindowHops, hop == 256 ? 8.0f : 4.0f, whole);
    } else {
      parameters.timeMode = 1;
      parameters.Set(BlockParam::PitchMode, static_cast<float>(road), whole);
      parameters.Set(BlockParam::MelBands, 0.0f, whole);
    }
    // Comes after the shared configuration to replace its fixed frame rate, and before
    // construction so that the analyzer starts from the final values. A hop of 256 gives
    // 172.265625.
    parameters.Set(BlockParam::FrameRate, static_cast<float>(kRate) / static_cast<float>(hop), whole);
    // Held by pointer so that it can be destroyed while the clock is stopped; a plain local would
    // be destroyed at the end of the loop body, with timing resumed.
    auto analyzer = std::make_unique<RealtimeAnalyzer>(kRate, &parameters);
    state.ResumeTiming();
    // Only whole hops are pushed, so both hop sizes cover the same 440832 samples, in 861 or 1722
    // pushes.
    for (size_t at = 0; at + static_cast<size_t>(hop) <= signal.size(); at += static_cast<size_t>(hop)) {
      analyzer->PushAndProcess(signal.data() + at, hop, [](AnalysisFrame* f) { delete f; });
    }
    state.PauseTiming();
    // The counts live in the analyzer and must be read before the reset below.
    hops += analyzer->hopCounter;
    if (road != 0) {
      scorings += analyzer->pitchEstimation->scoreCalls;
      estimated += analyzer->hopCounter;
    }
    analyzer.reset();
    state.ResumeTiming();
  }
  // Hops are scaled by 1e-6 before the inverted rate, which yields microseconds: 1722 hops in
  // 0.1722 s read as 100.
  state.counters["us_per_hop"] = benchmark::Counter(
      static_cast<double>(hops) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Road 0 gathers no scorings and leaves this at zero, so its rows have no such counter.
  if (estimated > 0) {
    state.counters["score_calls_per_frame"] =
        benchmark::Counter(static_cast<double>(scorings) / static_cast<double>(estimated));
  }
}
BENCHMARK(BM_AnalysisRoadPerHop)
    ->ArgsProduct({{0, 1, 2}, {512, 256}})
    ->ArgNames({"road", "hop"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
