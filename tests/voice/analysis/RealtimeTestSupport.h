// Inputs of the real-time analyser tests, made by sox, and a driver that pushes a signal
// block by block and collects the finished frames.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Deliverables.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace realtime_test {

constexpr int32_t kRate = 44100;

// 44.1 kHz mono floats from `sox -n ... synth <synth>`, scaled to the 16-bit range as the
// voice processor pushes them.
inline std::vector<float> Sox(const std::string& synth) {
  testsupport::TempFolder tmp;
  const std::string out = tmp / "signal.f32";
  std::ostringstream cmd;
  cmd << "sox -R -n -r " << kRate << " -c 1 -e floating-point -b 32 -t raw " << out << " synth " << synth;
  EXPECT_EQ(testsupport::Run(cmd.str()), 0) << cmd.str();
  std::ifstream in(out, std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<size_t>(in.tellg());
  std::vector<float> x(bytes / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(bytes));
  for (float& v : x) v *= 32768.0f;
  return x;
}

// The analysis settings the voice processor runs its analyser with, at its 256- or 512-sample hop.
inline void ConfigureLikeTheProcessor(ParameterBlock& p, int32_t hop = 512) {
  VoiceProcessor::ConfigureAnalysisBlock(p, hop == VoiceProcessor::kShortHop);
}

using FramePtr = std::unique_ptr<AnalysisFrame>;

// Pushes the signal in blocks of `block` samples and collects every finished frame.
inline std::vector<FramePtr> Analyse(RealtimeAnalyzer& analyzer, const std::vector<float>& x, int32_t block) {
  std::vector<FramePtr> frames;
  for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), x.size() - at));
    analyzer.PushAndProcess(x.data() + at, n, [&frames](AnalysisFrame* f) { frames.emplace_back(f); });
  }
  return frames;
}

// A configured analyser with its settings.
struct Rig {
  explicit Rig(int32_t hop = 512) {
    ConfigureLikeTheProcessor(parameters, hop);
    analyzer = std::make_unique<RealtimeAnalyzer>(kRate, &parameters);
  }
  ParameterBlock parameters;
  std::unique_ptr<RealtimeAnalyzer> analyzer;
};

}  // namespace realtime_test
