// The voice plug-in through the VST 2 host: every program turns a spoken voice into finite
// output within the host's range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"
#include "tests/voice/engine/EngineTestSupport.h"

namespace {

// One instance plays programs 0 to 16 in turn, and the test calls neither Suspend nor Resume
// between them, so from program 1 on each choice lands on a plug-in that has already processed
// audio.
TEST(VoiceHostPrograms, EveryProgramGivesFiniteOutputForAVoice) {
  std::vector<float> voice = engine_test::Speech();
  if (voice.empty()) GTEST_SKIP() << "espeak-ng is not installed";
  voice.resize(std::min<size_t>(voice.size(), 3 * 44100));
  auto plugin = vsthost::Plugin::Load(testsupport::DeliverablePath("MELKORAPRESET"));
  ASSERT_TRUE(plugin);
  // Read before the sample rate, the block size and Resume, so the delay has to be right as soon
  // as the plug-in is loaded.
  EXPECT_EQ(plugin->effect()->initialDelay, engine_test::kTotalLatency);
  plugin->SetSampleRate(44100.0f);
  plugin->SetBlockSize(512);
  plugin->Resume();
  for (int program = 0; program < 17; ++program) {
    plugin->SetProgram(program);
    vsthost::Channels in{voice, voice};
    const vsthost::Channels out = plugin->ProcessSignal(in, 512, vsthost::ProcessMode::Replacing);
    double energy = 0.0;
    for (const auto& channel : out) {
      for (float v : channel) {
        ASSERT_TRUE(std::isfinite(v)) << "program " << program;
        ASSERT_LE(std::fabs(v), 1.0f) << "program " << program;
        energy += v * v;
      }
    }
    // Pure silence would pass both the finite and the range check; only this sum rejects it.
    EXPECT_GT(energy, 0.0) << "program " << program;
  }
}

}  // namespace
