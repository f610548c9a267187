// The offline transformation's voices and noise layers of one frame: the breath component,
// the whisper and robot layers each alone (levels worked out from their formulas over a
// frame whose peak envelope is known in closed form), panning, the frame output with the
// voice gain, the harmony voices' jitter and delay, the lead's frequency map, the morph
// instruments' blend, and the unvoiced reshaping of the lead and harmony voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <memory>
#include <utility>
#include <vector>

#include "platform/crt/Random.h"
#include "tests/voice/engine/EngineRig.h"
#include "voice/analysis/MainLobe.h"
#include "voice/analysis/VoiceFeatureTables.h"
#include "voice/engine/OfflineFrame.h"
#include "voice/engine/RandomSource.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameList.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
constexpr int32_t kBins = 513;
constexpr float kPitch = 200.0f;
constexpr int32_t kPeaks = 50;  // harmonics up to 10 kHz
constexpr float kPeakLevel = -40.0f;
constexpr float kFrameLevel = -20.0f;
constexpr float kResidualLevel = -50.0f;
constexpr float kBreathFrameLevel = -30.0f;
constexpr float kBreathLevel = -10.0f;
// The first entries of the steady-state jitter pattern.
constexpr double kJitter[3] = {0.998553, 1.001004, 1.005472};

double Lin(double db) { return 32768.0 * std::pow(10.0, db / 20.0); }

// Linear interpolation through points sorted by x.
double Interp(const std::vector<std::pair<double, double>>& pts, double x) {
  if (x <= pts.front().first) return pts.front().second;
  for (size_t i = 1; i < pts.size(); ++i) {
    if (x <= pts[i].first) {
      const double t = (x - pts[i - 1].first) / (pts[i].first - pts[i - 1].first);
      return pts[i - 1].second + t * (pts[i].second - pts[i - 1].second);
    }
  }
  return pts.back().second;
}

// The frame's peak envelope as the voiced path builds it (x = 1 at -200 dB) or as the
// unvoiced path builds it (x = 1 at the highest peak's level).
double VoicedEnvelope(double x) {
  return Interp({{0.0, kPeakLevel - 3.0},
                 {kPitch / kNyquist, kPeakLevel},
                 {kPeaks * kPitch / kNyquist, kPeakLevel},
                 {1.0, -200.0}},
                x);
}
double UnvoicedEnvelope(double x) {
  return Interp({{0.0, kPeakLevel - 3.0}, {kPitch / kNyquist, kPeakLevel}, {1.0, kPeakLevel}}, x);
}

double ResidualPhase(int32_t i) { return std::fmod(0.37 * i, kTwoPi); }
double BreathPhase(int32_t i) { return std::fmod(0.11 * i + 0.5, kTwoPi); }

// A harmonic frame at kPitch (0 for unvoiced: the same peaks, no pitch) with a flat residual.
void MakeFrame(AnalysisFrame& f, float pitch) {
  f.FreeContent(0xFFFFFFFFu, 0xFFFFFFFFu, 0);
  f.AllocPeaks(kPeaks, LowWord(FC::Peaks), 0, 1);
  f.AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
  for (int32_t k = 0; k < kPeaks; ++k) {
    f.peakFrequencies[static_cast<size_t>(k)] = kPitch * (k + 1);
    f.peakMagnitudes[static_cast<size_t>(k)] = kPeakLevel;
    f.peakPhases[static_cast<size_t>(k)] = static_cast<float>(0.3 * k);
  }
  for (int32_t i = 0; i < kBins; ++i) {
    f.residualMagnitudes[static_cast<size_t>(i)] = kResidualLevel;
    f.residualPhases[static_cast<size_t>(i)] = static_cast<float>(ResidualPhase(i));
  }
  f.pitch = pitch;
  f.contentMask |= FC::Pitch;
  f.EnsureFeatureBlock(1);
  f.featureBlock->Value(6) = kFrameLevel;
  f.time = 0.5;
}

void Configure(Envelope& e) {
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -20000.0f, 20000.0f,
              0.0f, 1, false, false);
}

// An engine in harmonic mode with every voice off, breath frames of a flat level and
// breath level, and the frame values of a plain voiced frame.
struct Rig {
  // With `twoChannels`, a second output channel and the choir.
  explicit Rig(bool twoChannels = false) : rig("", twoChannels ? TwoChannels : OneChannel) { Setup(); }
  static void TwoChannels(ParameterSet& s) {
    OneChannel(s);
    s.SetValue(SetParam::SecondOutput, 1.0f, 0.0);
    s.SetValue(SetParam::Choir, 1.0f, 0.0);
  }
  static void OneChannel(ParameterSet& s) {
    s.SetValue(SetParam::PulseSynthesis, 0.0f, 0.0);
    for (uint32_t id : {183u, 193u, 203u, 213u, 223u, 175u, 176u, 188u}) s.SetValue(id, 0.0f, 0.0);
    s.SetValue(SetParam::VoiceGain, 1.0f, 0.0);
    s.SetValue(SetParam::SynthUnvoiced, 1.0f, 0.0);
  }
  void Setup() {
    VoiceEngine& e = *rig.engine;
    for (int32_t j = 0; j < 345; ++j) {
      auto* b = new AnalysisFrame();
      b->AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
      for (int32_t i = 0; i < kBins; ++i) {
        b->residualMagnitudes[static_cast<size_t>(i)] = kBreathFrameLevel;
        b->residualPhases[static_cast<size_t>(i)] = static_cast<float>(BreathPhase(i));
      }
      breath.AppendFrame(b);
    }
    e.breathFrames = &breath;
    Envelope level;
    Configure(level);
    level.SetValue(0.0, kBreathLevel);
    level.SetValue(1.0, kBreathLevel);
    e.SetBreathLevel(level);
    Configure(shape);
    shape.SetValue(0.0, 2.0f);
    shape.SetValue(1.0, 2.0f);
    MakeFrame(frame, kPitch);
    values.frame = &frame;
    values.p = kPitch;
    values.level = kFrameLevel;
    values.shapeFilter = &shape;
    values.hop = 512.0 / 44100.0;
  }
  ~Rig() {
    rig.engine->breathFrames = nullptr;
    breath.Clear(true);
  }
  VoiceEngine& engine() { return *rig.engine; }
  ParameterSet& set() { return rig.set; }
  double Re(int32_t i) const { return frame.residualMagnitudes[static_cast<size_t>(i)]; }
  double Im(int32_t i) const { return frame.residualPhases[static_cast<size_t>(i)]; }

