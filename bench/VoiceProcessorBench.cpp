// The voice plug-in's live road: VoiceProcessor::ProcessBlock on 60 s of an espeak-ng voice
// at 44.1 kHz, in host blocks of 64, 512 and 4096 samples, with the configured defaults and
// with Male2Female1. Reports the real-time factor (processing time over audio time), the
// worst block against the block's real-time budget (wall clock, and the thread's own CPU time,
// which a busy machine's preemption does not inflate), the blocks over budget and the heap
// allocations per block (counted by this program's operator new). Beside it, the same road
// split into the analyser's and the synthesis's CPU microseconds per hop.
// Side by side in the same run, on the same voice: the plug-in's Male2Female1 (an octave up)
// against sox's "pitch 1200" and rubberband's R2 engine ("rubberband -2 -p 12"), in CPU
// seconds, with the ratios ours over theirs (below 1: we are faster) in the counters and
// spelled out in the row's label.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/crt/Random.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/plugin/VoicePlugin.h"

namespace {

std::atomic<long long> g_allocations{0};
std::atomic<bool> g_counting{false};

}  // namespace

void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

intptr_t Host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  static VstTimeInfo time{};
  if (opcode == audioMasterVersion) return 2400;
  if (opcode == audioMasterGetTime) {
    time.sampleRate = kRate;
    return reinterpret_cast<intptr_t>(&time);
  }
  return 0;
}

// A scratch file of this run's own, so that runs side by side do not share their files.
std::string ScratchPath(const std::string& name) {
  return "/tmp/melkora_bench_" + std::to_string(getpid()) + "_" + name;
}

// 60 s of espeak-ng speech at 44.1 kHz (the sentence repeated), scaled to peak 0.5.
const std::vector<float>& Voice() {
  static std::vector<float> voice;
  if (!voice.empty()) return voice;
  const std::string wav = ScratchPath("voice.wav");
  const std::string raw = ScratchPath("voice.f32");
  const std::string cmd = "espeak-ng -v en -s 150 -w " + wav +
                          " 'Sing to me of the long road home, of rivers, bells and winter light; the quick "
                          "brown fox jumps over the lazy dog.' && sox " + wav +
                          " -r 44100 -c 1 -e floating-point -b 32 -t raw " + raw + " norm -6";
  if (std::system(cmd.c_str()) != 0) return voice;
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<size_t>(in.tellg());
  std::vector<float> once(bytes / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(once.data()), static_cast<std::streamsize>(bytes));
  in.close();
  std::remove(wav.c_str());
  std::remove(raw.c_str());
  voice.reserve(static_cast<size_t>(kRate) * kSeconds);
  while (!once.empty() && voice.size() < static_cast<size_t>(kRate) * kSeconds) {
    voice.insert(voice.end(), once.begin(), once.end());
  }
  voice.resize(static_cast<size_t>(kRate) * kSeconds);
  return voice;
}

constexpr int32_t kDefaults = -1;
constexpr int32_t kMale2Female1 = 4;
constexpr int32_t kHuman2Old1 = 7;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The voice, with the plug-in's data folder set; null (and the benchmark skipped) without it.
const std::vector<float>* VoiceOrSkip(benchmark::State& state) {
  setenv("MELKORA_DATA_DIR", MELKORA_BENCH_DATA, 1);
  const std::vector<float>& voice = Voice();
  if (voice.empty()) {
    state.SkipWithError("espeak-ng or sox is missing");
    return nullptr;
  }
  return &voice;
}

// A fresh plug-in for host blocks of `block` samples with `program` chosen (kDefaults: none),
// the random generator started afresh.
std::unique_ptr<VoicePlugin> FreshPlugin(int32_t block, int32_t program) {
  crt::srand(1);
  auto plugin = std::make_unique<VoicePlugin>(Host);
  plugin->setBlockSize(block);
  if (program != kDefaults) plugin->setProgram(program);
  return plugin;
}

