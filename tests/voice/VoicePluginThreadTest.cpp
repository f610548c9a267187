// A host's user-interface thread changes parameters, programs and the block size while its
// audio thread processes. Built with ThreadSanitizer by scripts/test-voice-threads.sh, so
// that any unguarded access between the two threads is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/gui/BitmapResources.h"
#include "platform/vst2/EditorHostCalls.h"
#include "tests/voice/FakeHost.h"
#include "voice/plugin/MelkoraBitmaps.h"
#include "voice/plugin/VoicePlugin.h"

namespace {

// The UI thread announces blocks of 256, 320 or 384 frames, never fewer than this, so no
// processing call carries more frames than the host has announced.
constexpr int kBlock = 256;
constexpr int kBlocks = 600;

TEST(VoicePluginThreads, ParameterAndProgramChangesDuringProcessingAreSafe) {
  voice_test::HostState() = voice_test::FakeHostState{};
  AEffect* e = (new VoicePlugin(voice_test::FakeHost))->getAeffect();
  e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
  e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  e->dispatcher(e, effSetBlockSize, 0, kBlock, nullptr, 0.0f);
  e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);

  std::atomic<bool> done{false};
  std::atomic<int> badSamples{0};
  std::thread audio([&] {
    std::vector<float> in1(kBlock), in2(kBlock), out1(kBlock), out2(kBlock);
    for (int b = 0; b < kBlocks; ++b) {
      // The sample index runs on across blocks, so the sine has no jump where one block meets the
      // next.
      for (int i = 0; i < kBlock; ++i) in1[i] = in2[i] = 0.5f * std::sin(0.01f * static_cast<float>(b * kBlock + i));
      float* inputs[2] = {in1.data(), in2.data()};
      float* outputs[2] = {out1.data(), out2.data()};
      // Both VST 2 entry points take turns: odd blocks overwrite the outputs, even ones add to
      // what the block before left there.
      if (b % 2)
        e->processReplacing(e, inputs, outputs, kBlock);
      else
        e->process(e, inputs, outputs, kBlock);
      for (float v : out1)
        if (!std::isfinite(v)) ++badSamples;
    }
    done = true;
  });
  std::thread ui([&] {
    char text[64];
    // The audio thread sets the length of the run: changes keep coming until its last block is
    // done.
    for (int i = 0; !done; ++i) {
      e->setParameter(e, i % 3, static_cast<float>(i % 11) / 10.0f);
      e->dispatcher(e, effSetProgram, 0, i % 17, nullptr, 0.0f);
      e->dispatcher(e, effGetParamDisplay, i % 3, 0, text, 0.0f);
      e->dispatcher(e, effGetProgramName, 0, 0, text, 0.0f);
      (void)e->getParameter(e, i % 3);
      if (i % 50 == 0) e->dispatcher(e, effSetBlockSize, 0, kBlock + (i % 3) * 64, nullptr, 0.0f);
    }
  });
  // Both threads must end before effClose, the last call made through e.
  audio.join();
  ui.join();
  EXPECT_EQ(badSamples.load(), 0);
  e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
}

// The host's automation thread changes parameters and programs while its UI thread clicks
// into the open editor, idles it and reads its picture.
TEST(VoicePluginThreads, TheOpenEditorFollowsChangesFromAnotherThread) {
  voice_test::HostState() = voice_test::FakeHostState{};
  platform::gui::SetModuleBitmaps(&MelkoraBitmaps());
  AEffect* e = (new VoicePlugin(voice_test::FakeHost))->getAeffect();
  e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
  e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
  ASSERT_EQ(e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0.0f), 1);

  std::atomic<bool> done{false};
  std::thread automation([&] {
    for (int i = 0; i < 400; ++i) {
      e->setParameter(e, i % 3, static_cast<float>(i % 9) / 8.0f);
      if (i % 40 == 0) e->dispatcher(e, effSetProgram, 0, i % 17, nullptr, 0.0f);
      if (i % 100 == 0) e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    done = true;
  });
  uint32_t seen = 0;
  // At least 50 rounds run even when the automation thread finishes first.
  for (int i = 0; !done || i < 50; ++i) {
    // A button, then the variation slider dragged.
    EditorPoint point = i % 2 ? EditorPoint{286, 70 + (i % 60)} : EditorPoint{40 + (i % 4) * 65, 100};
    // Even rounds click at x 40 or 170, since i % 4 is then 0 or 2. Odd rounds click at x 286 with
    // y between 71 and 129, so the slider is pressed at a new height each time.
    e->dispatcher(e, effVendorSpecific, kEditorHostCall, kEditorMouseDown, &point, 0.0f);
    e->dispatcher(e, effVendorSpecific, kEditorHostCall, kEditorMouseUp, &point, 0.0f);
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
    EditorPicture picture{};
    if (e->dispatcher(e, effVendorSpecific, kEditorHostCall, kEditorPicture, &picture, 0.0f) != 1) {
      // An ASSERT would return here with the automation thread still joinable, and destroying such
      // a thread ends the program. Breaking out reaches the join below.
      ADD_FAILURE() << "the editor gave no picture";
      break;
    }
    // Reads one pixel a round, a row further down and seven columns along, both wrapped to the
    // picture's size, so the pixel memory itself is read while parameters change.
    seen ^= picture.pixels[static_cast<size_t>(i % picture.height) * picture.width + (i * 7) % picture.width];
  }
  automation.join();
  (void)seen;
  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
  e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
  platform::gui::SetModuleBitmaps(nullptr);
}

}  // namespace
