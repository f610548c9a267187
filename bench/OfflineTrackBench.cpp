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
// - AsUserRuns/<seconds>: what a user waits for, process start, file input and output and
//   allocation included. The voice concatenated to <seconds> of sound; each command runs as a
//   child process pinned to one core, one after the other:
//     analyze      voice-track analyze in.wav t.sms
//     render       voice-track render t.sms out.wav --transpose 1.498
//     harmony4     the same with four harmony voices on
//     r2           rubberband -2 -p 7.02 in.wav out.wav
//     r3           rubberband -3 -p 7.02 in.wav out.wav
//   Counters per command: <name>_cpu_s (user plus system CPU seconds of the child) and
//   <name>_peak_MB (its peak resident memory); ours_over_r2 = (analyze + render) / r2 in the
//   same run, below 1 when we are cheaper. The lengths are 10 and 60 s unless the environment
//   variable VOICE_TRACK_BENCH_SECONDS lists others, e.g. VOICE_TRACK_BENCH_SECONDS=10,60,600.
//   The in-memory benchmarks above are the breakdown of the analyze and render rows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hosts/vst2/VoiceTrack.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/engine/TrackPhaseAlignment.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/ParameterSet.h"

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

// User plus system CPU seconds of a resource usage.
double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double ChildCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return CpuSeconds(usage);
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
               [](AnalysisRig& rig) { AlignTrackPhases(rig.analyzer, rig.document->GetTrack(0, 0), &rig.settings); });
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

// The voice repeated and cut to `seconds` as a 16-bit mono WAV file, made once per length;
// empty when the voice or sox is missing.
std::string VoiceOfLength(int seconds) {
  if (VoiceFile().empty()) return {};
  const std::string path = ScratchPath("voice_" + std::to_string(seconds) + "s.wav");
  // The voice is about 6 s long: enough repeats to pass the length, then cut to it.
  const std::string cmd = "sox " + VoiceFile() + " " + path + " repeat " + std::to_string(seconds / 4 + 1) +
                          " trim 0 " + std::to_string(seconds) + " > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? path : std::string();
}

struct ChildUsage {
  double cpu = -1.0;  // negative when the command failed
  double peakMegabytes = 0.0;
};

// The launcher's flag: this program started again to run one command for the benchmark.
constexpr const char* kLaunchFlag = "--as-user-runs-launch";

// The launcher, run as "<this program> --as-user-runs-launch CORE COMMAND...": pins itself to
// CORE, runs COMMAND as its child (output to /dev/null), and writes the child's CPU seconds
// and peak resident KiB to its standard output. The child is forked from this small fresh
// process rather than from the benchmark: a child's peak counts the memory it was forked
// with, which for the benchmark's own could hide the command's; the launcher's few MB sit
// well below any command measured here.
int Launch(int core, char** command) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) return 126;
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return 1;
  std::printf("%.6f %ld\n", CpuSeconds(usage), usage.ru_maxrss);
  return 0;
}

// Runs a command (no shell) as a process pinned to `core` through the launcher, and returns
// its own CPU seconds and peak resident memory.
ChildUsage RunPinned(const std::vector<std::string>& command, int core) {
  std::vector<std::string> words = {"/proc/self/exe", kLaunchFlag, std::to_string(core)};
  words.insert(words.end(), command.begin(), command.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int report[2];
  if (pipe(report) != 0) return {};
  const pid_t launcher = fork();
  if (launcher == 0) {
    dup2(report[1], STDOUT_FILENO);
    close(report[0]);
    close(report[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(report[1]);
  char text[64] = {};
  size_t got = 0;
  ssize_t n;
  while (got + 1 < sizeof text && (n = read(report[0], text + got, sizeof text - 1 - got)) > 0)
    got += static_cast<size_t>(n);
  close(report[0]);
  int status = 0;
  ChildUsage result;
  double cpu = 0.0;
  long peakKibibytes = 0;
  if (launcher < 0 || waitpid(launcher, &status, 0) != launcher || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text, "%lf %ld", &cpu, &peakKibibytes) != 2)
    return result;
  result.cpu = cpu;
  result.peakMegabytes = static_cast<double>(peakKibibytes) / 1024.0;
  return result;
}

// The pitch shift of a fifth as each tool takes it: a factor for ours, semitones for rubberband.
constexpr const char* kTransposeFactor = "1.498";
constexpr const char* kSemitones = "7.02";

void BM_AsUserRuns(benchmark::State& state, int seconds) {
  const std::string in = VoiceOfLength(seconds);
  if (in.empty()) {
    state.SkipWithError("espeak-ng or sox is missing");
    return;
  }
  const std::string sms = ScratchPath("track.sms");
  const std::string out = ScratchPath("out.wav");
  const std::vector<std::string> render = {VOICE_TRACK_TOOL, "render", sms, out, "--transpose",
                                           kTransposeFactor};
  std::vector<std::string> harmony = render;
  const char* factors[] = {"1.25", "0.75", "2", "0.5"};
  for (int k = 0; k < 4; ++k)
    harmony.insert(harmony.end(), {"--harmony", std::to_string(k + 1), "--harmony-factor", factors[k],
                                   "--harmony-gain", "0.5"});
  struct Row {
    const char* name;
    std::vector<std::string> command;
    double cpu = 0.0, peak = 0.0;
  };
  Row rows[] = {
      {"analyze", {VOICE_TRACK_TOOL, "analyze", in, sms}},
      {"render", render},
      {"harmony4", harmony},
      {"r2", {"rubberband", "-2", "-p", kSemitones, in, out}},
      {"r3", {"rubberband", "-3", "-p", kSemitones, in, out}},
  };
  const int core = std::max(sched_getcpu(), 0);
  for (auto _ : state) {
    for (Row& row : rows) {
      const ChildUsage usage = RunPinned(row.command, core);
      if (usage.cpu < 0.0) {
        state.SkipWithError((row.command[0] + " " + row.command[1] + " failed").c_str());
        break;
      }
      row.cpu += usage.cpu;
      row.peak = std::max(row.peak, usage.peakMegabytes);
    }
  }
  std::remove(sms.c_str());
  std::remove(out.c_str());
  std::remove(in.c_str());
  if (state.error_occurred()) return;
  const double runs = static_cast<double>(state.iterations());
  for (const Row& row : rows) {
    state.counters[std::string(row.name) + "_cpu_s"] = row.cpu / runs;
    state.counters[std::string(row.name) + "_peak_MB"] = row.peak;
  }
  if (rows[3].cpu > 0.0) state.counters["ours_over_r2"] = (rows[0].cpu + rows[1].cpu) / rows[3].cpu;
}

// The lengths the process benchmark runs, from VOICE_TRACK_BENCH_SECONDS (a comma list).
std::vector<int> Lengths() {
  const char* listed = std::getenv("VOICE_TRACK_BENCH_SECONDS");
  std::vector<int> lengths;
  for (const char* at = listed; at != nullptr && *at != '\0';) {
    char* end = nullptr;
    const long seconds = std::strtol(at, &end, 10);
    if (end == at) break;
    if (seconds > 0) lengths.push_back(static_cast<int>(seconds));
    at = *end == ',' ? end + 1 : end;
  }
  if (lengths.empty()) lengths = {10, 60};
  return lengths;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == kLaunchFlag) return Launch(std::atoi(argv[2]), argv + 3);
  for (const int seconds : Lengths())
    benchmark::RegisterBenchmark(("BM_AsUserRuns/" + std::to_string(seconds)).c_str(), BM_AsUserRuns, seconds)
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(seconds <= 10 ? 3 : 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
