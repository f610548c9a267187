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
  p.Set(BlockParam::FrameRate, 44100.0f / static_cast<float>(hop), whole);
  const std::pair<BlockParam, float> first[] = {{BlockParam::HarmonicModel, 1},
                                                {BlockParam::TrackingMode, 1},
                                                {BlockParam::PeakLimit, 250},
                                                {BlockParam::SinusoidalMode, 4}};
  for (auto [id, v] : first) p.Set(id, v, whole);
  p.Set(BlockParam::WindowHops, hop == 256 ? 8.0f : 4.0f, whole);
  const std::pair<BlockParam, float> later[] = {
      {BlockParam::StageWindow, 1},       {BlockParam::ActivityThreshold, -200},
      {BlockParam::ZeroPadExponent, 1},   {BlockParam::MeasureHarmonics, 1},
      {BlockParam::MeasureHarmonics, 1},  {BlockParam::HarmonicRefinement, 0},
      {BlockParam::PitchClassProfile, 0}, {BlockParam::PeakTrackers, 0},
      {BlockParam::MelBands, 0},          {BlockParam::BandPhase, 1},
      {BlockParam::BandPhase, 0},         {BlockParam::SinusoidalWindowType, 10},
      {BlockParam::ZeroPad, 2},           {BlockParam::LookBackEnabled, 0},
      {BlockParam::LookBackDepth, 0},     {BlockParam::MinPitch, 40},
      {BlockParam::DefaultPitch, 90},     {BlockParam::EstimationOn, 1},
      {BlockParam::KeepPhases, 1},        {BlockParam::MaxPitch, 1300},
      {BlockParam::Unread97, 1},          {BlockParam::ResidualSource, 0},
      {BlockParam::Ceiling, 0},           {BlockParam::UpperLimit, 22050},
      {BlockParam::RemoveMean, 0},        {BlockParam::EnvelopeSelector, 4},
      {BlockParam::WindowTable, 0},       {BlockParam::Loudest, 1},
      {BlockParam::CopyPeaks, 1},         {BlockParam::CopyPeaks, 0},
      {BlockParam::HarmonicWindow, 1},    {BlockParam::HarmonicWindowSlope, 0},
      {BlockParam::Scoring, 1},           {BlockParam::DeviationGain, 1},
      {BlockParam::HarmonicPull, 1},      {BlockParam::MaxLoudestFrequency, 400000},
      {BlockParam::MaxScore, 50},         {BlockParam::Unread16, 50},
      {BlockParam::EvenPattern, 0},       {BlockParam::IsolatedHarmonic, 0},
      {BlockParam::MelBands, 0}};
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
