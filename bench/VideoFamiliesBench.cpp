// Milliseconds per frame of the Brellin and strobe deliverables, driven through the video
// test host at 720x480 and 1920x1080, beside a memcpy of one frame as the floor. The
// host lends the clip's frames it already holds, so fetches cost the effect nothing but
// the call. DeFlicker is measured cold (every frame far from the last: its cache is
// cleared and seven neighbours are measured) and warm (a steady forward render: one new
// neighbour a frame). Each row also runs the deliverable's frei0r peer on the same frames
// for as many frames (counters ours_ms, peer_ms and ratio); video_deliverables_bench gives
// the same on natural-looking frames, beside every other video deliverable.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/Frei0rPeer.h"
#include "hosts/video/EffectSession.h"
#include "hosts/video/HostSources.h"
#include "hosts/video/TestClip.h"
#include "hosts/video/VideoPlugin.h"
#include "tests/support/Deliverables.h"

namespace {

constexpr int32_t kClipFrames = 60;
const char* const kDeliverables[] = {"BrellinFancyFrame", "BrellinDeFlicker", "QuarlithTrailStrobe",
                                     "QuarlithFlashStrobe", "QuarlithWarpStrobe", "QuarlithStrobe"};

void RenderFrames(benchmark::State& state, const videohost::VideoPlugin* plugin, std::string name, int32_t width,
                  int32_t height, bool cold) {
  const videohost::RegistrationResult registration = plugin->Register();
  videohost::EffectSession session(*plugin, registration.effects.front().classId);
  session.DefineParameters();
  const videohost::FrameLayout layout{width, height, 0, false, 32};
  std::vector<std::unique_ptr<videohost::HostFrame>> frames;
  for (int32_t f = 0; f < kClipFrames; ++f) frames.push_back(videohost::MakeTestClipFrame(layout, f, false));
  const videohost::HostClip clip{kClipFrames, {}, [&](int32_t index) { return frames[index].get(); }};
  session.AttachSource(clip, layout, true);
  int32_t before = 0, after = 0;
  session.AttachNeighbours(clip, &before, &after);
  videohost::RenderRequest request;
  request.timing.clipFrames = kClipFrames;
  request.outputLayout = layout;
  int32_t frame = 0;
  int64_t rendered = 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    // Cold: each frame is more than five away from the last; warm: the next frame.
    frame = cold ? (frame + 17) % kClipFrames : (frame + 1) % kClipFrames;
    request.timing.frame = frame;
    videohost::RenderResult result = session.Render(frames[frame].get(), request);
    benchmark::DoNotOptimize(result.output.get());
    if (result.begin != video::kOk || result.render != video::kOk) {
      state.SkipWithError("render failed");
      break;
    }
    session.Recycle(std::move(result.output));
    session.ClearLog();
    ++rendered;
  }
  if (rendered == 0) return;
  const double ours = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(rendered);
  state.counters["ours_ms"] = ours;
  videobench::ReportPeer(state, name, ours, width, height, rendered, [&frames](int64_t f) {
    return reinterpret_cast<const uint32_t*>(frames[f % kClipFrames]->PictureRow(0));
  });
}

void CopyFrame(benchmark::State& state, int32_t width, int32_t height) {
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::unique_ptr<videohost::VideoPlugin>> plugins;
  const std::pair<int32_t, int32_t> sizes[] = {{720, 480}, {1920, 1080}};
  for (const auto& [w, h] : sizes) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    benchmark::RegisterBenchmark(("memcpy/" + size).c_str(), CopyFrame, w, h)->Unit(benchmark::kMillisecond);
  }
  for (const char* name : kDeliverables) {
    std::string error;
    auto plugin = videohost::VideoPlugin::Load(testsupport::DeliverablePath(name), error);
    if (!plugin) {
      std::fprintf(stderr, "%s\n", error.c_str());
      continue;
    }
    for (const auto& [w, h] : sizes) {
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      const bool deflicker = std::string(name) == "BrellinDeFlicker";
      for (const bool cold : deflicker ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
        const std::string label = std::string(name) + "/" + size + (deflicker ? (cold ? "/cold" : "/warm") : "");
        benchmark::RegisterBenchmark(label.c_str(), RenderFrames, plugin.get(), std::string(name), w, h, cold)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
      }
    }
    plugins.push_back(std::move(plugin));
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