  engine_test::EngineRig rig;
  FrameList breath;
  Envelope shape;
  AnalysisFrame frame;
  OfflineFrame values;
};

void ExpectNear(double got, double want, const char* what, int32_t bin) {
  EXPECT_NEAR(got, want, 1e-3 * std::abs(want) + 1e-6) << what << " at bin " << bin;
}

TEST(OfflineLayers, TheBreathComponentFollowsTheEnvelopeUnderItsCeilingPlusTheBreathFrame) {
  Rig r;
  r.values.breathiness = 0.5f;
  r.engine().FinishOfflineFrame(r.values);
  const AnalysisFrame& out = *r.engine().breathNoiseFrame;
  ASSERT_EQ(out.residualCount, kBins);
  const double p = kPitch;
  const double top = std::max(VoicedEnvelope(p / kNyquist), VoicedEnvelope(2 * p / kNyquist)) - 23.0;
  for (int32_t i = 0; i < kBins; i += 7) {
    const double x = i / (kBins - 1.0);
    const double f = x * kNyquist;
    const double shape = Interp(
        {{0.0, -90.0}, {p / kNyquist, -50.0}, {4 * p / kNyquist, -35.0}, {2000 / kNyquist, -10.0}, {1.0, 0.0}}, x);
    double L = VoicedEnvelope(x) + shape + 2.0;
    L = std::min(L, f < 5000.0 ? top : top - (f - 4000.0) * 0.002);
    ExpectNear(out.residualMagnitudes[static_cast<size_t>(i)], L - kBreathLevel + kBreathFrameLevel, "level", i);
    ExpectNear(out.residualPhases[static_cast<size_t>(i)], BreathPhase(i), "phase", i);
  }
}

TEST(OfflineLayers, WithoutBreathinessTheBreathFrameIsNotTouched) {
  Rig r;
  r.engine().FinishOfflineFrame(r.values);
  EXPECT_EQ(r.engine().breathNoiseFrame->residualCount, 0);
}

