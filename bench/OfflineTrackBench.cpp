// The voice engine's offline road on a few seconds of an espeak-ng voice at 44.1 kHz, as the
// voice-track tool runs it (hosts/vst2/VoiceTrack.h):
// - AnalyzeSound: the real-time analyser over the whole sound into a track; AlignTrackPhases:
//   the phase realignment of that track; MeasureResiduals: the measured spectra and harmonic
//   phases the tool gives the track's frames for the pass;
// - ProcessTrack/<voices>: the offline transformation pass over the track into a 16-bit WAV
//   file, the lead voice a fifth up, alone, with four harmony voices, and with the choir;
// - BesideRubberband: in the same run, on the same file, ours (analysis, realignment and the
//   pass with the lead voice alone, a fifth up) against "rubberband -p 7.02" (the same ratio,
//   its default R2 engine, reading and writing the file).
// Times are CPU seconds of this thread (ours) and of the child (rubberband). Counters:
// rtf = CPU seconds per second of audio (below 1: faster than real time), x_realtime its
// inverse; ours_over_rubberband below 1 means we are cheaper.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hosts/vst2/VoiceTrack.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/shell/ParameterBlock.h"
#include "voice/shell/ParameterSet.h"

namespace {

constexpr double kFifth = 1.5;

std::string ScratchPath(const std::string& name) {
  return "/tmp/voice_track_bench_" + std::to_string(getpid()) + "_" + name;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The voice as a 16-bit mono WAV file at 44.1 kHz (about 6 s: two sentences), made once;
// empty when espeak-ng or sox is missing.
const std::string& VoiceFile() {
  struct Scratch {
    std::string path;
    bool tried = false;
    ~Scratch() {
      if (!path.empty()) std::remove(path.c_str());
    }
  };
  static Scratch scratch;
  std::string& path = scratch.path;
  if (scratch.tried) return path;
  scratch.tried = true;
  const std::string spoken = ScratchPath("espeak.wav");
  const std::string wav = ScratchPath("voice.wav");
  const std::string cmd = "espeak-ng -v en -s 150 -w " + spoken +
                          " 'Sing to me of the long road home, of rivers, bells and winter light; the quick "
                          "brown fox jumps over the lazy dog.' && sox " + spoken + " -r 44100 -c 1 -b 16 " + wav +
                          " norm -6";
  if (std::system(cmd.c_str()) == 0) path = wav;
  std::remove(spoken.c_str());
  return path;
}

// The voice opened for analysis, the data folder set; null (the benchmark skipped) without.
std::unique_ptr<SoundChunk> OpenVoice(benchmark::State& state) {
  setenv("MELKORA_DATA_DIR", MELKORA_BENCH_DATA, 1);
  if (VoiceFile().empty()) {
    state.SkipWithError("espeak-ng or sox is missing");
    return nullptr;
  }
  std::string error;
  std::unique_ptr<SoundChunk> sound = voicetrack::OpenInputSound(VoiceFile(), error);
  if (!sound) state.SkipWithError(error.c_str());
  return sound;
}

double Seconds(const SoundChunk& sound) {
  return static_cast<double>(sound.GetSampleCount()) / voicetrack::kSampleRate;
}

void ReportRealTime(benchmark::State& state, double cpu, double audio) {
  const double rtf = cpu / (audio * static_cast<double>(state.iterations()));
  state.counters["rtf"] = rtf;
  state.counters["x_realtime"] = 1.0 / rtf;
}

// Times step(context) on this thread's CPU clock, prepare() making a fresh context outside
// the timing, and reports the real-time factor over `audio` seconds.
template <typename Prepare, typename Step>
void TimeEachPass(benchmark::State& state, double audio, Prepare prepare, Step step) {
  double cpu = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto context = prepare();
    state.ResumeTiming();
    const double start = ThreadCpuSeconds();
    step(*context);
    cpu += ThreadCpuSeconds() - start;
  }
  ReportRealTime(state, cpu, audio);
}

// A fresh analyser on the plug-in's analysis settings, a document for its track, and the
// transformation settings the phase realignment reads.
struct AnalysisRig {
  // Configured before the analyser, which reads its sizes at construction.
  struct Block : ParameterBlock {
    Block() { voicetrack::ConfigureAnalysis(*this); }
  };
  struct Settings : ParameterSet {
    Settings() { voicetrack::ConfigureTransformation(*this); }
  };
  Block block;
  RealtimeAnalyzer analyzer{voicetrack::kSampleRate, &block};
  Settings settings;
  std::unique_ptr<SmsDocument> document = std::make_unique<SmsDocument>();
};

void BM_AnalyzeSound(benchmark::State& state) {
  std::unique_ptr<SoundChunk> sound = OpenVoice(state);
  if (!sound) return;
  TimeEachPass(state, Seconds(*sound), [] { return std::make_unique<AnalysisRig>(); },
               [&](AnalysisRig& rig) { rig.analyzer.AnalyzeSound(sound.get(), rig.document.get(), 0, nullptr); });
}
BENCHMARK(BM_AnalyzeSound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AlignTrackPhases(benchmark::State& state) {
  std::unique_ptr<SoundChunk> sound = OpenVoice(state);
  if (!sound) return;
  const auto analysed = [&] {
    auto rig = std::make_unique<AnalysisRig>();
    rig->document = voicetrack::AnalyzeSoundToDocument(*sound, false, false);
    return rig;
  };
  TimeEachPass(state, Seconds(*sound), analysed,
               [](AnalysisRig& rig) { rig.analyzer.AlignTrackPhases(rig.document->GetTrack(0, 0), &rig.settings); });
}
BENCHMARK(BM_AlignTrackPhases)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureResiduals(benchmark::State& state) {
  std::unique_ptr<SoundChunk> sound = OpenVoice(state);
  if (!sound) return;
  auto document = voicetrack::AnalyzeSoundToDocument(*sound, false, false);
  TimeEachPass(state, Seconds(*sound), [&] { return document->GetTrack(0, 0); },
               [&](TrackChunk& track) { voicetrack::MeasureResiduals(track, *sound); });
}
BENCHMARK(BM_MeasureResiduals)->Unit(benchmark::kMillisecond)->UseRealTime();

enum Voices : int64_t { kLeadAlone, kFourHarmonies, kChoir };

voicetrack::RenderOptions Options(int64_t voices) {
  voicetrack::RenderOptions o;
  o.transpose = static_cast<float>(kFifth);
  if (voices == kFourHarmonies) {
    const float factors[] = {1.25f, 0.75f, 2.0f, 0.5f};
    for (int k = 0; k < voicetrack::kHarmonyVoices; ++k) o.harmony[static_cast<size_t>(k)] = {true, factors[k], 0.5f};
  }
  o.choir = voices == kChoir;
  return o;
}

void BM_ProcessTrack(benchmark::State& state) {
  std::unique_ptr<SoundChunk> sound = OpenVoice(state);
  if (!sound) return;
  auto document = voicetrack::AnalyzeSoundToDocument(*sound, false);
  TrackChunk* track = document->GetTrack(0, 0);
  const voicetrack::RenderOptions options = Options(state.range(0));
  const std::string out = ScratchPath("render.wav");
  double cpu = 0.0;
  for (auto _ : state) {
    std::string error;
    const double start = ThreadCpuSeconds();
    if (!voicetrack::RenderTrack(*track, options, out, error, false)) {
      state.SkipWithError(error.c_str());
      break;
    }
    cpu += ThreadCpuSeconds() - start;
  }
  std::remove(out.c_str());
  ReportRealTime(state, cpu, track->endTime);
  const char* names[] = {"lead voice alone", "four harmony voices", "choir"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_ProcessTrack)->Arg(kLeadAlone)->Arg(kFourHarmonies)->Arg(kChoir)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

void BM_BesideRubberband(benchmark::State& state) {
  std::unique_ptr<SoundChunk> sound = OpenVoice(state);
  if (!sound) return;
  const std::string ours = ScratchPath("ours.wav");
  const std::string theirs = ScratchPath("rubberband.wav");
  const std::string command = "rubberband -q -p " + Figure(12.0 * std::log2(kFifth)) + " " + VoiceFile() + " " +
                              theirs + " > /dev/null 2>&1";
  double analysis = 0.0, render = 0.0, rubberband = 0.0;
  for (auto _ : state) {
    double start = ThreadCpuSeconds();
    auto document = voicetrack::AnalyzeSoundToDocument(*sound, false);
    analysis += ThreadCpuSeconds() - start;
    std::string error;
    start = ThreadCpuSeconds();
    voicetrack::RenderTrack(*document->GetTrack(0, 0), Options(kLeadAlone), ours, error, false);
    render += ThreadCpuSeconds() - start;
    const double before = ChildCpuSeconds();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("rubberband did not run");
      break;
    }
    rubberband += ChildCpuSeconds() - before;
  }
  const double runs = static_cast<double>(state.iterations());
  const double audio = Seconds(*sound);
  state.counters["ours_cpu_s"] = (analysis + render) / runs;
  state.counters["rubberband_cpu_s"] = rubberband / runs;
  state.counters["ours_rtf"] = (analysis + render) / runs / audio;
  state.counters["rubberband_rtf"] = rubberband / runs / audio;
  if (rubberband > 0.0) state.counters["ours_over_rubberband"] = (analysis + render) / rubberband;
  state.SetLabel("ours " + Figure((analysis + render) / runs) + " s (analysis " + Figure(analysis / runs) +
                 ", pass " + Figure(render / runs) + "), rubberband " + Figure(rubberband / runs) + " s, on " +
                 Figure(audio) + " s of voice");
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
}
BENCHMARK(BM_BesideRubberband)->Unit(benchmark::kSecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
