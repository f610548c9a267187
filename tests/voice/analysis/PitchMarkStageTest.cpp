// The time-domain pitch mark stage: the extremum history on hand-made rings, the mark
// picking constants at 44.1 kHz, and the pitch of a numpy glottal pulse train read through
// the analyser's pre-filtered ring.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Deliverables.h"
#include "voice/analysis/AnalysisSlot.h"
#include "voice/analysis/PitchMarkStage.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/ParameterBlock.h"

namespace {

constexpr float kWhole = 123456.0f;
constexpr int32_t kRate = 44100;

// A slot whose frame has voice-like features and one low peak.
struct VoicedSlot {
  VoicedSlot() {
    slot.frame->time = 0.0;
    slot.frame->featureBlock = std::make_unique<FeatureBlock>();
    slot.frame->contentMask |= FrameContent::FeatureBlock;
    slot.frame->featureBlock->Value(1) = 0.02f;
    slot.frame->featureBlock->Value(3) = 0.01f;
    slot.frame->featureBlock->Value(7) = 0.01f;
    slot.peakCount = 1;
    slot.peaks[0] = PeakRecord{125.0f, -10.0f, 0.0f, 4, 0};
    window = &slot;
  }
  AnalysisSlot slot;
  AnalysisSlot* window;
};

struct Marks {
  explicit Marks(std::vector<double> ring, std::vector<std::pair<BlockParam, float>> settings = {})
      : filtered(std::move(ring)) {
    parameters.timeMode = 1;
    for (auto [id, v] : settings) parameters.Set(id, v, kWhole);
    stage = std::make_unique<PitchMarkStage>(&parameters, filtered.data(), static_cast<int32_t>(filtered.size()), kRate);
  }
  ParameterBlock parameters;
  std::vector<double> filtered;
  std::unique_ptr<PitchMarkStage> stage;
  VoicedSlot slot;
};

// The entries of the extremum history that hold something, newest last.
std::vector<std::pair<int32_t, double>> Extrema(const PitchMarkStage& s) {
  std::vector<std::pair<int32_t, double>> out;
  for (int32_t k = 0; k < PitchMarkStage::kHistory; ++k) {
    if (s.extremumSwing[k] != 0.0) out.emplace_back(s.extremumPosition[k], s.extremumSwing[k]);
  }
  return out;
}

TEST(PitchMarks, PlateausPlaceTheirExtremum) {
  struct Case {
    const char* name;
    std::vector<double> head;  // ring values from index 0; the rest stays 0
    std::vector<std::pair<int32_t, double>> extrema;
  };
  const std::vector<Case> cases = {
      // The first maximum has the swing x / 2.
      {"two-sample maximum plateau at its first sample", {0, 1, 2, 5, 5, 2, 1, 0}, {{3, 2.5}}},
      {"three-sample minimum plateau at its second to last", {0, 1, 2, 5, 5, 2, 1, 0, -1, -1, -1, 0, 0},
       {{3, 2.5}, {9, -3.0}}},
      {"a plateau that rises again holds no maximum", {0, 1, 3, 3, 4, 2, 0}, {{4, 2.0}}},
  };
  for (const Case& c : cases) {
    std::vector<double> ring(64, 0.0);
    std::copy(c.head.begin(), c.head.end(), ring.begin());
    Marks m(ring);
    float estimate = 0.0f;
    m.stage->Process(&m.slot.window, &estimate, 0.0, 20, 0.0);
    EXPECT_EQ(Extrema(*m.stage), c.extrema) << c.name;
  }
}

TEST(PitchMarks, TrackingOffResetsEveryCall) {
  std::vector<double> ring(2048);
  for (size_t i = 0; i < ring.size(); ++i) ring[i] = 1000.0 * std::sin(2.0 * M_PI * 125.0 * static_cast<double>(i) / kRate);
  Marks m(ring, {{BlockParam::EstimationOn, 0.0f}, {BlockParam::DefaultPitch, 110.0f}});
  m.stage->stableCount = 3;
  m.stage->pitch = 200.0f;
  m.stage->lastMark = 7;
  for (int32_t call = 0; call < 3; ++call) {
    float estimate = 0.0f;
    m.stage->Process(&m.slot.window, &estimate, 0.01 * call, 512 * (call + 1), 0.01 * call + 0.02);
    EXPECT_EQ(m.stage->pitch, 0.0f);
    EXPECT_EQ(m.stage->lastMark, -1);
    EXPECT_EQ(m.stage->stableCount, 0);
    EXPECT_EQ(estimate, 110.0f);
    EXPECT_EQ(m.slot.slot.frame->pitch, 0.0f);
    EXPECT_TRUE(m.slot.slot.frame->Has(FrameContent::Pitch));
  }
}

// Mark picking on a prepared history: one maximum entry ahead of the old analysis centre.
struct PickRig {
  PickRig() : m(std::vector<double>(8192, 0.0)) {
    PitchMarkStage& s = *m.stage;
    for (int32_t k = 0; k < PitchMarkStage::kHistory; ++k) {
      s.extremumPosition[k] = 100 + 10 * k;
      s.extremumSwing[k] = k % 2 == 0 ? -1.0 : 0.0;  // minima, and empty maxima
    }
  }
  void Maximum(int32_t k, int32_t position, double swing) {
    m.stage->extremumPosition[k] = position;
    m.stage->extremumSwing[k] = swing;
  }
  Marks m;
};

TEST(PitchMarks, ThresholdFallsToZeroWithin882Samples) {
  PickRig r;
  PitchMarkStage& s = *r.m.stage;
  for (int32_t k = 0; k < PitchMarkStage::kHistory; ++k) r.Maximum(k, 1000 + 3 * k, k == 29 ? 100.0 : -1.0);
  s.markPosition = 1000;
  s.PickMarks(&r.m.slot.slot, 1087 + 10 - 1000);  // the new centre 10 samples after the maximum
  const float v = 100.0f * 300.0f;                  // level 100 raised by the gain 30000 / 100
  ASSERT_EQ(s.lastMark, 1087);
  EXPECT_NEAR(s.decayRate, -v / 0.02, 1e-6);
  EXPECT_NEAR(s.threshold, v * (1.0 - 10.0 / 882.0), 0.5);
}

TEST(PitchMarks, LevelSearchReachesTwoHundredTwentySamples) {
  for (int32_t gap : {219, 221}) {
    PickRig r;
    PitchMarkStage& s = *r.m.stage;
    for (int32_t k = 0; k < PitchMarkStage::kHistory; ++k) r.Maximum(k, 1000 + k, -1.0);
    r.Maximum(27, 2000, 100.0);
    r.Maximum(28, 2000 + gap / 2, -1.0);
    r.Maximum(29, 2000 + gap, 1000.0);
    s.markPosition = 1990;
    s.PickMarks(&r.m.slot.slot, 10);
    EXPECT_FLOAT_EQ(s.savedGain, gap < 220 ? 30.0f : 300.0f) << gap;
  }
}

TEST(PitchMarks, ExpectedMarkWindowIs66Samples) {
  for (int32_t offset : {-66, -67}) {
    PickRig r;
    PitchMarkStage& s = *r.m.stage;
    for (int32_t k = 0; k < PitchMarkStage::kHistory; ++k) r.Maximum(k, 1000 + k, -1.0);
    s.lastMark = 1000;
    s.periodHistory[28] = s.periodHistory[29] = 300.0f;
    // E = 1300; the maximum lies |offset| samples after it.
    r.Maximum(29, 1300 - offset, 100.0);
    s.markPosition = 1250;
    s.PickMarks(&r.m.slot.slot, 1300 - offset + 5 - 1250);
    // Near the expected mark the gain is 45000 / level, else the level search's 30000 / level.
    EXPECT_FLOAT_EQ(s.savedGain, offset == -66 ? 450.0f : 300.0f) << offset;
  }
}

// A glottal pulse train (Rosenberg pulses) made by numpy, 16-bit scale.
std::vector<float> PulseTrain(double f0, double seconds) {
  testsupport::TempFolder tmp;
  const std::string out = tmp / "pulses.f32";
  std::ostringstream cmd;
  cmd << "/usr/bin/python3 -c \"import numpy as np\n"
         "fs=44100; f0="
      << f0 << "; n=int(fs*" << seconds
      << ")\n"
         "ph=(np.arange(n)*f0/fs)%1.0\n"
         "op,cl=0.4,0.16\n"
         "g=np.where(ph<op, 0.5*(1-np.cos(np.pi*ph/op)), np.where(ph<op+cl, np.cos(np.pi*(ph-op)/(2*cl)), 0.0))\n"
         "x=(g-g.mean())*12000.0\n"
         "x.astype(np.float32).tofile('"
      << out << "')\"";
  EXPECT_EQ(testsupport::Run(cmd.str()), 0);
  std::ifstream in(out, std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<size_t>(in.tellg());
  std::vector<float> x(bytes / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(x.data()), static_cast<std::streamsize>(bytes));
  return x;
}

TEST(PitchMarks, GlottalPulsesAt125HzGive125Hz) {
  const std::vector<float> x = PulseTrain(125.0, 1.0);
  ParameterBlock p;
  p.timeMode = 1;
  p.Set(BlockParam::PitchMode, 0, kWhole);  // pitch marks only: the analyser keeps the pre-filtered ring
  RealtimeAnalyzer a(kRate, &p);
  ASSERT_FALSE(a.preFilteredRing.empty());
  PitchMarkStage stage(&p, a.preFilteredRing.data(), a.ringLength, kRate);
  VoicedSlot slot;
  constexpr int32_t hop = 512;
  std::vector<float> pitches;
  int32_t stableAt = -1;
  for (size_t at = 0; at + hop <= x.size(); at += hop) {
    a.PushSamples(x.data() + at, hop);
    const double t = a.inputTime - 0.03;  // the analysis centre lags the input
    float estimate = 0.0f;
    stage.Process(&slot.window, &estimate, t, a.writePosition, a.inputTime);
    pitches.push_back(stage.pitch);
    if (stableAt < 0 && stage.stableCount >= 4) stableAt = static_cast<int32_t>(pitches.size());
  }
  ASSERT_GE(stableAt, 0);
  for (size_t k = static_cast<size_t>(stableAt); k < pitches.size(); ++k) EXPECT_NEAR(pitches[k], 125.0f, 1.0f) << k;
}

}  // namespace