// The whisper and robot layers each alone, both on (only the whisper sounds), panned.
TEST(OfflineLayers, WhisperOrRobotLayerGivesItsFormulaTimesPanAndVoiceGain) {
  struct Case {
    const char* name;
    float whisper, robot, pan, gain;
  };
  const Case cases[] = {
      {"whisper", 1.0f, 0.0f, 0.25f, 1.0f},
      {"robot", 0.0f, 0.7f, 0.0f, 2.0f},
      {"both: the whisper only", 0.5f, 0.5f, 0.5f, 1.0f},
      {"whisper panned right", 1.0f, 0.0f, 1.0f, 1.0f},
      {"robot panned right", 0.0f, 1.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.set().SetValue(SetParam::LeadVoice_Panning, c.pan, 0.0);
    r.values.whisper = c.whisper;
    r.values.robot = c.robot;
    r.values.voiceGain = c.gain;
    r.engine().FinishOfflineFrame(r.values);
    const double low = 3.0 * kPitch;
    for (int32_t i = 1; i < kBins; i += 5) {
      const double x = i / (kBins - 1.0);
      const double f = x * kNyquist;
      double L = VoicedEnvelope(x) + 2.0 + 5.0 - kBreathLevel - 8.0;
      if (f < 5500.0) L -= (5500.0 - f) / 275.0;
      if (f < low) L -= (low - f) / low * 30.0;
      double re = 0.0, im = 0.0;
      if (c.whisper > 0.0f) {
        const double A = Lin(L + kBreathFrameLevel) * (1.0 - c.pan) * c.gain;
        re = A * std::cos(BreathPhase(i));
        im = A * std::sin(BreathPhase(i));
      } else {
        double Lr = L + kBreathFrameLevel + 5.0;
        if (f < 1500.0) Lr -= (1.0 - f / 1500.0) * 25.0;
        re = im = Lin(Lr) * (1.0 - c.pan) * c.gain;
      }
      ExpectNear(r.Re(i), re, "re", i);
      ExpectNear(r.Im(i), im, "im", i);
    }
    EXPECT_FLOAT_EQ(r.frame.pitch, kPitch);  // T = 1
    EXPECT_FLOAT_EQ(r.engine().previousRatio, 1.0f);
  }
}

// Panning 1.0 and a zero roughness weight leave channel 1 silent; with the weight up, the
// layers add energy near their components only.
TEST(OfflineLayers, RoughnessLayersSoundOnlyWhenWeightedAndPannedIn) {
  struct Case {
    const char* name;
    uint32_t id;
    float pan;
    float quality;
    bool sounds;
  };
  const Case cases[] = {
      {"half-period", 176, 0.0f, 0.001f, true},
      {"half-period panned", 176, 1.0f, 0.001f, false},
      {"half-period w = 0", 176, 0.0f, -0.0005f, false},
      {"quarter-period", 175, 0.0f, 0.001f, true},
      {"quarter-period panned", 175, 1.0f, 0.001f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.set().SetValue(c.id, 1.0f, 0.0);
    r.set().SetValue(SetParam::LeadVoice_Panning, c.pan, 0.0);
    r.values.voiceQuality = c.quality;
    r.engine().FinishOfflineFrame(r.values);
    double energy = 0.0, above = 0.0;
    for (int32_t i = 0; i < kBins; ++i) {
      const double e = r.Re(i) * r.Re(i) + r.Im(i) * r.Im(i);
      energy += e;
      if (i / (kBins - 1.0) * kNyquist > 8200.0) above += e;  // no component above 8000 Hz
    }
    EXPECT_EQ(energy > 0.0, c.sounds);
    EXPECT_EQ(above, 0.0);
  }
}

TEST(OfflineVoices, HarmonyJitterInterpolatesBetweenPatternEntriesOverTenFrames) {
  struct Case {
    int32_t frameCounter;
    int32_t counter;  // before the frame
    double factor;
    int32_t counterAfter;
  };
  const Case cases[] = {
      {0, 0, kJitter[0], 2},  // counter 0 reads as 1 and moves on at a multiple of ten
      {3, 1, kJitter[0] + (kJitter[1] - kJitter[0]) * 0.3, 1},
      {9, 1, kJitter[0] + (kJitter[1] - kJitter[0]) * 0.9, 1},
      {10, 2, kJitter[1], 3},
      {17, 2, kJitter[1] + (kJitter[2] - kJitter[1]) * 0.7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameCounter);
    Rig r;
    r.set().SetValue(VoiceGroupParam(SetParam::LeadVoice, 3), 1.0f, 0.0);  // harmony voice 2
    r.engine().frameCounter = c.frameCounter;
    r.engine().voiceJitterCounters[2] = c.counter;
    r.values.harmony = {1.0f, 1.0f, 1.5f, 1.0f};
    r.engine().RenderOfflineVoices(r.values);
    EXPECT_NEAR(r.values.harmony[2], 1.5 * c.factor, 1e-6);
    EXPECT_FLOAT_EQ(r.values.harmony[0], 1.0f);  // voices that are off keep their factor
    EXPECT_EQ(r.engine().voiceJitterCounters[2], c.counterAfter);
  }
}

// Harmony voice k sounds k frames after the frame it was made from, at its gain.
TEST(OfflineVoices, HarmonyVoiceReachesTheOutputItsIndexInFramesLaterAtItsGain) {
  for (int32_t k : {0, 3}) {
    SCOPED_TRACE(k);
    std::vector<double> energy[2];
    for (float gain : {1.0f, 2.0f}) {
      Rig r;
      r.set().SetValue(193 + 10 * static_cast<uint32_t>(k), 1.0f, 0.0);
      r.set().SetValue(195 + 10 * static_cast<uint32_t>(k), gain, 0.0);
      for (int32_t frame = 0; frame <= k; ++frame) {
        MakeFrame(r.frame, kPitch);
        r.values.harmony = {1.0f, 1.0f, 1.0f, 1.0f};
        r.values.gainOffset = 0.0f;
        r.engine().frameCounter = 5;  // the same jitter in every frame
        r.engine().FinishOfflineFrame(r.values);
        double e = 0.0;
        for (int32_t i = 0; i < kBins; ++i) e += r.Re(i) * r.Re(i) + r.Im(i) * r.Im(i);
        energy[gain > 1.5f ? 1 : 0].push_back(e);
      }
    }
    for (int32_t frame = 0; frame < k; ++frame) EXPECT_EQ(energy[0][static_cast<size_t>(frame)], 0.0) << frame;
    ASSERT_GT(energy[0][static_cast<size_t>(k)], 0.0);
    EXPECT_NEAR(energy[1][static_cast<size_t>(k)] / energy[0][static_cast<size_t>(k)], 4.0, 1e-3);
  }
}

TEST(OfflineVoices, LoweringTheLeadRaisesItsFrequencyMapAroundTwoFormants) {
  struct Case {
    float ratio;
    double g;
  };
  for (const Case& c : {Case{0.5f, 1.0}, Case{0.8f, 0.4}, Case{1.0f, -1.0}}) {
    SCOPED_TRACE(c.ratio);
    Rig r;
    r.set().SetValue(SetParam::LeadVoice, 1.0f, 0.0);
    r.values.T = c.ratio;
    r.values.callerT = c.ratio;
    r.engine().RenderOfflineVoices(r.values);
    const Envelope& map = r.engine().formantMap;
    if (c.g < 0.0) {
      EXPECT_EQ(map.GetCount(), 2);
      EXPECT_NEAR(map.GetValue(0.0285), 0.0285, 1e-6);
    } else {
      EXPECT_NEAR(map.GetValue(0.0285), 0.0285 + 0.0044 * c.g, 1e-6);
      EXPECT_NEAR(map.GetValue(0.1538), 0.1538 + 0.006 * c.g, 1e-6);
      EXPECT_NEAR(map.GetValue(0.014), 0.014, 1e-6);
      EXPECT_NEAR(map.GetValue(0.453), 0.453, 1e-6);
    }
  }
}

// A one-layer instrument (instrument 2) of one frame an octave above the voice.
struct Instrument {
  explicit Instrument(VoiceEngine& e) {
    track.AddRegion(new RegionChunk(), -1);
    auto* note = new RegionChunk();
    track.AddRegion(note, -1);
    auto* f = new AnalysisFrame();
    MakeFrame(*f, 2.0f * kPitch);
    for (int32_t k = 0; k < kPeaks; ++k) {
      f->peakFrequencies[static_cast<size_t>(k)] = 2.0f * kPitch * (k + 1);
      f->peakMagnitudes[static_cast<size_t>(k)] = kPeakLevel - 10.0f;
    }
    f->featureBlock->Value(6) = kFrameLevel - 6.0f;
    note->AppendFrame(f);
    e.instrumentLayers[6] = &track;
  }
  TrackChunk track;
};

TEST(OfflineVoices, MorphAmountBlendsTheEnvelopeAndTheLevelOffset) {
  struct Case {
    float amount;
    bool uses;
  };
  for (const Case& c : {Case{0.001f, false}, Case{0.5f, true}, Case{1.0f, true}}) {
    SCOPED_TRACE(c.amount);
    Rig r;
    Instrument instrument(r.engine());
    r.set().SetValue(SetParam::LeadVoice, 1.0f, 0.0);
    r.set().SetValue(SetParam::LeadVoice_MorphAmount, c.amount, 0.0);
    r.set().SetValue(SetParam::LeadVoice_MorphInstrument, 2.0f, 0.0);
    r.engine().RenderOfflineVoices(r.values);
    EXPECT_EQ(r.engine().instrumentFlags[2][0], c.uses ? 1 : 0);
    if (!c.uses) {
      EXPECT_FLOAT_EQ(r.engine().harmonicGainOffset, 0.0f);
      EXPECT_NEAR(r.values.T, 1.0f, 1e-6);
      continue;
    }
    // The ratio frozen at the note start is p / 330 Hz; the lead's factor is re-expressed
    // against the instrument frame's pitch, and the level offset follows the frozen ratio.
    EXPECT_NEAR(r.engine().instrumentRatios[2][0], kPitch / 330.0, 1e-6);
    EXPECT_NEAR(r.values.T, 0.5, 1e-6);
    const double o = kFrameLevel - 5.0;
    const double m = c.amount;
    const double sourceLevel = m < 0.999 ? kFrameLevel : kFrameLevel - 6.0;
    EXPECT_NEAR(r.engine().harmonicGainOffset, (1 - m) * (kFrameLevel - sourceLevel) + m * o, 1e-4);
    if (m < 0.999) {
      // Halfway between the frame's envelope and the instrument's at a peak of both.
      const double x = 4.0 * kPitch / kNyquist;
      EXPECT_NEAR(r.engine().morphEnvelope.GetValue(x), kPeakLevel - 5.0, 1e-3);
    }
    EXPECT_EQ(r.engine().morphPositions[2], 1);
  }
}

// The unvoiced lead and harmony voices: levels at the mapped, stretched places.
TEST(OfflineUnvoiced, VoicesReadTheEnvelopeAtTheirStretchedPlaces) {
  struct Case {
    const char* name;
    bool lead;
    float ratio;     // the lead's T, or harmony voice 0's factor
    float unvoiced;  // parameter 166
  };
  const Case cases[] = {
      {"lead at 0.5", true, 0.5f, 1.0f},
      {"lead without unvoiced synthesis", true, 1.0f, 0.0f},
      {"harmony at 0.5", false, 0.5f, 1.0f},
      {"harmony without unvoiced synthesis", false, 0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    MakeFrame(r.frame, 0.0f);
    r.values.p = 0.0;
    r.values.voiceGain = 1.5f;
    r.set().SetValue(SetParam::SynthUnvoiced, c.unvoiced, 0.0);
    r.set().SetValue(VoiceGroupParam(SetParam::LeadVoice, c.lead ? 0 : 1), 1.0f, 0.0);
    r.set().SetValue(VoiceGroupParam(SetParam::LeadVoice_Gain, 1), 2.0f, 0.0);
    r.set().SetValue(SetParam::VoiceGain, 1.5f, 0.0);
    if (c.lead)
      r.values.T = c.ratio;
    else
      r.values.harmony[0] = c.ratio;
    r.engine().frameCounter = 4;
    r.engine().FinishOfflineFrame(r.values);
    const double u = 1.0 + 0.05 * (1.0 / c.ratio - 1.0);
    for (int32_t i = 1; i < kBins; i += 9) {
      const double x = i / (kBins - 1.0);
      double A, phi;
      if (c.lead) {
        const double L1 = c.unvoiced != 0.0f ? UnvoicedEnvelope(x * u) : -200.0;
        A = Lin(L1 + kResidualLevel - UnvoicedEnvelope(x)) * 1.5;
        phi = ResidualPhase(i);
      } else {
        A = Lin(c.unvoiced != 0.0f ? UnvoicedEnvelope(x * u) : -100.0) * 2.0 * 1.5;
        const double a = std::pow(kJitter[0], 4.0), b = std::pow(kJitter[1], 4.0);
        phi = ResidualPhase(i) + x * (a + (b - a) * 0.4 - 1.0) * kTwoPi * kNyquist;
      }
      ExpectNear(r.Re(i), A * std::cos(phi), "re", i);
      ExpectNear(r.Im(i), A * std::sin(phi), "im", i);
    }
    EXPECT_FLOAT_EQ(r.engine().previousRatio, -1.0f);
  }
}

// The quarter-period layer alone against its formula: three components between each pair
// of harmonics up to 8000 Hz, levels by their place and weight, phases on the four-period
// cycle, each drawn as the main lobe over nine bins.
TEST(OfflineLayers, QuarterPeriodRoughnessGivesItsComponentsFormula) {
  Rig r;
  const double pan = 0.25;
  r.set().SetValue(SetParam::SubHarmonicRoughness, 0.8f, 0.0);
  r.set().SetValue(SetParam::LeadVoice_Panning, static_cast<float>(pan), 0.0);
  r.values.voiceQuality = 0.001f;  // (1.5^3) 0.64 > 1: the weight is 1
  const double hop = r.values.hop;
  const double P = kPitch;  // T = 1
  const double phiR = std::fmod(kTwoPi * hop * P, kTwoPi);
  double theta = 0.0;  // the first peak's phase, the time shift 0
  while (theta > phiR + 3.14159265358979323846) theta -= kTwoPi;
  while (theta <= phiR - 3.14159265358979323846) theta += kTwoPi;
  double c = std::fmod((theta - phiR) / kTwoPi + hop * P, 4.0);
  if (c < 0.0) c += 4.0;
  std::vector<std::complex<double>> want(kBins);
  for (int32_t h = 0;; ++h) {
    bool done = false;
    for (int32_t m = 0; m < 3; ++m) {
      const double f = (h + 1) * P + (m + 1) * P / 4.0;
      if (f > 8000.0) {
        done = true;
        break;
      }
      const double L0 = std::min(VoicedEnvelope((h + 1) * P / kNyquist), VoicedEnvelope((h + 2) * P / kNyquist)) + 19.0;
      const int32_t mw = m == 1 ? 2 : 1;
      double k = 10.0, L1 = L0;
      if (f < 500.0)
        k = 25.0, L1 = L0 - 10.0;
      else if (f < 1500.0)
        k = 25.0 - 0.015 * (f - 500.0), L1 = L0 - 0.01 * (1500.0 - f);
      const double A = Lin(L1 - 0.5 * k * mw - 0.008 * P);
      const double phi = 0.3 * h + mw * 3.14159265358979323846 + (m + 1) * c * 3.14159265358979323846 / 2.0;
      const double b = (kBins - 1) * f / kNyquist;
      const double b0 = std::floor(b);
      for (int32_t d = -4; d <= 4; ++d) {
        const int32_t bin = static_cast<int32_t>(b0) + d;
        want[static_cast<size_t>(bin)] += std::polar(A * MainLobeSample(static_cast<float>(b - b0 - d), 1.0f), phi);
      }
    }
    if (done) break;
  }
  r.engine().FinishOfflineFrame(r.values);
  for (int32_t i = 0; i < kBins; ++i) {
    const std::complex<double> w = want[static_cast<size_t>(i)] * (1.0 - pan);
    EXPECT_NEAR(r.Re(i), w.real(), 1e-3 * std::abs(w) + 1e-3) << i;
    EXPECT_NEAR(r.Im(i), w.imag(), 1e-3 * std::abs(w) + 1e-3) << i;
  }
}

TEST(OfflineVoices, RegionBinsEndHalfwayToTheNextPositivePeak) {
  Rig r;
  r.frame.peakFrequencies[5] = 0.0f;
  r.engine().RenderOfflineVoices(r.values);
  const auto& bins = r.engine().peakRegionBins;
  const double scale = (kBins - 1) / kNyquist;
  EXPECT_EQ(bins[0], static_cast<int32_t>(1.5 * kPitch * scale + 0.5));
  EXPECT_EQ(bins[4], static_cast<int32_t>(6.0 * kPitch * scale + 0.5));  // halfway to the peak after the empty one
  EXPECT_EQ(bins[5], -1);
  EXPECT_EQ(bins[kPeaks - 1], static_cast<int32_t>(kPeaks * kPitch * scale + 5.5));
}

// The lead voice is the spectral transformation of the frame under its peak envelope, at
// the voice gain.
TEST(OfflineVoices, TheLeadVoiceIsTheFramesTransformationAtTheVoiceGain) {
  Rig a;
  a.set().SetValue(SetParam::LeadVoice, 1.0f, 0.0);
  a.values.voiceGain = 2.0f;
  a.engine().FinishOfflineFrame(a.values);

  Rig b;
  b.set().SetValue(SetParam::LeadVoice, 1.0f, 0.0);
  Envelope envelope, map;
  Configure(envelope);
  Configure(map);
  envelope.SetValue(0.0, kPeakLevel - 3.0f);
  for (int32_t k = 0; k < kPeaks; ++k) envelope.SetValue(kPitch * (k + 1) / kNyquist, kPeakLevel);
  envelope.SetValue(1.0, -200.0f);
  map.SetValue(0.0, 0.0f);
  map.SetValue(1.0, 1.0f);
  std::vector<int32_t> bounds(kPeaks);
  const double scale = (kBins - 1) / kNyquist;
  for (int32_t k = 0; k + 1 < kPeaks; ++k)
    bounds[static_cast<size_t>(k)] = static_cast<int32_t>((k + 1.5) * kPitch * scale + 0.5);
  bounds.back() = static_cast<int32_t>(kPeaks * kPitch * scale + 5.5);
  Envelope* timbre = nullptr;
  Envelope* shape = nullptr;
  b.set().GetEnvelope(SetParam::TimbreMapping, &timbre);
  b.set().GetEnvelope(SetParam::DbSineShapeFilter, &shape);
  std::vector<float> re(kBins, 0.0f), im(kBins, 0.0f);
  double accumulator = 0.0;
  b.engine().TransformSpectrum(kPitch, 1.0f, &b.frame, &b.frame, re.data(), im.data(), &envelope, 0.0f, 0.0f, kPeaks, 0,
                               &map, timbre, shape, static_cast<float>(20.0 * std::log10(2.0)), 0.0f, &accumulator,
                               -1.0f, -1, 0, bounds.data(), 0.0);
  double energy = 0.0;
  for (int32_t i = 0; i < kBins; ++i) {
    EXPECT_NEAR(a.Re(i), 2.0 * re[static_cast<size_t>(i)], 1e-3 * std::abs(re[static_cast<size_t>(i)]) + 1e-3) << i;
    EXPECT_NEAR(a.Im(i), 2.0 * im[static_cast<size_t>(i)], 1e-3 * std::abs(im[static_cast<size_t>(i)]) + 1e-3) << i;
    energy += re[static_cast<size_t>(i)] * re[static_cast<size_t>(i)];
  }
  EXPECT_GT(energy, 0.0);
}

// A breath document too short for the loop leaves the breath and noise layers out instead
// of reading past its frames; frames of changing size keep the engine's arrays whole.
TEST(OfflineLayers, AShortBreathDocumentOrAGrowingFrameStaysInBounds) {
  Rig r;
  FrameList shortList;
  for (int32_t j = 0; j < 100; ++j) shortList.AppendFrame(new AnalysisFrame());
  r.engine().breathFrames = &shortList;
  r.values.breathiness = 1.0f;
  r.values.whisper = 1.0f;
  r.engine().FinishOfflineFrame(r.values);
  EXPECT_EQ(r.engine().breathNoiseFrame->residualCount, 0);
  for (int32_t i = 0; i < kBins; ++i) ASSERT_EQ(r.Re(i), 0.0) << i;
  r.engine().breathFrames = &r.breath;
  shortList.Clear(true);

  // An unvoiced frame, then a voiced frame of twice the bins.
  MakeFrame(r.frame, 0.0f);
  r.values.p = 0.0;
  r.engine().FinishOfflineFrame(r.values);
  AnalysisFrame wide;
  wide.AllocResidual(2 * kBins - 1, LowWord(FC::Residual), 0, 1);
  MakeFrame(r.frame, kPitch);
  r.frame.AllocResidual(2 * kBins - 1, LowWord(FC::Residual), 0, 1);
  r.values.p = kPitch;
  r.engine().FinishOfflineFrame(r.values);
  EXPECT_EQ(r.frame.residualCount, 2 * kBins - 1);
}

// The choir on an unvoiced frame: the two singers without a delay slot sound at once, each
// at its gain and its left and right weights, reading the envelope through its warp, its
// phase turned by its own place in the jitter pattern.
TEST(OfflineUnvoiced, ChoirSingersWithoutDelaySoundAtOnceInBothChannels) {
  Rig r(true);
  ASSERT_EQ(r.engine().choirEnabled, 1);
  ASSERT_EQ(r.engine().stereoOutput, 1);
  MakeFrame(r.frame, 0.0f);
  AnalysisFrame reference;
  reference.AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
  r.values.reference = &reference;
  r.values.p = 0.0;
  r.engine().frameCounter = 0;
  r.engine().FinishOfflineFrame(r.values);
  struct Singer {
    double gain, left, right;
    std::vector<std::pair<double, double>> warpHz;
  };
  const Singer singers[2] = {{0.8, 0.5, 0.5, {{0, 0}, {22050, 22050}}},
                             {1.3, 0.4, 0.6, {{0, 0}, {1000, 1000}, {2000, 2400}, {22050, 22050}}}};
  const VoiceFeatureTable& table = VoiceFeatures();
  for (int32_t i = 1; i < kBins; i += 11) {
    const double x = i / (kBins - 1.0);
    std::complex<double> left, right;
    for (int32_t c = 0; c < 2; ++c) {
      const Singer& s = singers[c];
      const int32_t at = (c + 5) * (c + 17);
      const double a = std::pow(table.patterns[kSteadyState][at - 1], 4.0);
      const double b = std::pow(table.patterns[kSteadyState][at], 4.0);
      const double phi = ResidualPhase(i) + x * (a - 1.0) * kTwoPi * kNyquist;
      std::vector<std::pair<double, double>> warp;
      for (const auto& [from, to] : s.warpHz) warp.push_back({from / kNyquist, to / kNyquist});
      (void)b;  // frame 0: the weight of the next entry is 0
      const std::complex<double> v = std::polar(Lin(UnvoicedEnvelope(Interp(warp, x))) * s.gain, phi);
      left += v * s.left;
      right += v * s.right;
    }
    ExpectNear(r.Re(i), left.real(), "left re", i);
    ExpectNear(r.Im(i), left.imag(), "left im", i);
    ExpectNear(reference.residualMagnitudes[static_cast<size_t>(i)], right.real(), "right re", i);
    ExpectNear(reference.residualPhases[static_cast<size_t>(i)], right.imag(), "right im", i);
  }
}

// Panning splits a voiced frame's quarter-period layer between the two channels.
TEST(OfflineLayers, PanningSendsTheRoughnessLayerToTheSecondChannel) {
  Rig r(true);
  AnalysisFrame reference;
  reference.AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
  r.values.reference = &reference;
  r.set().SetValue(SetParam::SubHarmonicRoughness, 1.0f, 0.0);
  r.set().SetValue(SetParam::LeadVoice_Panning, 0.75f, 0.0);
  r.values.voiceQuality = 0.001f;
  r.engine().FinishOfflineFrame(r.values);
  double energy = 0.0;
  for (int32_t i = 0; i < kBins; ++i) {
    ExpectNear(reference.residualMagnitudes[static_cast<size_t>(i)], 3.0 * r.Re(i), "re", i);
    ExpectNear(reference.residualPhases[static_cast<size_t>(i)], 3.0 * r.Im(i), "im", i);
    energy += r.Re(i) * r.Re(i);
  }
  EXPECT_GT(energy, 0.0);
}

// Instrument 0's three layers, each a note of frames at the given pitches in region 1.
struct ThreeLayers {
  ThreeLayers(VoiceEngine& e, const std::vector<std::vector<float>>& pitches) {
    for (size_t l = 0; l < 3; ++l) {
      tracks[l].AddRegion(new RegionChunk(), -1);
      auto* note = new RegionChunk();
      tracks[l].AddRegion(note, -1);
      for (float hz : pitches[l]) {
        auto* f = new AnalysisFrame();
        MakeFrame(*f, hz);
        note->AppendFrame(f);
      }
      e.instrumentLayers[l] = &tracks[l];
    }
  }
  TrackChunk tracks[3];
};

// The layer is chosen by the lead's target pitch at the note start and the lead's ratio
// frozen against its reference; a re-expressed factor outside 0.5 .. 2 restarts the note
// once unless the pitch is quantised.
TEST(OfflineVoices, AnInstrumentNoteStartChoosesTheLayerAndRestartsOnAFarRatio) {
  struct Case {
    const char* name;
    float T;
    int32_t quantize;
    int32_t frames;
    size_t layer;
    double ratio;  // the lead's frozen instrument ratio
    double T1;     // T after the frame
    int32_t position;
  };
  const Case cases[] = {
      {"low layer, restarted", 1.0f, 0, 1, 0, (200.0 / 600.0) * 200.0 / 220.0, 200.0 * (200.0 / 600.0) / 600.0, 1},
      {"low layer, quantised", 1.0f, 1, 1, 0, 200.0 / 220.0, 200.0 / 600.0, 1},
      {"low layer, second frame", 1.0f, 1, 2, 0, 200.0 / 220.0, 200.0 / 300.0, 2},
      {"middle layer", 2.0f, 0, 1, 1, 2.0 * 200.0 / 554.0, 1.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    ThreeLayers layers(r.engine(), {{600.0f, 300.0f}, {400.0f}, {1000.0f}});
    r.set().SetValue(SetParam::LeadVoice, 1.0f, 0.0);
    r.set().SetValue(SetParam::LeadVoice_MorphAmount, 1.0f, 0.0);
    r.set().SetValue(SetParam::LeadVoice_MorphInstrument, 0.0f, 0.0);
    r.engine().quantizeOn = c.quantize;
    for (int32_t frame = 0; frame < c.frames; ++frame) {
      MakeFrame(r.frame, kPitch);
      r.values.T = c.T;
      r.values.callerT = c.T;
      r.engine().RenderOfflineVoices(r.values);
    }
    EXPECT_EQ(r.engine().currentLayer[0], &layers.tracks[c.layer]);
    EXPECT_NEAR(r.engine().instrumentRatios[0][0], c.ratio, 1e-5);
    EXPECT_NEAR(r.values.T, c.T1, 1e-5);
    EXPECT_EQ(r.engine().morphPositions[0], c.position);
  }
}

// The half-period layer alone against its formula: a component halfway above each harmonic
// up to 8000 Hz at the envelope's level with a random lift by the shape, averaged with a copy
// delayed by D periods. The random values are drawn here in the order the layer draws them.
TEST(OfflineLayers, HalfPeriodRoughnessGivesItsComponentsFormula) {
  Rig r;
  const double pan = 0.2;
  const double amount = 0.6;
  r.set().SetValue(SetParam::HalfRoughness, static_cast<float>(amount), 0.0);
  r.set().SetValue(SetParam::LeadVoice_Panning, static_cast<float>(pan), 0.0);
  r.set().SetValue(SetParam::VoiceGain, 1.25f, 0.0);
  r.values.voiceQuality = 0.0002f;  // (0.7^3) 0.36 = 0.12348
  const double w = 0.7 * 0.7 * 0.7 * amount * amount;
  const double hop = r.values.hop;
  const double P = kPitch;

  constexpr unsigned kSeed = 12345;
  crt::srand(kSeed);
  int32_t seed = static_cast<int32_t>(-crt::rand() * 0.0030517578125);
  ASSERT_LT(seed, 0);
  RandomSource random;
  const double D = 1.0 + 0.03 * w * random.Gaussian(seed);
  const auto shape = [](double f) {
    return Interp({{0, 6}, {1500, 6}, {2500, 12}, {5000, 6}, {7500, 3}, {22050, 3}}, f);
  };
  std::vector<std::complex<double>> want(kBins);
  for (int32_t h = 0; (h + 1.5) * P <= 8000.0; ++h) {
    const double f = (h + 1.5) * P;
    const double ramp = std::min(f * 0.0004, 1.0);
    const double a = crt::rand() * shape(f) / 32768.0 + VoicedEnvelope(f / kNyquist) - (1.0 - ramp) * 15.0;
    const double A = Lin(a) * 1.25 * (1.0 + 1.5 * w);
    const double phi = 0.3 * h - 0.5 * P * hop * kTwoPi;
    const std::complex<double> comb = (1.0 + std::polar(1.0, -kTwoPi * f * D / P)) / 2.0;
    const double b = (kBins - 1) * f / kNyquist;
    const double b0 = std::floor(b);
    for (int32_t d = -4; d <= 4; ++d) {
      want[static_cast<size_t>(b0 + d)] +=
          std::polar(A * MainLobeSample(static_cast<float>(b - b0 - d), 1.0f), phi) * comb;
    }
  }
  crt::srand(kSeed);
  r.engine().FinishOfflineFrame(r.values);
  for (int32_t i = 0; i < kBins; ++i) {
    const std::complex<double> v = want[static_cast<size_t>(i)] * (1.0 - pan) * w;
    EXPECT_NEAR(r.Re(i), v.real(), 1e-3 * std::abs(v) + 1e-3) << i;
    EXPECT_NEAR(r.Im(i), v.imag(), 1e-3 * std::abs(v) + 1e-3) << i;
  }
}

// A steady harmonic frame at time t: kPitch's harmonics at levels falling 6 dB an octave,
// each with its phase at t, as peaks and as main lobes over silence in the residual.
void MakeSteadyFrame(AnalysisFrame& f, double t) {
  f.FreeContent(0xFFFFFFFFu, 0xFFFFFFFFu, 0);
  f.AllocPeaks(kPeaks, LowWord(FC::Peaks), 0, 1);
  f.AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
  std::fill(f.residualMagnitudes.begin(), f.residualMagnitudes.end(), -200.0f);
  std::fill(f.residualPhases.begin(), f.residualPhases.end(), 0.0f);
  for (int32_t k = 0; k < kPeaks; ++k) {
    const double hz = kPitch * (k + 1.0);
    const auto level = static_cast<float>(kPeakLevel - 20.0 * std::log10(k + 1.0));
    const auto phase = static_cast<float>(std::remainder(kTwoPi * hz * t, kTwoPi));
    f.peakFrequencies[static_cast<size_t>(k)] = static_cast<float>(hz);
    f.peakMagnitudes[static_cast<size_t>(k)] = level;
    f.peakPhases[static_cast<size_t>(k)] = phase;
    VoiceEngine::AddPolarSinusoid(static_cast<float>(hz), level, phase, kBins, static_cast<float>(kNyquist),
                                  f.residualMagnitudes.data(), f.residualPhases.data());
  }
  f.pitch = kPitch;
  f.contentMask |= FC::Pitch;
  f.EnsureFeatureBlock(1);
  f.featureBlock->Value(6) = kFrameLevel;
  f.time = t;
}

// Each voice carries its own phase state from frame to frame, and every voice starts from
// the frame's phases as analysed: a harmony voice's spectrum is the same whether the lead
// voice sounds or not, whatever the lead's transposition (its harmonic map, its locked
// phase, its target pitches and its turn of the frame's phases are its own). And the voice
// is a steady wave: from frame to frame each of its harmonics h turns by 2 pi f_h x hop,
// give or take h times the fundamental's small deviation from that (a slight shift in time
// that keeps its shape).
TEST(OfflineVoices, AHarmonyVoiceSoundsTheSameWhateverTheLeadVoiceDoes) {
  constexpr int32_t kFrames = 12;
  constexpr double kHop = 512.0 / 44100.0;
  struct Case {
    float harmony;
    bool lead;
    float leadRatio;
  };
  for (float harmony : {0.73f, 1.0f}) {
    std::vector<std::vector<float>> spectra[3];
    int32_t run = 0;
    for (const Case c : {Case{harmony, false, 1.0f}, Case{harmony, true, 0.1f}, Case{harmony, true, 1.5f}}) {
      SCOPED_TRACE(testing::Message() << "harmony " << c.harmony << ", lead " << c.lead << " at " << c.leadRatio);
      Rig r;
      r.set().SetValue(VoiceGroupParam(SetParam::LeadVoice, 2), 1.0f,
                       0.0);  // harmony voice 2, which sounds one frame later
      r.set().SetValue(VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, 2), c.harmony, 0.0);
      r.set().SetValue(VoiceGroupParam(SetParam::LeadVoice_Gain, 2), 1.0f, 0.0);
      r.set().SetValue(SetParam::LeadVoice, c.lead ? 1.0f : 0.0f, 0.0);
      VoiceEngine& e = r.engine();
      for (int32_t i = 0; i < kFrames; ++i) {
        MakeSteadyFrame(r.frame, i * kHop);
        e.ApplyTransformations(c.leadRatio, &r.frame, 44100, kHop, 0.0, nullptr);
        // The delay line has turned: slot 0 holds this frame's harmony voice.
        spectra[run].emplace_back(e.voiceBufferRe[0].begin(), e.voiceBufferRe[0].begin() + kBins);
        spectra[run].back().insert(spectra[run].back().end(), e.voiceBufferIm[0].begin(),
                                   e.voiceBufferIm[0].begin() + kBins);
      }
      const auto& made = spectra[run];
      const auto turn = [&](int32_t i, int32_t h) {
        const double f = h * c.harmony * kPitch;
        const auto b = static_cast<size_t>(std::lround(f * (kBins - 1) / kNyquist));
        const auto phase = [&](const std::vector<float>& x) { return std::atan2(x[kBins + b], x[b]); };
        return std::remainder(phase(made[static_cast<size_t>(i)]) - phase(made[static_cast<size_t>(i - 1)]) -
                                  kTwoPi * f * kHop,
                              kTwoPi);
      };
      for (int32_t i = 3; i < kFrames; ++i) {
        EXPECT_LT(std::abs(turn(i, 1)), 0.2) << "frame " << i;
        for (int32_t h = 2; h <= 6; ++h) {
          EXPECT_LT(std::abs(std::remainder(turn(i, h) - h * turn(i, 1), kTwoPi)), 0.3) << "frame " << i << ", h " << h;
        }
      }
      ++run;
    }
    for (int32_t with = 1; with < 3; ++with) {
      for (int32_t i = 0; i < kFrames; ++i) {
        const auto& alone = spectra[0][static_cast<size_t>(i)];
        const auto& other = spectra[with][static_cast<size_t>(i)];
        double energy = 0.0;
        double difference = 0.0;
        for (size_t b = 0; b < alone.size(); ++b) {
          energy += static_cast<double>(alone[b]) * alone[b];
          difference += (static_cast<double>(other[b]) - alone[b]) * (static_cast<double>(other[b]) - alone[b]);
        }
        ASSERT_GT(energy, 0.0) << "frame " << i;
        EXPECT_LT(difference, 1e-10 * energy) << "harmony " << harmony << ", run " << with << ", frame " << i;
      }
    }
  }
}

}  // namespace
