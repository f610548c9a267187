// Lumarel adapters made, rendered and destroyed on eight threads at once, sharing the
// stand-in support library: every render goes through, the library is loaded once at a
// time and unloaded when the last object goes. scripts/test-voice-threads.sh runs this
// with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/video/LumarelTestSupport.h"
#include "tests/video/VideoTestSupport.h"

namespace {

using namespace lumareltest;

class LumarelThreads : public LumarelTest {};

TEST_F(LumarelThreads, AdaptersMadeRenderedAndDestroyedOnEightThreadsShareOneLoad) {
  constexpr int kThreads = 8;
  constexpr int kObjectsPerThread = 4;
  constexpr int kFramesPerObject = 3;
  const videohost::VideoPlugin& plugin = Adapter();
  const int loads = standin::LoadCount();
  const int unloads = standin::UnloadCount();
  std::atomic<int> failures{0};
  std::atomic<int> moreThanOneLoad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto input = videotest::PatternFrame(24 + t, 16, t % 2 == 1, t);
      for (int object = 0; object < kObjectsPerThread; ++object) {
        auto session = OpenAdapter(plugin, (t + object) % 2 == 0);
        // While this object lives the library is loaded, and only once.
        if (standin::LoadCount() - standin::UnloadCount() != 1) ++moreThanOneLoad;
        videohost::RenderRequest request = videotest::RequestAt(object);
        request.secondInput = input.get();
        for (int frame = 0; frame < kFramesPerObject; ++frame) {
          request.timing.frame = frame;
          const videohost::RenderResult result = session->Render(input.get(), request);
          if (result.begin != video::kOk || result.render != video::kOk || result.end != video::kOk ||
              result.output->PixelAt(3, 5) != (input->PixelAt(3, 5) ^ 0x00FFFFFFu))
            ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(moreThanOneLoad.load(), 0);
  EXPECT_GE(standin::LoadCount(), loads + 1);
  EXPECT_EQ(standin::LoadCount() - loads, standin::UnloadCount() - unloads);
  EXPECT_EQ(standin::CallsOf("Lum_NewFx").size(), static_cast<size_t>(kThreads * kObjectsPerThread));
  EXPECT_EQ(standin::CallsOf("Lum_FreeFx").size(), static_cast<size_t>(kThreads * kObjectsPerThread));
}

}  // namespace
