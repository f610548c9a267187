// Milliseconds per frame of every built video deliverable beside the frei0r filter (Debian's
// frei0r-plugins) a user would pick for the same job, in one run on one thread, on the same
// natural-looking frames (bench/NaturalClip.h) at 720x480, 1920x1080 and 3840x2160.
//
// Each row renders, after one untimed frame, a steady forward run of the clip through the video test host (Begin,
// Render, End; output frames recycled as a host's pool would, the clip's frames lent to the
// effects that fetch them), then runs the peer (also after one untimed frame) on the same
// frames for as many frames.
// Counters: ours_ms and peer_ms per frame, ratio = ours / peer, and at 3840x2160
// px_vs_1080 = our time per pixel there / our time per pixel at 1920x1080.
// scripts/video-bench-table.py runs this and prints the table.
//
// Rows of deliverables the build's manifest lacks are skipped; a deliverable without a
// peer here still gets its own time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Frei0rPeer.h"
#include "bench/NaturalClip.h"
#include "hosts/video/EffectSession.h"
#include "hosts/video/HostSources.h"
#include "hosts/video/VideoPlugin.h"

#if defined(SUITE_LUMAREL_STANDIN) && __has_include("platform/win32/Registry.h")
#include <filesystem>

#include "platform/win32/Registry.h"
#define SUITE_BENCH_LUMAREL 1
#endif

namespace {

struct Deliverable {
  std::string name;
  std::string path;
};

std::vector<Deliverable> VideoDeliverables() {
  std::vector<Deliverable> found;
  std::ifstream manifest(SUITE_MANIFEST);
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream row(line);
    Deliverable d;
    std::string kind;
    if (std::getline(row, d.name, '\t') && std::getline(row, kind, '\t') && std::getline(row, d.path) &&
        kind == "video")
      found.push_back(d);
  }
  return found;
}

constexpr int32_t kClipPictures = 8;   // pictures of the natural clip, repeated along the timeline
constexpr int32_t kTimelineFrames = 60;

// One natural clip per size, made once.
const videobench::NaturalClip& ClipOf(int32_t width, int32_t height) {
  static std::map<std::pair<int32_t, int32_t>, std::unique_ptr<videobench::NaturalClip>> clips;
  auto& clip = clips[{width, height}];
  if (!clip) clip = std::make_unique<videobench::NaturalClip>(width, height, kClipPictures);
  return *clip;
}

// Our milliseconds per frame at 1920x1080, per deliverable, for the 3840x2160 rows.
std::map<std::string, double>& MsAt1080() {
  static std::map<std::string, double> ms;
  return ms;
}

using Clock = std::chrono::steady_clock;

void RenderBeside(benchmark::State& state, const videohost::VideoPlugin* plugin, std::string name, int32_t width,
                  int32_t height) {
  const videohost::RegistrationResult registration = plugin->Register();
  if (registration.effects.empty()) {
    state.SkipWithError("no effect registered");
    return;
  }
  const videobench::NaturalClip& pictures = ClipOf(width, height);
  videohost::EffectSession session(*plugin, registration.effects.front().classId);
  session.DefineParameters();
  const videohost::FrameLayout layout{width, height, 0, false, 32};
  const videohost::HostClip clip{kTimelineFrames, {}, [&](int32_t index) { return pictures.Frame(index); }};
  session.AttachSource(clip, layout, true);
  int32_t before = 0, after = 0;
  session.AttachNeighbours(clip, &before, &after);
  videohost::RenderRequest request;
  request.timing.clipFrames = kTimelineFrames;
  request.outputLayout = layout;
  int32_t frame = 0;
  auto renderNext = [&]() {
    request.timing.frame = frame;
    videohost::RenderResult result = session.Render(pictures.Frame(frame), request);
    benchmark::DoNotOptimize(result.output.get());
    session.Recycle(std::move(result.output));
    session.ClearLog();
    frame = (frame + 1) % kTimelineFrames;
    return result.begin == video::kOk && result.render == video::kOk;
  };
  // One frame first, untimed, so that neither side pays for first touches of its buffers.
  if (!renderNext()) {
    state.SkipWithError("render failed");
    return;
  }
  int64_t rendered = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!renderNext()) {
      state.SkipWithError("render failed");
      return;
    }
    ++rendered;
  }
  const double ours = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(rendered);
  state.counters["ours_ms"] = ours;
  if (width == 1920) MsAt1080()[name] = ours;
  if (width == 3840 && MsAt1080().count(name) != 0)
    state.counters["px_vs_1080"] = ours / (4.0 * MsAt1080()[name]);
  videobench::ReportPeer(state, name, ours, width, height, rendered,
                         [&pictures](int64_t f) { return pictures.Pixels(f); });
}

void CopyFrame(benchmark::State& state, int32_t width, int32_t height) {
  std::vector<uint32_t> input(size_t(width) * height, 0x80808080u), output(input.size());
  for (auto _ : state) {
    std::memcpy(output.data(), input.data(), input.size() * 4);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
}

// The Lumarel adapter finds its support library through the settings store; the row runs
// with the stand-in library, which inverts.
void ConfigureLumarel() {
#ifdef SUITE_BENCH_LUMAREL
  const std::string store = (std::filesystem::temp_directory_path() / "video_bench_lumarel.ini").string();
  if (platform::WriteSettingsStore(store, platform::RegistryHive::LocalMachine,
                                   "SOFTWARE\\Vextra\\Lumarel\\PlugIn\\1.0", "dsdll", SUITE_LUMAREL_STANDIN))
    platform::UseSettingsStore(store);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ConfigureLumarel();
  struct Size {
    int32_t width, height, frames;
  };
  // Frames per row: enough for a steady figure, few enough that the whole run stays short.
  const Size sizes[] = {{720, 480, 40}, {1920, 1080, 16}, {3840, 2160, 6}};
  for (const Size& s : sizes) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    benchmark::RegisterBenchmark(("memcpy/" + size).c_str(), CopyFrame, s.width, s.height)
        ->Unit(benchmark::kMillisecond);
  }
  std::vector<std::unique_ptr<videohost::VideoPlugin>> plugins;
  for (const Deliverable& d : VideoDeliverables()) {
    std::string error;
    auto plugin = videohost::VideoPlugin::Load(d.path, error);
    if (!plugin) {
      std::fprintf(stderr, "%s\n", error.c_str());
      continue;
    }
    for (const Size& s : sizes) {
      const std::string name = d.name + "/" + std::to_string(s.width) + "x" + std::to_string(s.height);
      benchmark::RegisterBenchmark(name.c_str(), RenderBeside, plugin.get(), d.name, s.width, s.height)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(s.frames);
    }
    plugins.push_back(std::move(plugin));
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
