// Milliseconds per frame of every built video deliverable, driven through the video test
// host (Begin, Render, End) at 720x480 and 1920x1080. "clip" averages the first 60 frames
// of a 60-frame clip with the default parameters; "strike" repeats one frame in which the
// effect draws everything it can (frame 10). Output frames are recycled, as a host's
// buffer pool would, so the figures are the effect's own cost.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/video/EffectSession.h"
#include "hosts/video/TestClip.h"
#include "hosts/video/VideoPlugin.h"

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

constexpr int64_t kClipFrames = 60;
constexpr int64_t kStrikeFrame = 10;

void RenderFrames(benchmark::State& state, const videohost::VideoPlugin* plugin, int32_t width, int32_t height,
                  bool strike) {
  const videohost::RegistrationResult registration = plugin->Register();
  if (registration.effects.empty()) {
    state.SkipWithError("no effect registered");
    return;
  }
  videohost::EffectSession session(*plugin, registration.effects.front().classId);
  session.DefineParameters();
  videohost::FrameLayout layout{width, height, 0, false, 32};
  std::vector<std::unique_ptr<videohost::HostFrame>> clip;
  for (int64_t f = 0; f < (strike ? 1 : kClipFrames); ++f) clip.push_back(videohost::MakeTestClipFrame(layout, f, false));
  videohost::RenderRequest request;
  request.timing.clipFrames = kClipFrames;
  request.outputLayout = layout;
  int64_t frame = 0;
  for (auto _ : state) {
    request.timing.frame = strike ? kStrikeFrame : frame;
    videohost::RenderResult result = session.Render(clip[strike ? 0 : frame].get(), request);
    benchmark::DoNotOptimize(result.output.get());
    if (result.begin != video::kOk || result.render != video::kOk) {
      state.SkipWithError("render failed");
      break;
    }
    session.Recycle(std::move(result.output));
    frame = (frame + 1) % kClipFrames;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<videohost::VideoPlugin>> plugins;
  const std::pair<int32_t, int32_t> sizes[] = {{720, 480}, {1920, 1080}};
  for (const Deliverable& d : VideoDeliverables()) {
    std::string error;
    auto plugin = videohost::VideoPlugin::Load(d.path, error);
    if (!plugin) {
      std::fprintf(stderr, "%s\n", error.c_str());
      continue;
    }
    for (const auto& [w, h] : sizes) {
      for (bool strike : {false, true}) {
        const std::string name =
            d.name + "/" + std::to_string(w) + "x" + std::to_string(h) + (strike ? "/strike" : "/clip");
        benchmark::RegisterBenchmark(name.c_str(), RenderFrames, plugin.get(), w, h, strike)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(strike ? 30 : kClipFrames * 2);
      }
    }
    plugins.push_back(std::move(plugin));
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
