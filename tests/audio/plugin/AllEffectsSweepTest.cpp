// Every built audio effect, driven as hosts drive it: at several sample rates and block
// sizes, in place and out of place, with silence, full-scale noise and a loud burst
// followed by silence. The output must stay finite and free of denormals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

namespace {

using vsthost::Channels;
using vsthost::ProcessMode;

std::vector<testsupport::Deliverable> AudioEffects() {
  std::vector<testsupport::Deliverable> effects;
  for (const auto& d : testsupport::AllDeliverables())
    if (d.kind == "vst2" && d.name.rfind("Quarlith", 0) == 0) effects.push_back(d);
  return effects;
}

enum class Input { Silence, FullScaleNoise, BurstThenSilence };

Channels MakeInput(Input kind, size_t frames) {
  Channels c(2, std::vector<float>(frames, 0.0f));
  std::mt19937 gen(99);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto& ch : c)
    for (size_t i = 0; i < frames; ++i) {
      if (kind == Input::FullScaleNoise) ch[i] = u(gen);
      if (kind == Input::BurstThenSilence && i < frames / 8) ch[i] = (i / 16) % 2 ? 1.0f : -1.0f;
    }
  return c;
}

class EveryAudioEffect : public ::testing::TestWithParam<testsupport::Deliverable> {};

TEST_P(EveryAudioEffect, OutputStaysFiniteWithoutDenormals) {
  const auto& d = GetParam();
  for (int rate : {22050, 44100, 48000, 96000}) {
    const size_t frames = static_cast<size_t>(rate) / 4;
    for (Input input : {Input::Silence, Input::FullScaleNoise, Input::BurstThenSilence}) {
      const Channels signal = MakeInput(input, frames);
      for (int block : {1, 7, 64, 512, 4096}) {
        for (ProcessMode mode : {ProcessMode::Replacing, ProcessMode::ReplacingInPlace}) {
          std::string error;
          auto p = vsthost::Plugin::Load(d.path, &error);
          ASSERT_TRUE(p) << error;
          p->SetSampleRate(static_cast<float>(rate));
          p->SetBlockSize(block);
          p->Resume();
          // Every program, one after the other, over the same stream.
          Channels out;
          for (int program = 0; program < std::max(p->NumPrograms(), 1); ++program) {
            p->SetProgram(program);
            out = p->ProcessSignal(signal, block, mode);
            for (const auto& ch : out)
              for (float v : ch) {
                ASSERT_TRUE(std::isfinite(v)) << d.name << " rate " << rate << " block " << block << " program " << program;
                ASSERT_FALSE(v != 0.0f && std::fabs(v) < FLT_MIN)
                    << d.name << " denormal at rate " << rate << " block " << block << " program " << program;
              }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, EveryAudioEffect, ::testing::ValuesIn(AudioEffects()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
