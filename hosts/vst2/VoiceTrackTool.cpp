// voice-track: the voice engine's offline road from the command line. "analyze" turns a
// sound file into a track document; "render" runs the offline transformation pass over a
// track document into a 16-bit mono WAV file at 44.1 kHz. The engine's progress marks
// ("0% 5% ...") go to standard error; every failure is one message there and exit status 1
// (2 for a wrong command line), with nothing written under the output's name.
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hosts/vst2/VoiceTrack.h"
#include "hosts/vst2/VoiceTrackFiles.h"
#include "platform/crt/QuietStandardError.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/AudioFile.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

// Fail returns this status once the command line itself has been accepted, for example for an
// unreadable input or a missing data folder.
constexpr int kFailed = 1;
// Render also returns this one, through Usage, for a start beyond the track's end, which can be
// judged only after the document is loaded.
constexpr int kUsage = 2;

// The limits quoted in this text are kept a second time in kRanges inside ParseOptions, which is
// what enforces them, so a changed limit has to be edited in both places.
const char* const kHelp =
    "usage:\n"
    "  voice-track analyze IN.wav OUT.sms [--quiet] [--data DIR]\n"
    "  voice-track render IN.sms OUT.wav [options] [--quiet] [--data DIR]\n"
    "\n"
    "analyze: reads a sound file (WAV of any common encoding, AIFF, FLAC, Ogg: whatever\n"
    "  libsndfile reads), mixes its channels to one and converts other rates to 44100 Hz,\n"
    "  analyses it into a track of frames, realigns the track's harmonic phases, gives each\n"
    "  frame the measured spectrum and harmonic phases the offline pass reads, and saves it as\n"
    "  a chunk document.\n"
    "render: runs the engine's offline transformation pass over the document's first track and\n"
    "  writes the result as a 16-bit mono file at 44100 Hz (format from the name: .wav, .aif,\n"
    "  .aiff, .snd, .au). The output holds one 512-sample step per frame period of the range\n"
    "  (times the stretch), less the first step, which only fills the overlap. Samples beyond\n"
    "  16 bits are limited and counted on standard error; --gain lowers the output.\n"
    "Each file is written whole under a temporary name beside the output and then renamed, so\n"
    "a failure leaves nothing under the output's name; the output may not be the input file.\n"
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
    "  --breath             add breath noise, shaped by the engine's breath model, to voiced frames\n"
    "  --whisper            add a whisper noise layer under the voice's envelope to voiced frames,\n"
    "                       in place of their harmonic regions (a hushed, whispered voice)\n"
    "  --robot              as --whisper, the layer on the voice's harmonics instead (a buzzing,\n"
    "                       robotic voice); not added when --whisper is given too\n"
    "                       (the pass sets the level of each layer; each is on or off)\n"
    "  --choir              the choir voices on\n"
    "  --start S, --end E   the range of the track to render, in seconds (default: all of it);\n"
    "                       the start must lie within the track and the end after the start;\n"
    "                       edges inside the track are faded in and out over 5 ms\n"
    "  --stretch F          time-stretch factor, 0.001..1000 (2: twice as long)\n"
    "  --gain DB            gain of the output in dB, -100..40 (e.g. -6 for harmonies on a loud take)\n"
    "\n"
    "common options:\n"
    "  --quiet              no progress marks\n"
    "  --data DIR           the engine's model data folder (else MELKORA_DATA_DIR, else the\n"
    "                       build's MelkoraData folder)\n";

// Prints the message and hands back the status, so that callers can end with "return Usage(...)".
// The long help goes to standard output only when it is asked for.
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
  // An empty text is refused here because strtod reports it as 0 with nothing left over, which
  // would pass the checks below.
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  // strtod reports overflow only through errno and leaves an earlier error in place, so it has to
  // be cleared first.
  errno = 0;
  value = std::strtod(text, &end);
  // The whole text must be used up: "1.5x" stops at the x and fails. strtod also accepts "inf" and
  // "nan", which isfinite refuses. Both limits are inclusive, and value has been overwritten even
  // when the answer is false.
  return errno == 0 && end != nullptr && *end == 0 && std::isfinite(value) && value >= lo && value <= hi;
}

