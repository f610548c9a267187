// DeFlicker effects rendered by a host from several threads, and by a host that renders
// another DeFlicker to serve a fetch, on the same thread and on another: every render
// finishes (no lock is held across a host call) and, under ThreadSanitizer
// (scripts/test-voice-threads.sh), no two objects race on shared state.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hosts/video/HostSources.h"
#include "tests/video/VideoTestSupport.h"

namespace {

videohost::HostClip GreyClip(uint32_t level) {
  return {300, [level](int32_t index) {
            const uint32_t v = level + static_cast<uint32_t>(index % 3);
            return videotest::SolidFrame(32, 16, 0xFF000000u | v << 16 | v << 8 | v);
          }};
}

struct Effect {
  explicit Effect(uint32_t level) : clip(GreyClip(level)) {
    int32_t before = 0, after = 0;
    session->AttachNeighbours(clip, &before, &after);
  }
  void Render(int32_t index) {
    auto input = clip.make(index);
    auto result = session->Render(input.get(), videotest::RequestAt(index));
    EXPECT_EQ(result.render, video::kOk);
  }
  std::unique_ptr<videohost::EffectSession> session = videotest::OpenEffect("BrellinDeFlicker");
  videohost::HostClip clip;
};

TEST(DeFlickerThreads, EffectsOnTwoThreadsAndNestedRendersFinish) {
  const auto start = std::chrono::steady_clock::now();
  Effect a(100), b(140), nested(60);
  std::thread other([&] {
    for (int32_t i = 0; i < 40; ++i) b.Render(i);
  });
  a.session->RenderHostForSetUp().duringFetch = [&] { nested.Render(5); };
  for (int32_t i = 0; i < 20; ++i) a.Render(i);
  other.join();
  a.session->RenderHostForSetUp().duringFetch = [&] { std::thread([&] { nested.Render(9); }).join(); };
  for (int32_t i = 20; i < 30; ++i) a.Render(i);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