// Arguments: the host block, the program (kDefaults: none chosen, the configured defaults).
void BM_ProcessBlock(benchmark::State& state) {
  const int32_t block = static_cast<int32_t>(state.range(0));
  const int32_t program = static_cast<int32_t>(state.range(1));
  const std::vector<float>* found = VoiceOrSkip(state);
  if (found == nullptr) return;
  const std::vector<float>& voice = *found;
  std::vector<float> mono(static_cast<size_t>(block)), out1(mono.size()), out2(mono.size());
  float* outs[2] = {out1.data(), out2.data()};
  const double budget = static_cast<double>(block) / kRate;
  double worst = 0.0;
  double worstCpu = 0.0;
  long long overBudget = 0;
  long long blocks = 0;
  long long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto plugin = FreshPlugin(block, program);
    VoiceProcessor& processor = *plugin->GetProcessor();
    state.ResumeTiming();
    for (size_t at = 0; at + static_cast<size_t>(block) <= voice.size(); at += static_cast<size_t>(block)) {
      std::copy_n(voice.begin() + static_cast<std::ptrdiff_t>(at), block, mono.begin());
      g_allocations.store(0);
      g_counting.store(true);
      const double startCpu = ThreadCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      processor.ProcessBlock(mono.data(), outs, block);
      const auto stop = std::chrono::steady_clock::now();
      const double cpu = ThreadCpuSeconds() - startCpu;
      g_counting.store(false);
      allocations += g_allocations.load();
      const double wall = std::chrono::duration<double>(stop - start).count();
      worst = std::max(worst, wall);
      worstCpu = std::max(worstCpu, cpu);
      if (wall > budget) ++overBudget;
      ++blocks;
    }
    benchmark::DoNotOptimize(out1.data());
    state.PauseTiming();
    plugin.reset();
    state.ResumeTiming();
  }
  const double audioSeconds = static_cast<double>(blocks) * block / kRate;
  state.counters["audio_s"] = benchmark::Counter(audioSeconds);
  state.counters["rtf"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["worst_block_ms"] = worst * 1e3;
  state.counters["worst_block_cpu_ms"] = worstCpu * 1e3;
  state.counters["block_ms_budget"] = budget * 1e3;
  state.counters["blocks_over_budget"] = static_cast<double>(overBudget);
  state.counters["allocs_per_block"] = static_cast<double>(allocations) / static_cast<double>(blocks);
  state.SetLabel(program == kDefaults ? "defaults" : "Male2Female1");
}
BENCHMARK(BM_ProcessBlock)
    ->ArgNames({"block", "program"})
    ->Args({64, kDefaults})
    ->Args({512, kDefaults})
    ->Args({4096, kDefaults})
    ->Args({512, kMale2Female1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The live road split in two: the analyser's work per hop and the engine's synthesis of the
// hop's frame (VoiceEngine::SynthesizeFrame, the voiced, unvoiced and breath steps, the output
// stage), each in the thread's CPU microseconds per hop, on the voice with Male2Female1. The
// hops are those of ProcessBlock at block 512; the frames go straight from the analyser to the
// engine, as DrainFrames hands them on. Argument: the program (Human2Old1's vibrato gives its
// pulses band factors).
void BM_SynthesisPerHop(benchmark::State& state) {
  const int32_t program = static_cast<int32_t>(state.range(0));
  const std::vector<float>* found = VoiceOrSkip(state);
  if (found == nullptr) return;
  const std::vector<float>& voice = *found;
  constexpr int32_t kHop = VoiceProcessor::kLongHop;
  std::vector<float> hop(kHop);
  double analysis = 0.0;
  double synthesis = 0.0;
  long long frames = 0;
  long long hops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto plugin = FreshPlugin(kHop, program);
    VoiceProcessor& processor = *plugin->GetProcessor();
    RealtimeAnalyzer& analyzer = *processor.GetAnalyzer();
    VoiceEngine& engine = *processor.GetEngine();
    state.ResumeTiming();
    for (size_t at = 0; at + kHop <= voice.size(); at += kHop) {
      for (size_t i = 0; i < hop.size(); ++i) hop[i] = voice[at + i] * VoiceProcessor::kInputScale;
      double start = ThreadCpuSeconds();
      analyzer.PushSamples(hop.data(), kHop);
      while (analyzer.Process() != 1) {
        AnalysisFrame* frame = analyzer.TakeFinishedFrame();
        if (frame == nullptr) continue;
        const double synthesisStart = ThreadCpuSeconds();
        analysis += synthesisStart - start;
        engine.SynthesizeFrame(frame, 22050.0f, false);
        start = ThreadCpuSeconds();
        synthesis += start - synthesisStart;
        analyzer.RecycleFrame(frame);
        ++frames;
      }
      analysis += ThreadCpuSeconds() - start;
      ++hops;
    }
    state.PauseTiming();
    plugin.reset();
    state.ResumeTiming();
  }
  state.counters["analysis_us_per_hop"] = 1e6 * analysis / static_cast<double>(hops);
  state.counters["synthesis_us_per_hop"] = 1e6 * synthesis / static_cast<double>(hops);
  state.counters["frames_per_hop"] = static_cast<double>(frames) / static_cast<double>(hops);
  state.SetLabel(program == kMale2Female1 ? "Male2Female1" : "Human2Old1");
}
BENCHMARK(BM_SynthesisPerHop)
    ->ArgName("program")
    ->Arg(kMale2Female1)
    ->Arg(kHuman2Old1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// CPU seconds of a command run to completion; negative when it fails.
double ChildCpuSeconds(const std::string& command) {
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  if (std::system(command.c_str()) != 0) return -1.0;
  return CpuSeconds(RUSAGE_CHILDREN) - before;
}

void BM_BesidePeers(benchmark::State& state) {
  constexpr int32_t kBlock = 512;
  const std::vector<float>* found = VoiceOrSkip(state);
  if (found == nullptr) return;
  const std::vector<float>& voice = *found;
  const std::string raw = ScratchPath("voice60.f32");
  const std::string wav = ScratchPath("voice60.wav");
  const std::string stretched = ScratchPath("rubberband.wav");
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char*>(voice.data()), static_cast<std::streamsize>(voice.size() * sizeof(float)));
  }
  if (std::system(("sox -t raw -r 44100 -e floating-point -b 32 -c 1 " + raw + " -b 16 " + wav).c_str()) != 0) {
    state.SkipWithError("sox could not write the voice");
    return;
  }
  std::vector<float> mono(kBlock), out1(kBlock), out2(kBlock);
  float* outs[2] = {out1.data(), out2.data()};
  double ours = 0.0, sox = 0.0, rubberband = 0.0;
  for (auto _ : state) {
    auto plugin = FreshPlugin(kBlock, kMale2Female1);
    VoiceProcessor& processor = *plugin->GetProcessor();
    const double start = CpuSeconds(RUSAGE_SELF);
    for (size_t at = 0; at + kBlock <= voice.size(); at += kBlock) {
      std::copy_n(voice.begin() + static_cast<std::ptrdiff_t>(at), kBlock, mono.begin());
      processor.ProcessBlock(mono.data(), outs, kBlock);
    }
    ours += CpuSeconds(RUSAGE_SELF) - start;
    benchmark::DoNotOptimize(out1.data());
    // Both peers read the same 16-bit file; their output is thrown away (sox) or written to
    // a scratch file (rubberband has no null output).
    sox += ChildCpuSeconds("sox -D -V1 " + wav + " -n pitch 1200");
    rubberband += ChildCpuSeconds("rubberband -q -2 -p 12 " + wav + " " + stretched + " > /dev/null 2>&1");
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ours_cpu_s"] = ours / runs;
  std::string label = "ours " + Figure(ours / runs) + " s";
  if (sox > 0.0) {
    state.counters["sox_pitch_cpu_s"] = sox / runs;
    state.counters["ours_over_sox"] = ours / sox;
    label += ", sox pitch " + Figure(sox / runs) + " s (ours/sox " + Figure(ours / sox) + "x)";
  } else {
    label += ", sox pitch did not run";
  }
  if (rubberband > 0.0) {
    state.counters["rubberband_r2_cpu_s"] = rubberband / runs;
    state.counters["ours_over_rubberband"] = ours / rubberband;
    label += ", rubberband R2 " + Figure(rubberband / runs) + " s (ours/rubberband " + Figure(ours / rubberband) + "x)";
  } else {
    label += ", rubberband did not run";
  }
  state.SetLabel(label);
  std::remove(raw.c_str());
  std::remove(wav.c_str());
  std::remove(stretched.c_str());
}
BENCHMARK(BM_BesidePeers)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
