// video-host: drives a video deliverable the way the video host does.
//   video-host list FILE.fex
//   video-host render FILE.fex OUT_PREFIX [options]
// `list` shows each registered effect and its parameters. `render` renders frames of the
// generated test clip (or of a PNG) through the file's first effect and writes them as
// OUT_PREFIX_0000.png, OUT_PREFIX_0001.png, ... (with --raw: OUT_PREFIX_0000.raw, ..., each the
// output's picture rows top-down, 4 bytes B, G, R, A per pixel, padding left out).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <string>

#include "hosts/video/EffectSession.h"
#include "hosts/video/Png.h"
#include "hosts/video/TestClip.h"
#include "hosts/video/VideoPlugin.h"

namespace {

using videohost::EffectSession;
using videohost::VideoPlugin;

constexpr const char* kUsage =
    "usage: video-host list FILE.fex\n"
    "       video-host render FILE.fex OUT_PREFIX [--frames N] [--first K] [--clip-frames N]\n"
    "              [--fps NUM/DEN] [--size WxH] [--input IN.png] [--set ID=VALUE]...\n"
    "              [--bottom-up] [--padding BYTES] [--interlaced] [--output-size WxH] [--raw]\n";

const char* TypeName(video::ParameterType type) {
  switch (type) {
    case video::kNumberParameter: return "number";
    case video::kIntegerParameter: return "integer";
    case video::kBoolParameter: return "bool";
    case video::kChoiceParameter: return "choice";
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
      std::printf("  %d \"%s\" %s default %g", info.id, info.name.c_str(), TypeName(info.type), info.defaultValue);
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
    } else if (arg == "--padding") {
      options.layout.rowPadding = std::atoi(value);
    } else if (arg == "--input") {
      options.input = value;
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
         options.layout.rowPadding >= 0;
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
  if (registration.effects.empty()) {
    std::fprintf(stderr, "%s registers no effect\n", plugin.Path().c_str());
    return 1;
  }
  EffectSession session(plugin, registration.effects.front().classId);
  session.DefineParameters();
  for (const auto& [id, value] : options.values) {
    if (!session.SetParameter(id, value)) std::fprintf(stderr, "no parameter %d; ignored\n", id);
  }
  std::unique_ptr<videohost::HostFrame> still;
  if (!options.input.empty()) {
    std::string error;
    still = videohost::ReadPng(options.input, options.layout, error);
    if (!still) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  // Effects that take the whole clip (the strobe family) or neighbouring frames
  // (DeFlicker) get the same clip through their source interfaces.
  videohost::HostClip clip{static_cast<int32_t>(options.timing.clipFrames), [&](int32_t index) {
                             return still ? still->CopyAs(options.layout)
                                          : videohost::MakeTestClipFrame(options.layout, index, options.interlaced);
                           }};
  session.AttachSource(clip, options.layout, true);
  int32_t framesBefore = 0, framesAfter = 0;
  session.AttachNeighbours(clip, &framesBefore, &framesAfter);
  videohost::RenderRequest request;
  request.timing = options.timing;
  request.outputLayout = options.layout;
  request.outputWidth = options.outputWidth;
  request.outputHeight = options.outputHeight;
  for (int64_t i = 0; i < options.frames; ++i) {
    const int64_t frame = options.first + i;
    request.timing.frame = frame;
    std::unique_ptr<videohost::HostFrame> clip;
    if (!still) clip = videohost::MakeTestClipFrame(options.layout, frame, options.interlaced);
    videohost::RenderResult result = session.Render(still ? still.get() : clip.get(), request);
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
  const auto& effect = registration.effects.front();
  std::printf("%s (%s): %lld frames of %dx%d rendered -> %s_NNNN.%s\n", effect.name.c_str(), effect.category.c_str(),
              static_cast<long long>(options.frames), options.layout.width, options.layout.height, prefix.c_str(),
              options.raw ? "raw" : "png");
  return 0;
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
    if (command == "render" && argc >= 4 && ParseRenderOptions(argc, argv, 4, options))
      return Render(*plugin, argv[3], options);
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "video-host: %s\n", e.what());
    return 1;
  }
}
