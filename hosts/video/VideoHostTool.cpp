// video-host: drives a video deliverable the way the video host does.
//   video-host list FILE.fex
//   video-host render FILE.fex OUT_PREFIX [options]
//   video-host settings FILE.fex OUT_PREFIX [options]
// `list` shows each registered effect and its parameters. `render` renders frames of the
// generated test clip (or of a PNG) through the file's first effect (or the one --effect
// names) and writes them as OUT_PREFIX_0000.png, OUT_PREFIX_0001.png, ... (with --raw:
// OUT_PREFIX_0000.raw, ..., each the output's picture rows top-down, 4 bytes B, G, R, A per
// pixel, padding left out). `--bits 24` makes every frame 24-bit (3 bytes B, G, R per pixel;
// the clip's alpha is dropped, and a PNG is written without it). An effect that
// registers two inputs gets a second one: --input2's PNG, else the test clip half a
// second (15 frames) ahead. `--interlaced` makes the clip's frames interlaced (field
// order 0), and --field-mode sets what the timing reports for them.
//
// The Lumarel adapter (vextralumarel) finds its support library through the registry
// value "dsdll": --dsdll PATH writes a settings store naming PATH (made absolute) to OUT_PREFIX.settings.ini
// and has the deliverable read it (without --dsdll, $SUITE_SETTINGS_FILE or the user's
// store applies). `settings` opens the effect's settings dialog once, with a scripted
// dialog of the Lumarel stand-in library (hosts/lumarel): it asks for the preview's size
// and pixels, then, on the first command, changes the settings to --change's bytes (hex)
// when given and closes with OK (or Cancel with --cancel). It prints the preview size and
// the "Custom" bytes afterwards, and writes them to OUT_PREFIX_custom.bin.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hosts/lumarel/LumarelStandInControl.h"
#include "hosts/video/EffectSession.h"
#include "hosts/video/Png.h"
#include "hosts/video/TestClip.h"
#include "hosts/video/VideoPlugin.h"
#include "platform/win32/Environment.h"
#include "platform/win32/Registry.h"

