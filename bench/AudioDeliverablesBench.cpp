// Real-time factor of every built VST 2 deliverable: seconds of stereo audio at 48 kHz
// processed per CPU second, for host blocks of 64, 512 and 4096 frames.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"

namespace {

constexpr double kRate = 48000.0;

void RunDeliverable(benchmark::State& state, const std::string& path) {
  const int block = static_cast<int>(state.range(0));
  std::string error;
  auto plugin = vsthost::Plugin::Load(path, &error);
  if (!plugin) {
    state.SkipWithError(error.c_str());
    return;
  }
  plugin->SetSampleRate(static_cast<float>(kRate));
  plugin->SetBlockSize(block);
  plugin->Resume();
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  vsthost::Channels in(2, std::vector<float>(block)), out(2, std::vector<float>(block));
  for (auto& ch : in)
    for (float& v : ch) v = u(gen);
  float* inPtr[2] = {in[0].data(), in[1].data()};
  float* outPtr[2] = {out[0].data(), out[1].data()};
  for (auto _ : state) {
    plugin->ProcessBlock(inPtr, outPtr, block, vsthost::ProcessMode::Replacing);
    benchmark::DoNotOptimize(out[0].data());
  }
  state.counters["realtime_x"] =
      benchmark::Counter(block / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// One parameter change on Swirl: the chain maps 36 controls and its two swept filters
// design their 16-point tables (288 biquad designs), on the thread that sets it.
void SwirlSetParameter(benchmark::State& state, const std::string& path) {
  std::string error;
  auto plugin = vsthost::Plugin::Load(path, &error);
  if (!plugin) {
    state.SkipWithError(error.c_str());
    return;
  }
  plugin->SetSampleRate(static_cast<float>(kRate));
  plugin->Resume();
  float v = 0.0f;
  for (auto _ : state) {
    v = v > 0.99f ? 0.0f : v + 0.01f;
    plugin->SetParam(0, v);
  }
}

int RegisterDeliverables() {
  std::ifstream manifest(SUITE_MANIFEST);
  std::string line;
  int count = 0;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    std::string name, kind, path;
    if (!std::getline(fields, name, '\t') || !std::getline(fields, kind, '\t') || !std::getline(fields, path)) continue;
    if (kind != "vst2") continue;
    benchmark::RegisterBenchmark(name.c_str(), RunDeliverable, path)->Arg(64)->Arg(512)->Arg(4096);
    if (name == "QuarlithSwirl") benchmark::RegisterBenchmark("QuarlithSwirl/setParameter", SwirlSetParameter, path);
    ++count;
  }
  return count;
}

const int registered = RegisterDeliverables();

}  // namespace

BENCHMARK_MAIN();
