// voice-track: the voice engine's offline road from the command line. "analyze" turns a
// mono 44.1 kHz sound file into a track document; "render" runs the offline transformation
// pass over a track document into a 16-bit mono WAV file at 44.1 kHz. The engine's progress
// marks ("0% 5% ...") go to standard error; every failure is a message there and exit
// status 1 (2 for a wrong command line).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hosts/vst2/VoiceTrack.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/AudioFile.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kHelp =
    "usage:\n"
    "  voice-track analyze IN.wav OUT.sms [--quiet] [--data DIR]\n"
    "  voice-track render IN.sms OUT.wav [options] [--quiet] [--data DIR]\n"
    "\n"
    "analyze: analyses a mono 44100 Hz sound file (PCM WAVE, AIFF, AIFF-C or NeXT/Sun) into a\n"
    "  track of frames, realigns the track's harmonic phases, gives each frame the measured\n"
    "  spectrum and harmonic phases the offline pass reads, and saves it as a chunk document.\n"
    "  Other rates or channel counts are refused with a message (resample or mix down with sox\n"
    "  first).\n"
    "render: runs the engine's offline transformation pass over the document's first track and\n"
    "  writes the result as a 16-bit mono file at 44100 Hz (format from the name: .wav, .aif,\n"
    "  .aiff, .snd, .au). The output holds one 512-sample step per frame period of the range\n"
    "  (times the stretch), less the first step, which only fills the overlap.\n"
    "\n"
    "render options (each maps to one of the pass's parameters; defaults leave the voice as it is):\n"
    "  --transpose R        lead voice transposition factor, 0.1..128 (1.5: a fifth up)\n"
    "  --harmony N          switch harmony voice N (1..4) on; the next two options set it\n"
    "  --harmony-factor F   transposition factor of the last --harmony voice, 0.1..10 (default 1)\n"
    "  --harmony-gain G     gain of the last --harmony voice, 0..10 (default 1)\n"
    "  --chord K            chord mode: each harmony voice on moves to the nearest tone of chord K\n"
    "                       (0..13; 0 major, 1 minor, 2 major seventh, 3 dominant seventh,\n"
    "                       4 minor seventh, ...) built on the key\n"
    "  --key P              root of the chord as a pitch class, 0..11 (0: A, the class of 55 Hz)\n"
    "  --quantize           pull the lead voice's pitch to the nearest note 55*2^(n/12) Hz\n"
    "  --breath X           breathiness, 0..1\n"
    "  --whisper X          whisper noise layer, 0..1\n"
    "  --robot X            robot noise layer, 0..1 (ignored when --whisper is above 0)\n"
    "  --choir              the choir voices on\n"
    "  --start S, --end E   the range of the track to render, in seconds (default: all of it)\n"
    "  --stretch F          time-stretch factor, 0.001..1000 (2: twice as long)\n"
    "\n"
    "common options:\n"
    "  --quiet              no progress marks\n"
    "  --data DIR           the engine's model data folder (else MELKORA_DATA_DIR, else the\n"
    "                       build's MelkoraData folder)\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "voice-track: %s\n(voice-track --help lists the commands and options)\n", message.c_str());
  return kUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "voice-track: %s\n", message.c_str());
  return kFailed;
}

// A number within [lo, hi]; false when the text is not one.
bool ParseNumber(const char* text, double lo, double hi, double& value) {
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != nullptr && *end == 0 && std::isfinite(value) && value >= lo && value <= hi;
}

struct Arguments {
  std::vector<std::string> positional;
  voicetrack::RenderOptions render;
  bool quiet = false;
  std::string data;
};

