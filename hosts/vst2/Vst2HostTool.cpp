// vst2-host: lists a VST 2 plug-in and runs sound files through it.
//
//   vst2-host list <plugin.so>
//   vst2-host process <plugin.so> <in.wav> <out.wav> [--block N] [--rate HZ] [--program P]
//                     [--param INDEX=VALUE]... [--mode replacing|in-place|accumulate]
//                     [--transport stopped|playing|none]
//   vst2-host generate <out.wav> [--seconds S] [--rate HZ]
//   vst2-host editor <plugin.so> <out.png> [--window] [--program P] [--param INDEX=VALUE]... [--click X,Y]...
//                    [--drag X,Y,X2,Y2]... [--drop-window]
//
// `process` prints one summary line: name, unique id, frames, peak and RMS of the result.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"

namespace vsthost {
// Declared here rather than through a header, so its signature has to match the definition for the
// tool to link. A result of 2 means a wrong command line, which main answers with the usage text.
int EditorCommand(int argc, char** argv);
}

namespace {

using vsthost::AudioFile;
using vsthost::Plugin;
using vsthost::ProcessMode;

int Usage() {
  std::fprintf(stderr,
               "usage: vst2-host list <plugin>\n"
               "       vst2-host process <plugin> <in.wav> <out.wav> [--block N] [--rate HZ] [--program P]\n"
               "                         [--param INDEX=VALUE]... [--mode replacing|in-place|accumulate]\n"
               "                         [--transport stopped|playing|none]\n"
               "       vst2-host generate <out.wav> [--seconds S] [--rate HZ]\n"
               "       vst2-host editor <plugin> <out.png> [--window] [--program P] [--param INDEX=VALUE]...\n"
               "                        [--click X,Y]... [--drag X,Y,X2,Y2]... [--drop-window]\n");
  return 2;
}

// Spells an id as its four bytes, the highest first: 0x41424344 gives "ABCD". A byte outside
// printable ASCII becomes '?', so 0x41420044 gives "AB?D" and the result is always four characters
// long.
std::string FourChars(int32_t id) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((id >> shift) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

int List(const std::string& path) {
  std::string error;
  // The plug-in stays open for the whole listing and is closed and unloaded when this pointer goes
  // out of scope.
  auto plugin = Plugin::Load(path, &error);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("name: %s\nvendor: %s\nproduct: %s\nunique id: %s\nvst version: %d\n", plugin->EffectName().c_str(),
              plugin->VendorString().c_str(), plugin->ProductString().c_str(), FourChars(plugin->UniqueId()).c_str(),
              plugin->VstVersion());
  std::printf("inputs: %d, outputs: %d, editor: %s\n", plugin->NumInputs(), plugin->NumOutputs(),
              plugin->HasEditor() ? "yes" : "no");
  std::printf("initial delay: %d samples\n", plugin->InitialDelay());
  std::printf("parameters (%d):\n", plugin->NumParams());
  for (int i = 0; i < plugin->NumParams(); ++i)
    std::printf("  %d %s = %s %s (%.4f)\n", i, plugin->ParamName(i).c_str(), plugin->ParamDisplay(i).c_str(),
                plugin->ParamLabel(i).c_str(), plugin->GetParam(i));
  std::printf("programs (%d):\n", plugin->NumPrograms());
  for (int p = 0; p < plugin->NumPrograms(); ++p) std::printf("  %d %s\n", p, plugin->ProgramNameIndexed(p).c_str());
  return 0;
}

// Moves i on to the option's value, so that the caller's loop continues after it. When no word is
// left it returns false with i and value unchanged.
bool NextValue(int argc, char** argv, int& i, std::string& value) {
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

int Process(int argc, char** argv) {
  if (argc < 5) return Usage();
  const std::string pluginPath = argv[2], inPath = argv[3], outPath = argv[4];
  // A program of -1 means that none was asked for, and the plug-in keeps the one it starts with.
  // In the same way a rate of 0 stands for the input file's own rate.
  int block = 512, program = -1;
  float rate = 0.0f;
  ProcessMode mode = ProcessMode::Replacing;
  vsthost::Transport transport = vsthost::Transport::Stopped;
  // Kept in the order given and applied after the program is chosen. If an index is repeated, the
  // plug-in receives the later value last.
  std::vector<std::pair<int, float>> params;
  for (int i = 5; i < argc; ++i) {
    std::string arg = argv[i], value;
    // Each option of this command takes a value, so it is fetched before the name is examined.
    if (!NextValue(argc, argv, i, value)) return Usage();
    if (arg == "--block") {
      block = std::atoi(value.c_str());
    } else if (arg == "--rate") {
      rate = std::strtof(value.c_str(), nullptr);
    } else if (arg == "--program") {
      program = std::atoi(value.c_str());
    } else if (arg == "--param") {
      size_t eq = value.find('=');
      if (eq == std::string::npos) return Usage();
      // "3=0.5" has its '=' at position 1: the text before it gives index 3 and the text after it
      // 0.5.
      params.emplace_back(std::atoi(value.substr(0, eq).c_str()), std::strtof(value.c_str() + eq + 1, nullptr));
    } else if (arg == "--mode") {
      if (value == "replacing")
        mode = ProcessMode::Replacing;
      else if (value == "in-place")
        mode = ProcessMode::ReplacingInPlace;
      else if (value == "accumulate")
        mode = ProcessMode::Accumulating;
      else
        return Usage();
    } else if (arg == "--transport") {
      if (value == "stopped")
        transport = vsthost::Transport::Stopped;
      else if (value == "playing")
        transport = vsthost::Transport::Playing;
      else if (value == "none")
        transport = vsthost::Transport::Absent;
      else
        return Usage();
    } else {
      return Usage();
    }
  }
  // atoi turns text that is not a number into 0, which is refused here as well. A block of 0
  // frames would keep the loop in ProcessSignal from ever moving forward.
  if (block < 1) return Usage();

  std::string error;
  AudioFile in;
  if (!vsthost::ReadAudioFile(inPath, in, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto plugin = Plugin::Load(pluginPath, &error);
  if (!plugin) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The rate, block size and transport are set before Resume, so that the plug-in starts with its
  // final settings. Nothing is resampled: with --rate 48000 a 44100 Hz file keeps its samples, and
  // both the plug-in and the output file are told 48000.
  plugin->SetSampleRate(rate > 0 ? rate : static_cast<float>(in.sampleRate));
  plugin->SetBlockSize(block);
  plugin->SetTransport(transport);
  if (program >= 0) plugin->SetProgram(program);
  // Comes after SetProgram, because choosing a program normally loads that program's own parameter
  // values over the current ones.
  for (auto [index, value] : params) plugin->SetParam(index, value);
  plugin->Resume();

  AudioFile out;
  out.sampleRate = rate > 0 ? static_cast<int>(rate) : in.sampleRate;
  // The result has as many channels as the plug-in has outputs, whatever the input file had.
  out.channels = plugin->ProcessSignal(in.channels, block, mode);
  if (!vsthost::WriteAudioFile(outPath, out, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Peak and RMS are taken over all channels together, so count ends as frames times channels.
  // Samples 0.5 and -0.5 give a peak of 0.5 and an RMS of sqrt(0.5 / 2) = 0.5.
  double peak = 0, sum = 0;
  size_t count = 0;
  for (const auto& ch : out.channels)
    for (float v : ch) {
      peak = std::max(peak, std::fabs(static_cast<double>(v)));
      sum += static_cast<double>(v) * v;
      ++count;
    }
  std::string name = plugin->EffectName();
  if (name.empty()) name = plugin->ProductString();
  // Last resort when the plug-in gives no name at all. For a path without a slash find_last_of
  // returns npos, and adding 1 wraps it to 0, which keeps the whole path.
  if (name.empty()) name = pluginPath.substr(pluginPath.find_last_of('/') + 1);
  std::printf("%s [%s]: %zu frames x %zu channels, peak %.4f, rms %.4f -> %s\n", name.c_str(),
              FourChars(plugin->UniqueId()).c_str(), out.frames(), out.channels.size(), peak,
              count ? std::sqrt(sum / count) : 0.0, outPath.c_str());
  return 0;
}

// A stereo test signal: a voice-range tone with vibrato and a sweep over quiet noise.
int Generate(int argc, char** argv) {
  if (argc < 3) return Usage();
  double seconds = 2.0;
  int rate = 44100;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (!NextValue(argc, argv, i, value)) return Usage();
    if (arg == "--seconds")
      seconds = std::atof(value.c_str());
    else if (arg == "--rate")
      rate = std::atoi(value.c_str());
    else
      return Usage();
  }
  // Also stops text that atof or atoi read as 0. Both values are used as divisors below.
  if (seconds <= 0 || rate < 1) return Usage();
  AudioFile file;
  file.sampleRate = rate;
  // The fraction is dropped: 0.5 s at 44100 Hz gives 22050 frames.
  const size_t frames = static_cast<size_t>(seconds * rate);
  file.channels.assign(2, std::vector<float>(frames));
  // The fixed seed makes repeated runs of the same build produce the same noise, so their results
  // can be compared.
  std::mt19937 noise(12345);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  // The phases are summed step by step because both frequencies change with time. Computing
  // sin(2*pi*f*t) from the momentary frequency would give the wrong pitch.
  double phaseTone = 0, phaseSweep = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The vibrato moves the tone by 1 % either way, between 217.8 and 222.2 Hz, 5.5 times a
    // second.
    const double toneHz = 220.0 * (1.0 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
    // The sweep rises by equal ratios in equal times: 50 Hz at the start, 50 * 20 = 1000 Hz
    // halfway and close to 20000 Hz at the end, however long the file is.
    const double sweepHz = 50.0 * std::pow(400.0, t / seconds);
    phaseTone += 2 * M_PI * toneHz / rate;
    phaseSweep += 2 * M_PI * sweepHz / rate;
    // The three partials add up to at most 0.45, and with the noise the left channel stays within
    // 0.5 of zero.
    double tone = 0.3 * std::sin(phaseTone) + 0.1 * std::sin(2 * phaseTone) + 0.05 * std::sin(3 * phaseTone);
    file.channels[0][i] = static_cast<float>(tone + 0.05 * uniform(noise));
    // Draws its own noise value after the left channel's, so the noise differs between the
    // channels. Swapping these two lines would change the generated file.
    file.channels[1][i] = static_cast<float>(0.3 * std::sin(phaseSweep) + 0.05 * uniform(noise));
  }
  std::string error;
  if (!vsthost::WriteAudioFile(argv[2], file, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  // Needs exactly one argument after the command; anything more falls through to the usage text at
  // the end.
  if (command == "list" && argc == 3) return List(argv[2]);
  if (command == "process") return Process(argc, argv);
  if (command == "generate") return Generate(argc, argv);
  if (command == "editor") {
    const int status = vsthost::EditorCommand(argc, argv);
    // Only the wrong-command-line status is turned into the usage text; other results pass through
    // as the exit status.
    return status == 2 ? Usage() : status;
  }
  return Usage();
}