// What ParseOptions gathers for Analyze and Render. Once it has succeeded, positional holds
// exactly two names, the input at 0 and the output at 1.
struct Arguments {
  std::vector<std::string> positional;
  voicetrack::RenderOptions render;
  bool quiet = false;
  // These two flags record that the option was typed, which the number stored in render cannot
  // tell. The checks against the other end of the range and against the track's length run only
  // then.
  bool startGiven = false;
  bool endGiven = false;
  std::string data;
};

// Reads the options after the command; an empty result is success, else the message.
std::string ParseOptions(int argc, char** argv, bool renderOptions, Arguments& a) {
  // Stays -1 until a --harmony is seen, and then holds a zero-based index: "--harmony 2
  // --harmony-factor 1.5" sets it to 1 and gives harmony[1] the factor 1.5.
  int harmony = -1;  // the voice the harmony settings go to
  // Starts at 2, past the program's name and the command. File names and options may be mixed in
  // any order.
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    // Whatever does not begin with two dashes is taken as a file name, including a word with a
    // single dash. The count of names is checked after the loop.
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
    if (renderOptions && (option == "--breath" || option == "--whisper" || option == "--robot")) {
      (option == "--breath" ? a.render.breath : option == "--whisper" ? a.render.whisper : a.render.robot) = true;
      double amount = 0.0;
      // Looks at the next word without consuming it. "--breath 0.5" is refused with this message,
      // because 0.5 would otherwise be counted as a file name and give a misleading complaint
      // about the number of files.
      if (i + 1 < argc && ParseNumber(argv[i + 1], -1e30, 1e30, amount))
        return option + " is a switch and takes no amount (the pass sets the layer's level)";
      continue;
    }
    // The switches have all been dealt with above, so whatever arrives here needs a following
    // word. That word is taken without looking at its first characters, which is how "--gain -6"
    // gets its negative number.
    if (i + 1 >= argc) return option + " needs a value";
    const char* text = argv[++i];
    if (option == "--data") {
      a.data = text;
      continue;
    }
    // For analyze, --data is the only option with a value. The render switches also end here for
    // that command, since their tests above ask for renderOptions.
    if (!renderOptions) return "unknown option " + option;
    struct Range {
      const char* name;
      double lo;
      double hi;
    };
    // Each numeric render option needs an entry here, or it is reported as unknown before the
    // chain below can store it. The limits are inclusive, and the upper one for --harmony follows
    // the size of the voice set.
    static constexpr Range kRanges[] = {
        {"--transpose", 0.1, 128},  {"--harmony", 1, voicetrack::kHarmonyVoices}, {"--harmony-factor", 0.1, 10},
        {"--harmony-gain", 0, 10},  {"--chord", 0, 13},  {"--key", 0, 11},         {"--start", 0, 10000},
        {"--end", 0, 10000},        {"--stretch", 0.001, 1000},                   {"--gain", -100, 40},
    };
    const Range* range = nullptr;
    for (const Range& r : kRanges) {
      if (option == r.name) range = &r;
    }
    if (range == nullptr) return "unknown option " + option;
    double v = 0.0;
    // After this check v lies within the option's limits, so the casts to int and float and the
    // index into harmony further down stay in range.
    if (!ParseNumber(text, range->lo, range->hi, v)) {
      char bounds[64];
      std::snprintf(bounds, sizeof bounds, "%g..%g", range->lo, range->hi);
      return option + " takes a number in " + bounds + ", not \"" + text + "\"";
    }
    // Used by the options that stand for a number of something: 2.5 lies within 1..4 but names no
    // harmony voice.
    const bool whole = v == std::floor(v);
    voicetrack::RenderOptions& r = a.render;
    const auto f = static_cast<float>(v);
    if (option == "--transpose") {
      r.transpose = f;
    } else if (option == "--harmony") {
      if (!whole) return "--harmony takes a voice number 1..4";
      // Voices are numbered from 1 on the command line and from 0 in the array. The check for a
      // whole number comes first because the cast would turn 2.5 into voice 2.
      harmony = static_cast<int>(v) - 1;
      r.harmony[static_cast<size_t>(harmony)].on = true;
    } else if (option == "--harmony-factor" || option == "--harmony-gain") {
      // Without an earlier --harmony the index is still -1, and there is no voice for the setting
      // to go to.
      if (harmony < 0) return option + " must follow --harmony N";
      voicetrack::HarmonyVoice& h = r.harmony[static_cast<size_t>(harmony)];
      (option == "--harmony-factor" ? h.factor : h.gain) = f;
    } else if (option == "--chord" || option == "--key") {
      if (!whole) return option + " takes a whole number";
      (option == "--chord" ? r.chord : r.key) = static_cast<int32_t>(v);
    } else if (option == "--start") {
      r.start = f;
      a.startGiven = true;
    } else if (option == "--end") {
      r.end = f;
      a.endGiven = true;
    } else if (option == "--gain") {
      // The gain is stored from the double v, not from the narrowed f.
      r.gainDb = v;
    } else {
      // Only --stretch is left here, because names outside kRanges were refused above. A new entry
      // in that table needs its own branch, or its value would land in the stretch factor.
      r.stretch = f;
    }
  }
  if (a.positional.size() != 2) return "expected two files, got " + std::to_string(a.positional.size());
  // Compared after the loop, so that --end may come before --start on the command line. Equal
  // values are refused too: "--start 2 --end 2" would leave an empty range.
  if (a.endGiven && a.render.end <= a.render.start) {
    char range[96];
    std::snprintf(range, sizeof range, "--end %g is not after --start %g", static_cast<double>(a.render.end),
                  static_cast<double>(a.render.start));
    return range;
  }
  // Through a link or another spelling too: the input would be lost.
  if (voicetrack::SameFile(a.positional[0], a.positional[1]))
    return a.positional[1] + " is the input file itself; give the output another name";
  return {};
}