// Reads the options after the command; an empty result is success, else the message.
std::string ParseOptions(int argc, char** argv, bool renderOptions, Arguments& a) {
  int harmony = -1;  // the voice the harmony settings go to
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--", 0) != 0) {
      a.positional.push_back(option);
      continue;
    }
    if (option == "--quiet") {
      a.quiet = true;
      continue;
    }
    if (renderOptions && option == "--quantize") {
      a.render.quantize = true;
      continue;
    }
    if (renderOptions && option == "--choir") {
      a.render.choir = true;
      continue;
    }
    if (i + 1 >= argc) return option + " needs a value";
    const char* text = argv[++i];
    if (option == "--data") {
      a.data = text;
      continue;
    }
    if (!renderOptions) return "unknown option " + option;
    struct Range {
      const char* name;
      double lo;
      double hi;
    };
    static constexpr Range kRanges[] = {
        {"--transpose", 0.1, 128},  {"--harmony", 1, voicetrack::kHarmonyVoices}, {"--harmony-factor", 0.1, 10},
        {"--harmony-gain", 0, 10},  {"--chord", 0, 13},  {"--key", 0, 11},         {"--breath", 0, 1},
        {"--whisper", 0, 1},        {"--robot", 0, 1},   {"--start", 0, 10000},    {"--end", 0, 10000},
        {"--stretch", 0.001, 1000},
    };
    const Range* range = nullptr;
    for (const Range& r : kRanges) {
      if (option == r.name) range = &r;
    }
    if (range == nullptr) return "unknown option " + option;
    double v = 0.0;
    if (!ParseNumber(text, range->lo, range->hi, v)) {
      char bounds[64];
      std::snprintf(bounds, sizeof bounds, "%g..%g", range->lo, range->hi);
      return option + " takes a number in " + bounds + ", not \"" + text + "\"";
    }
    const bool whole = v == std::floor(v);
    voicetrack::RenderOptions& r = a.render;
    const auto f = static_cast<float>(v);
    if (option == "--transpose") {
      r.transpose = f;
    } else if (option == "--harmony") {
      if (!whole) return "--harmony takes a voice number 1..4";
      harmony = static_cast<int>(v) - 1;
      r.harmony[static_cast<size_t>(harmony)].on = true;
    } else if (option == "--harmony-factor" || option == "--harmony-gain") {
      if (harmony < 0) return option + " must follow --harmony N";
      voicetrack::HarmonyVoice& h = r.harmony[static_cast<size_t>(harmony)];
      (option == "--harmony-factor" ? h.factor : h.gain) = f;
    } else if (option == "--chord" || option == "--key") {
      if (!whole) return option + " takes a whole number";
      (option == "--chord" ? r.chord : r.key) = static_cast<int32_t>(v);
    } else if (option == "--breath") {
      r.breath = f;
    } else if (option == "--whisper") {
      r.whisper = f;
    } else if (option == "--robot") {
      r.robot = f;
    } else if (option == "--start") {
      r.start = f;
    } else if (option == "--end") {
      r.end = f;
    } else {
      r.stretch = f;
    }
  }
  if (a.positional.size() != 2) return "expected two files, got " + std::to_string(a.positional.size());
  return {};
}

// Points the engine at its model data: --data, else the environment, else the build's folder.
std::string UseDataFolder(const std::string& requested) {
  std::string folder = requested;
  if (folder.empty()) {
    const char* set = std::getenv("MELKORA_DATA_DIR");
    if (set != nullptr && *set != 0) return {};
#ifdef VOICE_TRACK_DEFAULT_DATA
    folder = VOICE_TRACK_DEFAULT_DATA;
#endif
  }
  if (folder.empty()) return {};
  if (std::FILE* probe = std::fopen((folder + "/qelvd1.dat").c_str(), "rb")) {
    std::fclose(probe);
  } else if (!requested.empty()) {
    return requested + ": no model data there (qelvd1.dat is missing)";
  }
  setenv("MELKORA_DATA_DIR", folder.c_str(), 1);
  return {};
}

int Analyze(const Arguments& a) {
  const std::string& in = a.positional[0];
  const std::string& out = a.positional[1];
  std::string error;
  std::unique_ptr<SoundChunk> sound = voicetrack::OpenInputSound(in, error);
  if (!sound) return Fail(error);
  if (!a.quiet) std::fprintf(stderr, "analysing %s: ", in.c_str());
  std::unique_ptr<SmsDocument> document = voicetrack::AnalyzeSoundToDocument(*sound, !a.quiet);
  if (!a.quiet) std::fprintf(stderr, "\n");
  TrackChunk* track = document->GetTrack(0, 0);
  if (track == nullptr || track->GetRegionCount() < 1) return Fail(in + ": the analysis made no track");
  if (!voicetrack::SaveDocument(*document, out)) return Fail(out + ": cannot write the document");
  const RegionChunk& region = *track->GetRegion(0);
  int32_t voiced = 0;
  for (int32_t i = 0; i < region.GetFrameCount(); ++i) {
    if (region.GetFrame(i)->GetPitchHz() > 0.0) ++voiced;
  }
  std::printf("%s: %d frames (%d voiced) over %.6f s, one every %.6f s\n", out.c_str(), region.GetFrameCount(), voiced,
              region.duration, track->framePeriod);
  return 0;
}

int Render(const Arguments& a) {
  const std::string& in = a.positional[0];
  const std::string& out = a.positional[1];
  std::string error;
  SmsDocument document;
  TrackChunk* track = voicetrack::LoadTrack(in, document, error);
  if (track == nullptr) return Fail(error);
  if (!a.quiet) std::fprintf(stderr, "rendering %s: ", in.c_str());
  const bool made = voicetrack::RenderTrack(*track, a.render, out, error, !a.quiet);
  if (!a.quiet) std::fprintf(stderr, "\n");
  if (!made) return Fail(error);
  auto written = std::make_unique<SoundChunk>(out.c_str());
  if (written->OpenForRead(0) != 0) return Fail(out + ": the pass wrote nothing readable");
  std::printf("%s: %d samples at %d Hz\n", out.c_str(), written->GetSampleCount(), written->GetSampleRate());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (command != "analyze" && command != "render") return Usage("unknown command " + command);
  // The sound-file library's own reports would repeat what the messages here say.
  AudioFileSetErrorHandler(nullptr);
  Arguments a;
  const std::string problem = ParseOptions(argc, argv, command == "render", a);
  if (!problem.empty()) return Usage(problem);
  const std::string data = UseDataFolder(a.data);
  if (!data.empty()) return Fail(data);
  return command == "analyze" ? Analyze(a) : Render(a);
}
