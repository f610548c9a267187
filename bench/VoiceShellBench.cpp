// Costs of the voice shell on the audio path and on the paths that hold the plug-in's lock:
// envelope reads (every parameter of every frame), preset application and program changes
// (the longest the audio thread can wait for the user-interface thread).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "voice/base/Envelope.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/PresetTextTable.h"
#include "voice/plugin/VoicePlugin.h"

namespace {

void EnvelopeRead(benchmark::State& state, EnvelopeMode mode, EnvelopeInterpolation interpolation, int uniform) {
  Envelope e;
  const int n = 40;
  e.Configure(mode, EnvelopeValueType::Float, interpolation, -200, 200, 0, n, uniform, false);
  for (int i = 0; i < n; ++i) e.SetPointValue(i, static_cast<float>(std::sin(i * 0.3) * 100.0));
  const double scale = mode == EnvelopeMode::Sampled ? n - 1 : 1.0;
  double x = 0.0;
  for (auto _ : state) {
    x += 0.0137;
    if (x >= 1.0) x -= 1.0;
    benchmark::DoNotOptimize(e.GetValue(x * scale));
  }
}

void BM_EnvelopeUniformLinear(benchmark::State& s) { EnvelopeRead(s, EnvelopeMode::PointArray, EnvelopeInterpolation::Linear, 1); }
void BM_EnvelopeSearchedLinear(benchmark::State& s) { EnvelopeRead(s, EnvelopeMode::PointArray, EnvelopeInterpolation::Linear, 0); }
void BM_EnvelopeSearchedCubic(benchmark::State& s) { EnvelopeRead(s, EnvelopeMode::PointArray, EnvelopeInterpolation::Cubic, 0); }
void BM_EnvelopeSampledCubic(benchmark::State& s) { EnvelopeRead(s, EnvelopeMode::Sampled, EnvelopeInterpolation::Cubic, 0); }
BENCHMARK(BM_EnvelopeUniformLinear);
BENCHMARK(BM_EnvelopeSearchedLinear);
BENCHMARK(BM_EnvelopeSearchedCubic);
BENCHMARK(BM_EnvelopeSampledCubic);

// The analyser's harmonic model: one point per harmonic of a 110 Hz voice (x = f / 22050),
// read at the 513 evenly spaced positions of its residual.
void EnvelopeSweep(benchmark::State& state, EnvelopeInterpolation interpolation) {
  Envelope e;
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, interpolation, -20000, 20000, 0, 1, false, false);
  for (int k = 0; k < 200; ++k) e.SetValue((k + 1.0) * 110.0 / 22050.0, static_cast<float>(std::sin(k * 0.37) * 900.0));
  std::vector<double> out(513);
  for (auto _ : state) {
    e.SampleEvenly(513, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_EnvelopeSweepLinear(benchmark::State& s) { EnvelopeSweep(s, EnvelopeInterpolation::Linear); }
void BM_EnvelopeSweepCubic(benchmark::State& s) { EnvelopeSweep(s, EnvelopeInterpolation::Cubic); }
BENCHMARK(BM_EnvelopeSweepLinear);
BENCHMARK(BM_EnvelopeSweepCubic);

void BM_ParameterSetRead(benchmark::State& state) {
  ParameterSet set;
  set.timeMode = 1;
  uint32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set.GetValue(id, 0.5));
    if (++id == ParameterSet::kEnvelopeCount) id = 0;
  }
}
BENCHMARK(BM_ParameterSetRead);

void BM_PresetLoadRobot(benchmark::State& state) {
  ParameterSet set;
  set.timeMode = 1;
  for (auto _ : state) benchmark::DoNotOptimize(PresetTextTable::Load(set, "Robot"));
}
BENCHMARK(BM_PresetLoadRobot);

intptr_t QuietHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) { return opcode == audioMasterVersion ? 2400 : 0; }

void BM_ProgramChange(benchmark::State& state) {
  auto plugin = std::make_unique<VoicePlugin>(QuietHost);
  int program = 1;
  for (auto _ : state) {
    plugin->setProgram(program);
    program = program % 16 + 1;
  }
}
BENCHMARK(BM_ProgramChange);

}  // namespace

BENCHMARK_MAIN();