// Points the engine at its model data: --data, else the environment, else the build's folder.
std::string UseDataFolder(const std::string& requested) {
  std::string folder = requested;
  if (folder.empty()) {
    const char* set = std::getenv("MELKORA_DATA_DIR");
    // A folder already set in the environment is left as it is and is not probed here. An empty
    // variable counts as unset.
    if (set != nullptr && *set != 0) return {};
#ifdef VOICE_TRACK_DEFAULT_DATA
    folder = VOICE_TRACK_DEFAULT_DATA;
#endif
  }
  // Reached with nothing to set when no folder was requested, the environment has none and the
  // build defines no default.
  if (folder.empty()) return {};
  // Opening one known file tests the folder. Only a folder given with --data is refused when the
  // file is missing; the build's default is passed on all the same.
  if (std::FILE* probe = std::fopen((folder + "/qelvd1.dat").c_str(), "rb")) {
    std::fclose(probe);
  } else if (!requested.empty()) {
    return requested + ": no model data there (qelvd1.dat is missing)";
  }
  // The last argument allows overwriting, so --data wins over a value from the environment. setenv
  // copies the text, so the local string may go out of scope.
  setenv("MELKORA_DATA_DIR", folder.c_str(), 1);
  return {};
}

int Analyze(const Arguments& a) {
  const std::string& in = a.positional[0];
  const std::string& out = a.positional[1];
  std::string error;
  int64_t clipped = 0;
  std::unique_ptr<SoundChunk> sound = voicetrack::OpenInputSoundFile(in, out, error, &clipped);
  if (!sound) return Fail(error);
  if (clipped > 0) {
    // A warning only: the analysis goes on with the limited samples, and the exit status does not
    // change.
    std::fprintf(stderr, "voice-track: %s: %lld samples beyond full scale limited to it\n", in.c_str(),
                 static_cast<long long>(clipped));
  }
  if (!a.quiet) std::fprintf(stderr, "analysing %s: ", in.c_str());
  voicetrack::AnalysisSummary made;
  const bool saved = voicetrack::AnalyzeSoundToFile(*sound, out, !a.quiet, error, &made);
  // Ends the line of progress marks before the result is looked at, so that a failure message
  // starts on a line of its own.
  if (!a.quiet) std::fprintf(stderr, "\n");
  if (!saved) return Fail(error);
  // The summary goes to standard output, apart from the progress and the messages on standard
  // error, and --quiet does not remove it.
  std::printf("%s: %d frames (%d voiced) over %.6f s, one every %.6f s\n", out.c_str(), made.frames, made.voiced,
              made.duration, made.framePeriod);
  return 0;
}