namespace {

using videohost::EffectSession;
using videohost::VideoPlugin;

constexpr const char* kUsage =
    "usage: video-host list FILE.fex\n"
    "       video-host render FILE.fex OUT_PREFIX [--frames N] [--first K] [--clip-frames N]\n"
    "              [--fps NUM/DEN] [--size WxH] [--input IN.png] [--input2 IN.png] [--set ID=VALUE]...\n"
    "              [--bottom-up] [--padding BYTES] [--interlaced] [--field-mode N] [--output-size WxH]\n"
    "              [--effect N] [--dsdll LIBRARY] [--raw] [--bits 24|32]\n"
    "       video-host settings FILE.fex OUT_PREFIX [--effect N] [--dsdll LIBRARY] [--size WxH]\n"
    "              [--clip-frames N] [--fps NUM/DEN] [--bottom-up] [--change HEX] [--cancel]\n";

// Where the Lumarel adapter's registry value lives.
constexpr const char* kLumarelKey = "SOFTWARE\\Vextra\\Lumarel\\PlugIn\\1.0";
constexpr const char* kLumarelValue = "dsdll";
// The second input of a two-input effect: the test clip this many frames ahead.
constexpr int64_t kSecondInputLead = 15;

const char* TypeName(video::ParameterType type) {
  switch (type) {
    case video::kNumberParameter: return "number";
    case video::kIntegerParameter: return "integer";
    case video::kBoolParameter: return "bool";
    case video::kChoiceParameter: return "choice";
    case video::kDataParameter: return "data";
  }
  return "?";
}

int List(const VideoPlugin& plugin) {
  const videohost::RegistrationResult registration = plugin.Register();
  std::printf("%s: registration status %d, %zu effect(s)\n", plugin.Path().c_str(), registration.status,
              registration.effects.size());
  for (const videohost::EffectRecord& effect : registration.effects) {
    std::printf("effect \"%s\" category \"%s\" class %s version \"%s\"", effect.name.c_str(),
                effect.category.c_str(), video::ToString(effect.classId).c_str(), effect.version.c_str());
    if (effect.hasKind) std::printf(" kind %d,%d,%d", effect.kind[0], effect.kind[1], effect.kind[2]);
    std::printf("\n");
    EffectSession session(plugin, effect.classId);
    const video::Status status = session.DefineParameters();
    std::printf("  parameters (status %d):\n", status);
    for (const videohost::HostParameter* p : session.Parameters().Declared()) {
      const videohost::ParameterInfo& info = p->Info();
      if (info.type == video::kDataParameter)
        std::printf("  %d \"%s\" data default %zu bytes", info.id, info.name.c_str(), info.defaultData.size());
      else
        std::printf("  %d \"%s\" %s default %g", info.id, info.name.c_str(), TypeName(info.type),
                    info.defaultValue);
      if (info.hasRange) std::printf(" range %g..%g step %g", info.min, info.max, info.step);
      if (info.type == video::kChoiceParameter) std::printf(" items %d", info.itemCount);
      std::printf("\n");
    }
  }
  return registration.status == video::kOk ? 0 : 1;
}

struct RenderOptions {
  int64_t frames = 1;
  int64_t first = 0;
  videohost::ClipTiming timing;
  videohost::FrameLayout layout{720, 480, 0, false, 32};
  std::string input;
  std::map<int32_t, double> values;
  bool interlaced = false;
  int32_t outputWidth = 0;  // 0: the input's size
  int32_t outputHeight = 0;
  std::string input2;
  int32_t fieldMode = 0;
  size_t effect = 0;
  std::string dsdll;
  std::string change;  // settings: the stand-in dialog's new settings, hex
  bool cancel = false;
  bool raw = false;  // raw picture bytes instead of PNG
};

bool ParseRenderOptions(int argc, char** argv, int start, RenderOptions& options) {
  for (int i = start; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* value = nullptr;
    if (arg == "--bottom-up") {
      options.layout.bottomUp = true;
    } else if (arg == "--interlaced") {
      options.interlaced = true;
    } else if (arg == "--cancel") {
      options.cancel = true;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if ((value = next()) == nullptr) {
      return false;
    } else if (arg == "--frames") {
      options.frames = std::atoll(value);
    } else if (arg == "--first") {
      options.first = std::atoll(value);
    } else if (arg == "--clip-frames") {
      options.timing.clipFrames = std::atoll(value);
    } else if (arg == "--bits") {
      options.layout.bitsPerPixel = std::atoi(value);
    } else if (arg == "--padding") {
      options.layout.rowPadding = std::atoi(value);
    } else if (arg == "--input") {
      options.input = value;
    } else if (arg == "--input2") {
      options.input2 = value;
    } else if (arg == "--field-mode") {
      options.fieldMode = std::atoi(value);
    } else if (arg == "--effect") {
      options.effect = static_cast<size_t>(std::atoll(value));
    } else if (arg == "--dsdll") {
      options.dsdll = value;
    } else if (arg == "--change") {
      options.change = value;
    } else if (arg == "--fps") {
      long long num = 0, den = 0;
      if (std::sscanf(value, "%lld/%lld", &num, &den) != 2 || num <= 0 || den <= 0) return false;
      options.timing.fpsNumerator = num;
      options.timing.fpsDenominator = den;
    } else if (arg == "--size") {
      if (std::sscanf(value, "%dx%d", &options.layout.width, &options.layout.height) != 2) return false;
    } else if (arg == "--output-size") {
      if (std::sscanf(value, "%dx%d", &options.outputWidth, &options.outputHeight) != 2 ||
          options.outputWidth <= 0 || options.outputHeight <= 0)
        return false;
    } else if (arg == "--set") {
      int id = 0;
      double v = 0.0;
      if (std::sscanf(value, "%d=%lf", &id, &v) != 2) return false;
      options.values[id] = v;
    } else {
      return false;
    }
  }
  return options.frames >= 0 && options.layout.width > 0 && options.layout.height > 0 &&
         options.layout.rowPadding >= 0 && (options.layout.bitsPerPixel == 24 || options.layout.bitsPerPixel == 32);
}

// The registered effect the options name; null (with a message) when there is none.
const videohost::EffectRecord* ChosenEffect(const VideoPlugin& plugin,
                                            const videohost::RegistrationResult& registration,
                                            const RenderOptions& options) {
  if (options.effect < registration.effects.size()) return &registration.effects[options.effect];
  std::fprintf(stderr, "%s registers %zu effect(s); no effect %zu\n", plugin.Path().c_str(),
               registration.effects.size(), options.effect);
  return nullptr;
}

// A frame of the generated clip at the options' depth; interlaced frames say so.
std::unique_ptr<videohost::HostFrame> ClipFrame(const RenderOptions& options, int64_t index) {
  auto frame = videohost::MakeTestClipFrame(options.layout, index, options.interlaced);
  if (frame->Layout().bitsPerPixel != options.layout.bitsPerPixel) frame = frame->CopyAs(options.layout);
  if (options.interlaced) frame->SetInterlaced(1, 0);
  return frame;
}

std::unique_ptr<videohost::HostFrame> ReadStill(const std::string& path, const RenderOptions& options) {
  if (path.empty()) return nullptr;
  std::string error;
  auto still = videohost::ReadPng(path, options.layout, error);
  if (!still) throw std::runtime_error(error);
  if (still->Layout().bitsPerPixel != options.layout.bitsPerPixel) still = still->CopyAs(options.layout);
  if (options.interlaced) still->SetInterlaced(1, 0);
  return still;
}

// The picture's rows top-down, without the padding, so that two renders compare byte for byte
// whatever their storage order.
bool WriteRaw(const std::string& path, const videohost::HostFrame& frame, std::string& error) {
  if (!frame.PaddingIntact()) {
    error = path + ": the effect wrote into the rows' padding";
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  const std::streamsize rowBytes = static_cast<std::streamsize>(frame.Width()) * (frame.Layout().bitsPerPixel / 8);
  for (int32_t y = 0; y < frame.Height() && out; ++y)
    out.write(reinterpret_cast<const char*>(frame.PictureRow(y)), rowBytes);
  if (!out) error = "cannot write " + path;
  return static_cast<bool>(out);
}

int Render(const VideoPlugin& plugin, const std::string& prefix, const RenderOptions& options) {
  const videohost::RegistrationResult registration = plugin.Register();
  const videohost::EffectRecord* effect = ChosenEffect(plugin, registration, options);
  if (effect == nullptr) return 1;
  EffectSession session(plugin, effect->classId);
  session.DefineParameters();
  for (const auto& [id, value] : options.values) {
    if (!session.SetParameter(id, value)) std::fprintf(stderr, "no parameter %d; ignored\n", id);
  }
  const std::unique_ptr<videohost::HostFrame> still = ReadStill(options.input, options);
  const std::unique_ptr<videohost::HostFrame> still2 = ReadStill(options.input2, options);
  // Effects that take the whole clip (the strobe family) or neighbouring frames
  // (DeFlicker) get the same clip through their source interfaces.
  videohost::HostClip clip{static_cast<int32_t>(options.timing.clipFrames), [&](int32_t index) {
                             return still ? still->CopyAs(options.layout) : ClipFrame(options, index);
                           }};
  session.AttachSource(clip, options.layout, true);
  int32_t framesBefore = 0, framesAfter = 0;
  session.AttachNeighbours(clip, &framesBefore, &framesAfter);
  videohost::RenderRequest request;
  request.timing = options.timing;
  request.outputLayout = options.layout;
  request.outputWidth = options.outputWidth;
  request.outputHeight = options.outputHeight;
  request.fieldMode = options.fieldMode;
  const bool twoInputs = effect->pairFirst == 2;
  for (int64_t i = 0; i < options.frames; ++i) {
    const int64_t frame = options.first + i;
    request.timing.frame = frame;
    std::unique_ptr<videohost::HostFrame> current, second;
    if (!still) current = ClipFrame(options, frame);
    if (twoInputs && !still2) second = ClipFrame(options, frame + kSecondInputLead);
    request.secondInput = !twoInputs ? nullptr : still2 ? still2.get() : second.get();
    videohost::RenderResult result = session.Render(still ? still.get() : current.get(), request);
    if (result.begin != video::kOk || result.render != video::kOk || !result.output) {
      std::fprintf(stderr, "frame %lld: Begin %d, Render %d, End %d\n", static_cast<long long>(frame),
                   result.begin, result.render, result.end);
      return 1;
    }
    char name[32];
    std::snprintf(name, sizeof name, options.raw ? "_%04lld.raw" : "_%04lld.png", static_cast<long long>(frame));
    std::string error;
    if (options.raw ? !WriteRaw(prefix + name, *result.output, error)
                    : !videohost::WritePng(prefix + name, *result.output, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  std::printf("%s (%s): %lld frames of %dx%d rendered -> %s_NNNN.%s\n", effect->name.c_str(),
              effect->category.c_str(), static_cast<long long>(options.frames), options.layout.width,
              options.layout.height, prefix.c_str(), options.raw ? "raw" : "png");
  return 0;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1) return false;
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

int Settings(const VideoPlugin& plugin, const std::string& prefix, const RenderOptions& options) {
  namespace standin = lumarelstandin;
  using video::lumarel::kRequestSize;
  using video::lumarel::kRequestTime;
  std::vector<uint8_t> change;
  if (!ParseHex(options.change, change)) {
    std::fprintf(stderr, "--change takes bytes in hex\n");
    return 2;
  }
  const videohost::RegistrationResult registration = plugin.Register();
  const videohost::EffectRecord* effect = ChosenEffect(plugin, registration, options);
  if (effect == nullptr) return 1;

  // The stand-in's dialog: the preview's size at the clip's start, then its pixels; on the
  // first command the user's change and OK or Cancel.
  const videohost::FrameLayout& layout = options.layout;
  standin::DialogScript script;
  std::vector<standin::DialogAction> opening = {
      standin::Request(3, kRequestSize | kRequestTime, 0, 0, 0, 0.0)};
  std::vector<standin::DialogAction> closing;
  if (!options.change.empty()) closing.push_back(standin::ChangeSettings(change));
  closing.push_back(standin::Notify(options.cancel ? 2 : 1));
  script.turns = {opening, closing};
  standin::SetDialogScript(script);
  platform::SetProcessVariable("SUITE_DIALOG_COMMANDS", "1,0");

  EffectSession session(plugin, effect->classId);
  session.DefineParameters();
  videohost::SettingsRequest request;
  request.timing = options.timing;
  const int32_t inputs = effect->pairFirst == 2 ? 2 : 1;
  for (int32_t input = 0; input < inputs; ++input) {
    request.clips.push_back({static_cast<int32_t>(options.timing.clipFrames), [&options, input](int32_t index) {
                               return ClipFrame(options, index + input * kSecondInputLead);
                             }});
  }
  const videohost::SettingsResult result = session.ShowSettings(request);
  if (!result.answered) {
    std::fprintf(stderr, "the effect has no settings dialog\n");
    return 1;
  }
  const std::vector<standin::RequestOutcome> outcomes = standin::RequestOutcomes();
  std::vector<uint8_t> custom;
  if (const videohost::HostParameter* parameter = session.Parameters().Find(0))
    custom = parameter->Info().data;
  std::ofstream(prefix + "_custom.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(custom.data()), static_cast<std::streamsize>(custom.size()));
  std::printf("settings of \"%s\" %s: dialog %s", effect->name.c_str(), video::ToString(effect->classId).c_str(),
              result.shown ? "shown" : "not shown");
  if (!outcomes.empty())
    std::printf(", preview %dx%d of %dx%d", outcomes.front().request.width, outcomes.front().request.height,
                layout.width, layout.height);
  std::printf(", Custom %zu bytes %s\n", custom.size(), Hex(custom).c_str());
  return result.shown ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    std::string error;
    const std::string command = argv[1];
    std::unique_ptr<VideoPlugin> plugin = VideoPlugin::Load(argv[2], error);
    if (!plugin) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    if (command == "list" && argc == 3) return List(*plugin);
    RenderOptions options;
    if ((command == "render" || command == "settings") && argc >= 4 &&
        ParseRenderOptions(argc, argv, 4, options)) {
      // The Lumarel adapter reads its support library's path when an effect is created.
      if (!options.dsdll.empty()) {
        const std::string store = std::string(argv[3]) + ".settings.ini";
        // The adapter loads its library by an absolute path only.
        const std::string library = std::filesystem::absolute(options.dsdll).string();
        if (!platform::WriteSettingsStore(store, platform::RegistryHive::LocalMachine, kLumarelKey, kLumarelValue,
                                          library)) {
          std::fprintf(stderr, "cannot write %s\n", store.c_str());
          return 1;
        }
        platform::UseSettingsStore(store);
      }
      return command == "render" ? Render(*plugin, argv[3], options) : Settings(*plugin, argv[3], options);
    }
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "video-host: %s\n", e.what());
    return 1;
  }
}
