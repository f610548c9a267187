// Milliseconds per frame of every built TQV deliverable, driven through the video test
// host (Begin, Render, End) at 720x480, 1920x1080 and 3840x2160. "clip" averages the first
// 60 frames of a 60-frame clip with the default parameters; "strike" repeats one frame in
// which the effect draws everything it can (frame 10). Output frames are recycled, as a
// host's buffer pool would, so the figures are the effect's own cost.
//
// In the same run, on the same frame sizes: frei0r's glow and squareblur (an outside
// implementation of similar filters) and a memcpy of the frame, the floor any effect that
// writes a whole frame pays.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Frei0rPeer.h"
#include "hosts/video/EffectSession.h"
#include "hosts/video/TestClip.h"
#include "hosts/video/VideoPlugin.h"

namespace {

struct Deliverable {
  std::string name;
  std::string path;
};

// The TQV family's deliverables; the Brellin and strobe ones, which take the host's clip,
// have their own benchmark (VideoFamiliesBench.cpp).
std::vector<Deliverable> VideoDeliverables() {
  std::vector<Deliverable> found;
  std::ifstream manifest(SUITE_MANIFEST);
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream row(line);
    Deliverable d;
    std::string kind;
    if (std::getline(row, d.name, '\t') && std::getline(row, kind, '\t') && std::getline(row, d.path) &&
        kind == "video" && d.name.rfind("TQV", 0) == 0)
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

// A peer with its first parameter set (a negative value keeps the filter's default).
void RunPeer(benchmark::State& state, std::string name, double firstParameter, int32_t width, int32_t height) {
  videobench::Frei0rPeer peer(name, width, height);
  if (!peer.Ok()) {
    state.SkipWithError(peer.Error().c_str());
    return;
  }
  if (firstParameter >= 0.0) peer.SetNumber(0, firstParameter);
  const videohost::FrameLayout layout{width, height, 0, false, 32};
  std::unique_ptr<videohost::HostFrame> input = videohost::MakeTestClipFrame(layout, 0, false);
  std::vector<uint32_t> output(size_t(width) * height);
  const auto* in = reinterpret_cast<const uint32_t*>(input->PictureRow(0));
  double time = 0.0;
  for (auto _ : state) {
    peer.Update(time, in, output.data());
    benchmark::DoNotOptimize(output.data());
    time += 1.0 / 30.0;
  }
}

void CopyFrame(benchmark::State& state, int32_t width, int32_t height) {
  std::vector<uint32_t> input(size_t(width) * height, 0x80808080u), output(input.size());
  for (auto _ : state) {
    std::memcpy(output.data(), input.data(), input.size() * 4);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<videohost::VideoPlugin>> plugins;
  const std::pair<int32_t, int32_t> sizes[] = {{720, 480}, {1920, 1080}, {3840, 2160}};
  for (const auto& [w, h] : sizes) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("memcpy/" + size).c_str(), CopyFrame, w, h)->Unit(benchmark::kMillisecond);
    // glow with its default; squareblur's default kernel of 0 only copies, so it runs
    // with a kernel of a tenth of the frame, about BlurEdges' reach.
    const std::pair<const char*, double> peers[] = {{"glow", -1.0}, {"squareblur", 0.1}};
    for (const auto& [peer, parameter] : peers)
      benchmark::RegisterBenchmark((std::string("frei0r.") + peer + "/" + size).c_str(), RunPeer, peer, parameter, w,
                                   h)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    // The nearest outside filters of the distortion, mask, threshold and gradient
    // effects, at their defaults: sobel (EdgeDetector), medians (Median), threshold0r
    // (Extreme Black and White), contrast0r (Extreme Contrast), vignette (Spotlight),
    // letterb0xed (16x9), distort0r (Funhouse), colorize (Sunset, Moonlight).
    for (const char* peer :
         {"sobel", "medians", "threshold0r", "contrast0r", "vignette", "letterb0xed", "distort0r", "colorize"})
      benchmark::RegisterBenchmark((std::string("frei0r.") + peer + "/" + size).c_str(), RunPeer, peer, -1.0, w, h)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
  }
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
            ->Iterations(strike ? 20 : kClipFrames);
      }
    }
    plugins.push_back(std::move(plugin));
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