int Render(const Arguments& a) {
  const std::string& in = a.positional[0];
  const std::string& out = a.positional[1];
  std::string error;
  // Declared outside the block below, so that the document lives as long as the raw track pointer
  // LoadTrack returns for it.
  SmsDocument document;
  TrackChunk* track = nullptr;
  {
    // The document reader's own complaint would precede the one message below.
    const crt::QuietStandardError quiet;
    track = voicetrack::LoadTrack(in, document, error);
  }
  // Reported only after the block above has ended, when standard error is no longer silenced;
  // inside it the message would be lost.
  if (track == nullptr) return Fail(error);
  // ParseOptions cannot make this check, as the track's length is known only now. Running it
  // before RenderTrack means that a bad start leaves the output untouched.
  if (a.startGiven && static_cast<double>(a.render.start) >= track->endTime) {
    char range[128];
    std::snprintf(range, sizeof range, "--start %g is at or beyond the end of the track (%.3f s)",
                  static_cast<double>(a.render.start), track->endTime);
    return Usage(range);
  }
  if (!a.quiet) std::fprintf(stderr, "rendering %s: ", in.c_str());
  voicetrack::RenderResult result;
  const bool made = voicetrack::RenderTrack(*track, a.render, out, error, !a.quiet, &result);
  if (!a.quiet) std::fprintf(stderr, "\n");
  if (!made) return Fail(error);
  // Never silently: how much of the output the 16-bit limit changed.
  if (result.clipped > 0) {
    // The share is worked out only when something was clipped, so there is at least one sample to
    // divide by. 441 clipped of 44100 print as 1.000 %.
    std::fprintf(stderr, "voice-track: %s: %lld of %lld samples clipped (%.3f %%); lower the level with --gain\n",
                 out.c_str(), static_cast<long long>(result.clipped), static_cast<long long>(result.samples),
                 100.0 * static_cast<double>(result.clipped) / static_cast<double>(result.samples));
  }
  std::printf("%s: %lld samples at %d Hz\n", out.c_str(), static_cast<long long>(result.samples),
              voicetrack::kSampleRate);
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
  // Checked before the options are read, because everything below tests for one command and takes
  // the other for granted.
  if (command != "analyze" && command != "render") return Usage("unknown command " + command);
  // The sound-file library's own reports would repeat what the messages here say.
  AudioFileSetErrorHandler(nullptr);
  // Past a file-size limit a write fails (and is reported) instead of ending the tool.
  std::signal(SIGXFSZ, SIG_IGN);
  Arguments a;
  const std::string problem = ParseOptions(argc, argv, command == "render", a);
  if (!problem.empty()) return Usage(problem);
  // Must come before Analyze and Render, since the folder reaches the engine through the
  // environment.
  const std::string data = UseDataFolder(a.data);
  if (!data.empty()) return Fail(data);
  return command == "analyze" ? Analyze(a) : Render(a);
}
