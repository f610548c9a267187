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

// The analysis settings as the voice processor configures them for the 512-sample hop.
inline void ConfigureLikeTheProcessor(ParameterBlock& p, int32_t hop = 512) {
  const float whole = 123456.0f;
  p.timeMode = 1;
  p.Set(64, 44100.0f / static_cast<float>(hop), whole);
  const std::pair<uint32_t, float> first[] = {{110, 1}, {0, 1}, {4, 250}, {42, 4}};
  for (auto [id, v] : first) p.Set(id, v, whole);
  p.Set(87, hop == 256 ? 8.0f : 4.0f, whole);
  const std::pair<uint32_t, float> later[] = {
      {96, 1},  {3, -200}, {88, 1},  {98, 1},   {98, 1},  {99, 0},   {105, 0}, {86, 0},   {90, 0},  {53, 1},
      {53, 0},  {89, 10},  {91, 2},  {82, 0},   {83, 0},  {12, 40},  {13, 90}, {20, 1},   {5, 1},   {14, 1300},
      {97, 1},  {45, 0},   {72, 0},  {2, 22050}, {46, 0}, {71, 4},   {94, 0},  {51, 1},   {52, 1},  {52, 0},
      {33, 1},  {34, 0},   {8, 1},   {18, 1},   {17, 1},  {22, 400000}, {15, 50}, {16, 50}, {26, 0}, {27, 0},
      {90, 0}};
  for (auto [id, v] : later) p.Set(id, v, whole);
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
