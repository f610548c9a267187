// The offline spectral transformation of a frame and the choir's rendering of a harmonic:
// regions copied or moved to the new harmonics (peaks measured by numpy on a frame the
// real-time analyser made from a sox sawtooth), the neighbour rule of the harmonic map, the
// level ceiling and the shape filter's limit, the pulse mode's train and odd frames, the
// plain voice of whisper and robot, the phase progress of missed frames; the choir singers'
// loop offsets, gains, channels and phases; the choir data set, its measures and the choir
// road with models missing.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Deliverables.h"
#include "tests/voice/analysis/RealtimeTestSupport.h"
#include "tests/voice/engine/EngineRig.h"
#include "tests/voice/engine/EngineTestSupport.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameList.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ChunkStream.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
constexpr int32_t kBins = 513;
// A pitch whose harmonics fall exactly on bins (5 bins apart at 513 bins).
constexpr float kOnBins = 22050.0f * 5.0f / 512.0f;

std::string Measures() { return std::string(SUITE_SOURCE_DIR) + "/tests/voice/engine/transform_measures.py"; }

using engine_test::Capture;
using engine_test::WriteFloats;

void SetPulseMode(ParameterSet& s, bool on) { s.SetValue(SetParam::PulseSynthesis, on ? 1.0f : 0.0f, 0.0); }
void HarmonicMode(ParameterSet& s) { SetPulseMode(s, false); }

void Configure(Envelope& e, float min = -20000.0f, float max = 20000.0f) {
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, min, max, 0.0f, 1,
              false, false);
}

// A harmonic frame: `count` peaks of the pitch with the given levels and phases, and a
// residual of `bins` bins holding each peak as the analysis window's main lobe over silence.
void MakeFrame(AnalysisFrame& f, float pitch, const std::vector<float>& levels, int32_t bins = kBins,
               double time = 1.0) {
  const int32_t count = static_cast<int32_t>(levels.size());
  f.FreeContent(0xFFFFFFFFu, 0xFFFFFFFFu, 0);
  f.AllocPeaks(count, LowWord(FC::Peaks), 0, 1);
  f.AllocResidual(bins, LowWord(FC::Residual), 0, 1);
  std::fill(f.residualMagnitudes.begin(), f.residualMagnitudes.end(), -200.0f);
  std::fill(f.residualPhases.begin(), f.residualPhases.end(), 0.0f);
  for (int32_t k = 0; k < count; ++k) {
    const float phase = static_cast<float>(std::fmod(0.9 * k * k + 0.4, kTwoPi));
    f.peakFrequencies[static_cast<size_t>(k)] = pitch * (k + 1);
    f.peakMagnitudes[static_cast<size_t>(k)] = levels[static_cast<size_t>(k)];
    f.peakPhases[static_cast<size_t>(k)] = phase;
    VoiceEngine::AddPolarSinusoid(pitch * (k + 1), levels[static_cast<size_t>(k)], phase, bins, 22050.0f,
                                  f.residualMagnitudes.data(), f.residualPhases.data());
  }
  f.time = time;
}

// One call of the transformation with its inputs; identity maps and a flat shape filter.
struct Call {
  explicit Call(const std::vector<float>& envelopeAtHarmonics, float pitch) : f0(pitch) {
    Configure(envelope);
    envelope.SetValue(0.0, envelopeAtHarmonics.front());
    for (size_t k = 0; k < envelopeAtHarmonics.size(); ++k) {
      envelope.SetValue(pitch * (k + 1.0) / kNyquist, envelopeAtHarmonics[k]);
    }
    envelope.SetValue(1.0, envelopeAtHarmonics.back());
    for (Envelope* e : {&formants, &timbre}) {
      Configure(*e);
      e->SetValue(1.0, 1.0f);
    }
    Configure(shape);
  }
  // Region bounds halfway (rounded down, plus one) between the peaks' bins.
  void BoundsBetweenPeaks(const AnalysisFrame& f, int32_t bins) {
    bounds.assign(static_cast<size_t>(f.peakCount), bins - 1);
    for (int32_t j = 0; j + 1 < f.peakCount; ++j) {
      const double a = f.peakFrequencies[static_cast<size_t>(j)] * (bins - 1) / kNyquist;
      const double b = f.peakFrequencies[static_cast<size_t>(j + 1)] * (bins - 1) / kNyquist;
      bounds[static_cast<size_t>(j)] = static_cast<int32_t>((a + b) / 2.0) + 1;
    }
  }
  void Run(VoiceEngine& e, AnalysisFrame& source, AnalysisFrame& region, int32_t bins = kBins) {
    re.assign(static_cast<size_t>(bins), 0.0f);
    im.assign(static_cast<size_t>(bins), 0.0f);
    e.TransformSpectrum(f0, r, &source, &region, re.data(), im.data(), &envelope, whisper, robot, 0, 0, &formants,
                        &timbre, &shape, levelOffset, 0.0f, &accumulator, -1.0f, -1, 0, bounds.data(), 0.0);
  }
  double LevelDb(int32_t b) const {
    const double a = std::hypot(re[static_cast<size_t>(b)], im[static_cast<size_t>(b)]);
    return a > 0.0 ? 20.0 * std::log10(a / 32768.0) : -400.0;
  }
  float f0;
  float r = 1.0f;
  float whisper = 0.0f;
  float robot = 0.0f;
  float levelOffset = 0.0f;
  double accumulator = 0.0;
  Envelope envelope, formants, timbre, shape;
  std::vector<int32_t> bounds;
  std::vector<float> re, im;
};

// Levels falling 0.3 dB a harmonic from -30 dB, with a ripple.
std::vector<float> Levels(int32_t count, float top = -30.0f) {
  std::vector<float> v(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) v[static_cast<size_t>(k)] = top - 0.3f * k + 2.0f * std::sin(0.7f * k);
  return v;
}

// At r = 1 with identity maps every harmonic is its own region (bounds 3 bins above each
// harmonic's bin: regions [5(k+1) - 2, 5(k+1) + 3), the lowest from bin 1): each bin of
// the output is the source bin raised by its harmonic's gain (target - peak level), with
// one rotation across the region.
TEST(TransformSpectrum, UnitRatioCopiesEveryRegionBinForBinWithItsGain) {
  engine_test::EngineRig rig("", HarmonicMode);
  VoiceEngine& e = *rig.engine;
  const int32_t count = static_cast<int32_t>(22050.0 / kOnBins + 0.5);  // 102 harmonics
  const std::vector<float> levels = Levels(count);
  AnalysisFrame frame;
  MakeFrame(frame, kOnBins, levels);
  std::vector<float> target(levels);
  for (int32_t k = 0; k < count; ++k) target[static_cast<size_t>(k)] += 4.0f * std::cos(0.3f * k);
  Call call(target, kOnBins);
  call.bounds.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) call.bounds[static_cast<size_t>(k)] = 5 * (k + 1) + 3;
  // The source's bins before the call (its peak phases turn, its residual stays).
  const std::vector<float> sourceLevels = frame.residualMagnitudes;
  const std::vector<float> sourcePhases = frame.residualPhases;
  call.Run(e, frame, frame);
  ASSERT_EQ(e.transformedFrame.peakCount, count);
  for (int32_t k = 0; k < count; ++k) {
    ASSERT_EQ(e.harmonicMap[static_cast<size_t>(k)], k);
    const double gain = std::min(target[static_cast<size_t>(k)], -2.0f) - levels[static_cast<size_t>(k)];
    const int32_t lo = k == 0 ? 1 : 5 * (k + 1) - 2;
    const int32_t hi = std::min(5 * (k + 1) + 3, kBins);
    double rotation = 0.0;
    for (int32_t b = lo; b < hi; ++b) {
      const double expected = DbToAmplitude(static_cast<float>(sourceLevels[static_cast<size_t>(b)] + gain));
      const double got = std::hypot(call.re[static_cast<size_t>(b)], call.im[static_cast<size_t>(b)]);
      EXPECT_NEAR(got, expected, 1e-4 * expected + 1e-9) << "k " << k << " bin " << b;
      const double turn = std::arg(std::complex<double>(call.re[static_cast<size_t>(b)], call.im[static_cast<size_t>(b)])) -
                          sourcePhases[static_cast<size_t>(b)];
      if (b == lo) rotation = turn;
      EXPECT_NEAR(std::remainder(turn - rotation, kTwoPi), 0.0, 1e-3) << "k " << k << " bin " << b;
    }
  }
}

// The analyser's frame of a 200 Hz sawtooth, moved up by 1.5: numpy finds the peaks of the
// output at 300 (k + 1) Hz within one bin, at the envelope's level within 2 dB.
TEST(TransformSpectrum, RatioOfOneAndAHalfPutsTheSawtoothsHarmonicsOnTheNewPitch) {
  realtime_test::Rig analysis;
  const std::vector<float> saw = realtime_test::Sox("0.6 sawtooth 200 vol 0.3");
  std::vector<realtime_test::FramePtr> frames = realtime_test::Analyse(*analysis.analyzer, saw, 512);
  ASSERT_GT(frames.size(), 20u);
  AnalysisFrame& frame = *frames[frames.size() / 2];
  const double f0 = frame.GetPitchHz();
  ASSERT_NEAR(f0, 200.0, 2.0);
  const int32_t bins = frame.residualCount;
  ASSERT_GT(bins, 256);
  ASSERT_GT(frame.peakCount, 10);
  // The analyser's residual is what its peaks left (and noise): the frame's spectrum is
  // rebuilt from its peaks alone, as the window's main lobes over silence, as a frame of the
  // offline pass holds its harmonics.
  std::fill_n(frame.residualMagnitudes.begin(), bins, -200.0f);
  std::fill_n(frame.residualPhases.begin(), bins, 0.0f);
  for (int32_t j = 0; j < frame.peakCount; ++j) {
    const float f = frame.peakFrequencies[static_cast<size_t>(j)];
    const float l = frame.peakMagnitudes[static_cast<size_t>(j)];
    if (f > 0.0f && l != 10000.0f) {
      VoiceEngine::AddPolarSinusoid(f, l, frame.peakPhases[static_cast<size_t>(j)], bins, 22050.0f,
                                    frame.residualMagnitudes.data(), frame.residualPhases.data());
    }
  }

  engine_test::EngineRig rig("", HarmonicMode);
  // The source's own envelope: its peak levels, one point per harmonic, read linearly.
  const int32_t harmonics = static_cast<int32_t>(8000.0 / f0);
  std::vector<float> envelope(static_cast<size_t>(harmonics));
  for (int32_t k = 0; k < harmonics; ++k) envelope[static_cast<size_t>(k)] = frame.peakMagnitudes[static_cast<size_t>(k)];
  auto level = [&](double f) {
    const double x = std::clamp(f / f0 - 1.0, 0.0, harmonics - 1.0);
    const int32_t i = std::min(static_cast<int32_t>(x), harmonics - 2);
    return envelope[static_cast<size_t>(i)] + (x - i) * (envelope[static_cast<size_t>(i + 1)] - envelope[static_cast<size_t>(i)]);
  };
  Call call(envelope, static_cast<float>(f0));
  call.r = 1.5f;
  call.BoundsBetweenPeaks(frame, bins);
  call.Run(*rig.engine, frame, frame, bins);

  // The analyser leaves its top bins (above 21 kHz) near 0 dB, which the gap fill passes
  // on: numpy looks at 0..8 kHz, as a spectrum of its own over 0..22050 Hz.
  const int32_t shown = static_cast<int32_t>(8000.0 * (bins - 1) / kNyquist);
  std::vector<float> db(static_cast<size_t>(bins), -400.0f);
  for (int32_t b = 0; b < shown; ++b) db[static_cast<size_t>(b)] = static_cast<float>(call.LevelDb(b));
  testsupport::TempFolder tmp;
  WriteFloats(tmp / "out.f32", db);
  std::istringstream found(Capture("/usr/bin/python3 " + Measures() + " peaks " + (tmp / "out.f32") + " 40"));
  std::vector<std::pair<double, double>> peaks;
  for (double f, l; found >> f >> l;) peaks.emplace_back(f, l);
  const double binHz = kNyquist / (bins - 1);
  int32_t checked = 0;
  for (int32_t k = 0; 1.5 * f0 * (k + 1) < 4000.0; ++k) {
    const double want = 1.5 * f0 * (k + 1);
    const auto nearest = std::min_element(peaks.begin(), peaks.end(), [&](const auto& a, const auto& b) {
      return std::fabs(a.first - want) < std::fabs(b.first - want);
    });
    ASSERT_NE(nearest, peaks.end());
    EXPECT_NEAR(nearest->first, want, binHz) << "harmonic " << k;
    EXPECT_NEAR(nearest->second, level(want), 2.0) << "harmonic " << k;
    ++checked;
  }
  EXPECT_GE(checked, 8);
  // Between them only what the gap fill keeps of the source lobes' skirts, well under the
  // new harmonics.
  for (const auto& [f, l] : peaks) {
    const double h = f / (1.5 * f0);
    if (f < 7000.0 && std::fabs(h - std::round(h)) > 0.1) {
      EXPECT_LT(l, level(f) - 6.0) << f << " Hz";
    }
  }
}

// A neighbour more than 15 dB stronger takes harmonic k (upwards first, then downwards);
// exactly 15 dB does not. The fundamental keeps its own peak.
TEST(TransformSpectrum, OnlyANeighbourMoreThanFifteenDecibelsStrongerPullsTheMap) {
  struct Case {
    int32_t neighbour;  // +1 above, -1 below the peak of harmonic 4
    float margin;
    int32_t mapped;
  };
  const Case cases[] = {{+1, 15.0f, 4}, {+1, 15.01f, 5}, {-1, 15.0f, 4}, {-1, 15.01f, 3}};
  for (const Case& c : cases) {
    engine_test::EngineRig rig("", HarmonicMode);
    std::vector<float> levels(20, -40.0f);
    levels[static_cast<size_t>(4 + c.neighbour)] = -40.0f + c.margin;
    AnalysisFrame frame;
    MakeFrame(frame, 200.0f, levels);
    Call call(std::vector<float>(20, -30.0f), 200.0f);
    call.BoundsBetweenPeaks(frame, kBins);
    call.Run(*rig.engine, frame, frame);
    EXPECT_EQ(rig.engine->harmonicMap[4], c.mapped) << c.neighbour << " " << c.margin;
    EXPECT_EQ(rig.engine->regionPeakMap[4], c.mapped) << c.neighbour << " " << c.margin;
    EXPECT_EQ(rig.engine->harmonicMap[0], 0);
  }
  // The fundamental is never pulled.
  engine_test::EngineRig rig("", HarmonicMode);
  std::vector<float> levels(20, -40.0f);
  levels[1] = -10.0f;
  AnalysisFrame frame;
  MakeFrame(frame, 200.0f, levels);
  Call call(std::vector<float>(20, -30.0f), 200.0f);
  call.BoundsBetweenPeaks(frame, kBins);
  call.Run(*rig.engine, frame, frame);
  EXPECT_EQ(rig.engine->harmonicMap[0], 0);
}

// Target levels: the envelope plus the offset, never above -2 dB; a shape filter boost
// stops at the fundamental's envelope level - 10 dB and never turns into a cut.
TEST(TransformSpectrum, TargetLevelsKeepTheCeilingAndTheBoostLimit) {
  struct Case {
    float fundamental;  // envelope at the fundamental
    float upper;        // envelope at harmonics 2 and above
    float boost;        // shape filter everywhere
    float offset;
    float expected;     // level of harmonic 5
  };
  const Case cases[] = {
      {-30.0f, -20.0f, 0.0f, 25.0f, -2.0f},    // the ceiling
      {-30.0f, -20.0f, 0.0f, 17.5f, -2.5f},    // just under it
      {-30.0f, -60.0f, 30.0f, 0.0f, -40.0f},   // boost limited to s - 10
      {-30.0f, -60.0f, 5.0f, 0.0f, -55.0f},    // a boost within the limit
      {-30.0f, -35.0f, 30.0f, 0.0f, -35.0f},   // above the limit already: no boost, no cut
      {-30.0f, -60.0f, -6.0f, 0.0f, -66.0f},   // a cut always acts
  };
  for (const Case& c : cases) {
    engine_test::EngineRig rig("", HarmonicMode);
    AnalysisFrame frame;
    MakeFrame(frame, 200.0f, std::vector<float>(40, -40.0f));
    std::vector<float> envelope(40, c.upper);
    envelope[0] = c.fundamental;
    Call call(envelope, 200.0f);
    call.shape.SetValue(0.0, c.boost);
    call.shape.SetValue(1.0, c.boost);
    call.levelOffset = c.offset;
    call.BoundsBetweenPeaks(frame, kBins);
    call.Run(*rig.engine, frame, frame);
    EXPECT_NEAR(rig.engine->transformedFrame.peakMagnitudes[5], c.expected, 1e-4)
        << c.upper << " " << c.boost << " " << c.offset;
  }
}

// Whisper or robot on a voiced frame skips the regions: only the low band stays (one bin
// at this pitch: m = 5, E = 1), the same with either.
TEST(TransformSpectrum, WhisperOrRobotLeavesOnlyTheLowBand) {
  struct Case {
    float whisper, robot;
    bool plain;
  };
  for (const Case c : {Case{0.0f, 0.0f, false}, Case{0.5f, 0.0f, true}, Case{0.0f, 1e-7f, true}, Case{1e-9f, 0.0f, false}}) {
    engine_test::EngineRig rig("", HarmonicMode);
    AnalysisFrame frame;
    MakeFrame(frame, kOnBins, Levels(60));
    Call call(Levels(60), kOnBins);
    call.BoundsBetweenPeaks(frame, kBins);
    call.whisper = c.whisper;
    call.robot = c.robot;
    const std::vector<float> low = {frame.residualMagnitudes[0], frame.residualPhases[0]};
    call.Run(*rig.engine, frame, frame);
    int32_t written = 0;
    for (int32_t b = 1; b < kBins; ++b) written += call.re[static_cast<size_t>(b)] != 0.0f || call.im[static_cast<size_t>(b)] != 0.0f;
    if (c.plain) {
      EXPECT_EQ(written, 0) << c.whisper << " " << c.robot;
      EXPECT_FLOAT_EQ(call.re[0], DbToAmplitude(low[0]) * std::cos(low[1]));
    } else {
      EXPECT_GT(written, 300) << c.whisper << " " << c.robot;
    }
  }
}

// Pulse mode: the train runs on to just past the frame (pulses 1 / (f0 r) apart), never
// holding more than 60, the oldest dropped first; odd frames add nothing to the output.
TEST(TransformSpectrum, PulseModeExtendsTheTrainAndAddsNothingOnOddFrames) {
  engine_test::EngineRig rig("", [](ParameterSet& s) { SetPulseMode(s, true); });
  VoiceEngine& e = *rig.engine;
  ASSERT_TRUE(e.hasPulseTrain);
  AnalysisFrame frame;
  const float f0 = 150.0f;
  double lastOldest = -1.0;
  bool dropped = false;
  for (int32_t n = 0; n < 16; ++n) {
    e.frameCounter = n;
    MakeFrame(frame, f0, Levels(40), kBins, n * e.framePeriod);
    Call call(Levels(40), f0);
    call.BoundsBetweenPeaks(frame, kBins);
    call.Run(e, frame, frame);
    double sum = 0.0;
    for (int32_t b = 0; b < kBins; ++b) sum += std::fabs(call.re[static_cast<size_t>(b)]) + std::fabs(call.im[static_cast<size_t>(b)]);
    if (n % 2 == 1) {
      EXPECT_EQ(sum, 0.0) << "frame " << n;
    } else {
      EXPECT_GT(sum, 0.0) << "frame " << n;
    }
    ASSERT_LE(e.pulseCount, 60);
    ASSERT_GE(e.pulseCount, 1);
    // The newest pulse lies within one period of a quarter of the padding's frames ahead.
    const double newest = e.pulseTimes[static_cast<size_t>(e.pulseCount - 1)];
    const double ahead = n * e.framePeriod + (e.zeroPadFactor + 1e-8) * 0.25 * e.framePeriod;
    if (n > 0) {
      EXPECT_LT(newest, ahead) << n;
      EXPECT_GE(newest + 1.0 / f0, ahead - 1e-9) << n;
    }
    for (int32_t i = 1; i < e.pulseCount; ++i) {
      EXPECT_NEAR(e.pulseTimes[static_cast<size_t>(i)] - e.pulseTimes[static_cast<size_t>(i - 1)], 1.0 / f0, 1e-9);
    }
    if (e.pulseCount == 60) {
      dropped = dropped || e.pulseTimes[0] > lastOldest + 1e-12;
      lastOldest = e.pulseTimes[0];
    } else {
      lastOldest = e.pulseTimes[0];
    }
  }
  // 16 frames of 11.6 ms hold about 28 periods of 150 Hz: run on until the train is full.
  for (int32_t n = 16; n < 40; ++n) {
    e.frameCounter = n;
    MakeFrame(frame, f0, Levels(40), kBins, n * e.framePeriod);
    Call call(Levels(40), f0);
    call.BoundsBetweenPeaks(frame, kBins);
    const double oldest = e.pulseTimes[0];
    const int32_t before = e.pulseCount;
    call.Run(e, frame, frame);
    ASSERT_LE(e.pulseCount, 60);
    if (before == 60) {
      dropped = dropped || e.pulseTimes[0] > oldest;
    }
  }
  EXPECT_EQ(e.pulseCount, 60);
  EXPECT_TRUE(dropped);
}

// A frame at least 1.5 frame periods after the last takes the nominal progress of the whole
// frames missed, (m0 + 1) fm T n 2 pi, out of the accumulator (r = 1: nothing else moves it
// while the previous target pitch is unset).
TEST(TransformSpectrum, ALateFrameTakesTheMissedPhaseProgressOut) {
  struct Case {
    double periodsLate;
    int32_t missed;
  };
  for (const Case c : {Case{1.0, 0}, Case{1.49, 0}, Case{1.5, 0}, Case{2.0, 1}, Case{3.5, 2}, Case{5.0, 4}}) {
    engine_test::EngineRig rig("", HarmonicMode);
    VoiceEngine& e = *rig.engine;
    e.frameCounter = 5;
    e.lastFrameTime = 1.0;
    const double T = e.framePeriod;
    AnalysisFrame frame;
    MakeFrame(frame, 200.0f, Levels(40), kBins, 1.0 + c.periodsLate * T);
    Call call(Levels(40), 200.0f);
    call.BoundsBetweenPeaks(frame, kBins);
    call.accumulator = 0.25;
    call.Run(e, frame, frame);
    EXPECT_NEAR(call.accumulator - 0.25, -c.missed * 200.0 * T * kTwoPi, 1e-9) << c.periodsLate;
  }
}

// A region frame from a file may hold more bins than the engine's spectrum arrays: the
// transformation works over the arrays' 8194 bins and leaves the caller's arrays beyond them.
TEST(TransformSpectrum, AFrameWiderThanTheEnginesArraysIsLimitedToThem) {
  for (int32_t bins : {VoiceEngine::kSpectrumLength, VoiceEngine::kSpectrumLength + 1, 16385}) {
    engine_test::EngineRig rig("", HarmonicMode);
    AnalysisFrame frame;
    MakeFrame(frame, 200.0f, Levels(100), bins);
    Call call(Levels(100), 200.0f);
    call.r = 1.5f;
    call.BoundsBetweenPeaks(frame, bins);
    call.Run(*rig.engine, frame, frame, bins);
    double inside = 0.0, beyond = 0.0;
    for (int32_t b = 0; b < bins; ++b) {
      const double a = std::hypot(call.re[static_cast<size_t>(b)], call.im[static_cast<size_t>(b)]);
      (b < VoiceEngine::kSpectrumLength ? inside : beyond) += a;
    }
    EXPECT_GT(inside, 0.0) << bins;
    EXPECT_EQ(beyond, 0.0) << bins;
    EXPECT_LE(rig.engine->transformedFrame.residualCount, VoiceEngine::kSpectrumLength) << bins;
  }
}

// ---- the choir ----

// An engine with the choir on (and a second channel), whose first model the test provides:
// `frames` silent frames of 513 bins at 162.5 Hz, the loop 2 .. 302; frame `loud` holds a
// flat residual at -30 dB.
struct ChoirRig {
  explicit ChoirRig(int32_t loud = -1) : rig("", [](ParameterSet& s) {
    HarmonicMode(s);
    s.SetValue(SetParam::Choir, 1.0f, 0.0);
    s.SetValue(SetParam::SecondOutput, 1.0f, 0.0);
  }) {
    VoiceEngine& e = *rig.engine;
    for (int32_t i = 0; i < 310; ++i) {
      auto* f = new AnalysisFrame();
      f->time = i * 0.01;
      f->AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
      f->AllocPeaks(60, LowWord(FC::Peaks), 0, 1);
      for (int32_t b = 0; b < kBins; ++b) {
        f->residualMagnitudes[static_cast<size_t>(b)] = i == loud ? -30.0f : -FLT_MAX;
        f->residualPhases[static_cast<size_t>(b)] = static_cast<float>(std::fmod(0.37 * b, kTwoPi));
      }
      model.AppendFrame(f);
    }
    for (VoiceEngine::ChoirModel& m : e.choirModels) m.frames = nullptr;
    VoiceEngine::ChoirModel& first = e.choirModels[0];
    first.frames = &model;
    first.firstFrame = 2;
    first.lastFrame = 302;
    first.pitch = 162.5f;
    Configure(first.envelope);
    for (auto& ring : e.choirEnvelopes) Configure(*ring);
    for (float& v : e.targetPitchHistory.values) v = 162.5f;
    e.voicedRun = 30;
    out.AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
    std::fill(out.residualMagnitudes.begin(), out.residualMagnitudes.end(), -200.0f);
  }
  // Only singer v sings, with the given weights, gain and detune.
  void Solo(int32_t v, double left = 0.5, double right = 0.5) {
    for (size_t i = 0; i < rig.engine->choirVoices.size(); ++i) {
      VoiceEngine::ChoirVoice& s = rig.engine->choirVoices[i];
      if (static_cast<int32_t>(i) != v) s.gain = 0.0f;
      else s.left = left, s.right = right;
    }
  }
  void Clear() {
    VoiceEngine& e = *rig.engine;
    for (auto* a : {&e.transformReal, &e.transformImag, &e.secondAccumulatorRe, &e.secondAccumulatorIm}) {
      std::fill(a->begin(), a->end(), 0.0f);
    }
    for (auto* group : {&e.voiceBufferRe, &e.voiceBufferIm, &e.secondVoiceBufferRe, &e.secondVoiceBufferIm}) {
      for (auto& a : *group) std::fill(a.begin(), a.end(), 0.0f);
    }
  }
  double Energy(const std::vector<float>& a) const {
    double s = 0.0;
    for (float v : a) s += static_cast<double>(v) * v;
    return s;
  }
  // The first and second channel arrays of singer v.
  std::vector<float>& FirstRe(int32_t v) {
    VoiceEngine& e = *rig.engine;
    const int32_t pair = e.choirVoices[static_cast<size_t>(v)].outputPair;
    return pair <= 0 ? e.transformReal : e.voiceBufferRe[static_cast<size_t>(pair - 1)];
  }
  std::vector<float>& SecondRe(int32_t v) {
    VoiceEngine& e = *rig.engine;
    const int32_t pair = e.choirVoices[static_cast<size_t>(v)].outputPair;
    return pair <= 0 ? e.secondAccumulatorRe : e.secondVoiceBufferRe[static_cast<size_t>(pair - 1)];
  }
  void Sing(int32_t k) { rig.engine->SynthesizeChoirRegion(k, 0.0f, 0.0f, 0.0f, out, rig.engine->choirEnvelopes, 0.0f, 1.0f); }
  engine_test::EngineRig rig;
  RegionChunk model;
  AnalysisFrame out;
};

// Singer v reads frame (frameCounter + (v + 5)(v + 17)) mod 300 + 2 of its model: the loop
// offsets 85, 108, 133, 160, 189 and 220 (the odd singers on the first model, the second
// being absent). Only the loud frame sounds.
TEST(SynthesizeChoirRegion, EachSingerReadsTheLoopAtItsOwnOffset) {
  const int32_t offsets[] = {85, 108, 133, 160, 189, 220};
  const int32_t counter = 7;
  for (int32_t v = 0; v < 6; ++v) {
    for (int32_t shift : {0, 1, -1}) {
      ChoirRig choir((counter + offsets[v]) % 300 + 2 + shift);
      choir.Solo(v);
      choir.rig.engine->frameCounter = counter;
      choir.Clear();
      choir.Sing(3);
      const double energy = choir.Energy(choir.FirstRe(v)) + choir.Energy(choir.SecondRe(v));
      if (shift == 0) {
        EXPECT_GT(energy, 0.0) << "singer " << v;
      } else {
        EXPECT_EQ(energy, 0.0) << "singer " << v << " shift " << shift;
      }
    }
  }
}

// A singer of gain 0 adds nothing anywhere and its running phases stay; `left` 0 writes
// nothing into the first channel or the frame, and leaves the second channel as it was.
TEST(SynthesizeChoirRegion, GainAndChannelWeightsGateEachSingersOutput) {
  const int32_t counter = 11;
  const int32_t loud = (counter + 85) % 300 + 2;  // singer 0's frame
  ChoirRig reference(loud);
  reference.Solo(0, 0.5, 0.5);
  reference.rig.engine->frameCounter = counter;
  reference.Clear();
  reference.Sing(2);
  const std::vector<float> second = reference.rig.engine->secondAccumulatorRe;
  ASSERT_GT(reference.Energy(second), 0.0);

  ChoirRig silent(loud);
  silent.Solo(0);
  silent.rig.engine->choirVoices[0].gain = 0.0f;
  silent.rig.engine->frameCounter = counter;
  const std::vector<double> phases = silent.rig.engine->choirPhases[0];
  silent.Clear();
  silent.Sing(2);
  EXPECT_EQ(silent.Energy(silent.rig.engine->transformReal) + silent.Energy(silent.rig.engine->secondAccumulatorRe), 0.0);
  EXPECT_EQ(silent.rig.engine->choirPhases[0], phases);
  for (float l : silent.out.residualMagnitudes) ASSERT_EQ(l, -200.0f);

  ChoirRig right(loud);
  right.Solo(0, 0.0, 0.5);
  right.rig.engine->frameCounter = counter;
  right.Clear();
  right.Sing(2);
  EXPECT_EQ(right.Energy(right.rig.engine->transformReal) + right.Energy(right.rig.engine->transformImag), 0.0);
  for (float l : right.out.residualMagnitudes) ASSERT_EQ(l, -200.0f);
  EXPECT_EQ(right.rig.engine->secondAccumulatorRe, second);
}

// A singer exactly on the model's harmonic (fv = fm): the running phase stays, and each bin
// reads the model frame at its own position, raised by E - level_m + 3 = 3 dB.
TEST(SynthesizeChoirRegion, OnTheModelsHarmonicTheRunningPhaseStaysAndBinsReadInPlace) {
  const int32_t counter = 20;
  const int32_t loud = (counter + 85) % 300 + 2;
  ChoirRig choir(loud);
  choir.Solo(0);
  VoiceEngine& e = *choir.rig.engine;
  e.frameCounter = counter;
  e.choirPhases[0][4] = 1.25;
  choir.Clear();
  choir.Sing(4);
  EXPECT_EQ(e.choirPhases[0][4], 1.25);
  // Harmonic 5 of 162.5 Hz: bins round(512 x 812.5 / 22050) +- round(512 x 162.5 / 44100).
  const int32_t c = static_cast<int32_t>(512.0 * 812.5 / 22050.0 + 0.5);
  const int32_t h = static_cast<int32_t>(512.0 * 162.5 / 44100.0 + 0.5);
  const AnalysisFrame& model = *choir.model.GetFrame(loud);
  for (int32_t b = 0; b < kBins; ++b) {
    const bool inside = b >= c - h && b < c + h;
    if (!inside) {
      EXPECT_EQ(choir.out.residualMagnitudes[static_cast<size_t>(b)], -200.0f) << b;
      continue;
    }
    EXPECT_NEAR(choir.out.residualMagnitudes[static_cast<size_t>(b)], -30.0f + 3.0f, 1e-4) << b;
    EXPECT_NEAR(std::remainder(choir.out.residualPhases[static_cast<size_t>(b)] -
                                   (model.residualPhases[static_cast<size_t>(b)] + 1.25),
                               kTwoPi),
                0.0, 1e-5)
        << b;
  }
}

// A model frame with fewer bins than the processed frame spans the same 0..22050 Hz: the
// singer reads it at the same frequency, within its own bins (the regions of harmonics 12 and
// 23, bins 43..46 and 85..88 of 513, lie at bins 3.3..3.5 and 6.5..6.7 of a 40-bin frame;
// that of harmonic 1 at its start). Levels rising 0.5 dB a model bin show where it was read.
TEST(SynthesizeChoirRegion, AShortModelFrameIsReadOnlyWithinItsOwnBins) {
  const int32_t counter = 3;
  const int32_t loud = (counter + 85) % 300 + 2;
  constexpr int32_t kShort = 40;
  ChoirRig choir(loud);
  choir.Solo(0);
  AnalysisFrame& model = *choir.model.GetFrame(loud);
  model.AllocResidual(kShort, LowWord(FC::Residual), 0, 0);
  model.residualCount = kShort;
  model.residualMagnitudes.resize(kShort);
  model.residualPhases.resize(kShort);
  for (int32_t b = 0; b < kShort; ++b) model.residualMagnitudes[static_cast<size_t>(b)] = -60.0f + 0.5f * b;
  choir.rig.engine->frameCounter = counter;
  const int32_t h = static_cast<int32_t>(512.0 * 162.5 / 44100.0 + 0.5);
  for (int32_t k : {11, 22, 0}) {
    choir.Clear();
    std::fill(choir.out.residualMagnitudes.begin(), choir.out.residualMagnitudes.end(), -200.0f);
    choir.Sing(k);
    EXPECT_GT(choir.Energy(choir.rig.engine->transformReal), 0.0) << k;
    if (k == 0) continue;
    // On the model's harmonic, raised by E - level_m + 3 = 3 dB.
    const int32_t c = static_cast<int32_t>(512.0 * 162.5 * (k + 1) / 22050.0 + 0.5);
    for (int32_t b = c - h; b < c + h; ++b) {
      const double s = b * (kShort - 1) / 512.0;
      EXPECT_NEAR(choir.out.residualMagnitudes[static_cast<size_t>(b)], -60.0 + 0.5 * s + 3.0, 1e-3) << k << " " << b;
    }
  }
}

// ---- the choir data ----

std::vector<float> FrameLevels(const FrameList& list, int32_t first, int32_t count) {
  std::vector<float> out;
  for (int32_t i = first; i < first + count; ++i) {
    const AnalysisFrame& f = *list.GetFrame(i);
    out.insert(out.end(), f.residualMagnitudes.begin(), f.residualMagnitudes.begin() + f.residualCount);
  }
  return out;
}

FrameList* FirstFrames(SmsDocument& d) {
  TrackChunk* track = d.GetTrack(0, 0);
  return track != nullptr && track->GetRegionCount() > 0 ? track->GetRegion(0) : nullptr;
}

// The data tool writes the same files again; the models hold the frames their loops read.
TEST(ChoirData, TheToolWritesTheSameFilesEveryTime) {
  testsupport::TempFolder tmp;
  std::filesystem::create_directories(tmp.path() / "choir");
  ASSERT_EQ(testsupport::Run(std::string(MELKORA_DATA_TOOL) + " " + tmp.path().string() + " --neutral"), 0);
  for (const char* name : {"choir/E4Amx94L.sms", "choir/E4Amx94.env", "B4Omx94_left_FR172.sms", "B4Omx94_left.env",
                           "qelvd1.dat", "qelvd2.dat", "whisper_new_44_frame.sms"}) {
    EXPECT_EQ(testsupport::Run("cmp -s " + (tmp / name) + " " + std::string(MELKORA_NEUTRAL_DATA) + "/" + name), 0)
        << name;
  }
  engine_test::EngineRig rig(MELKORA_NEUTRAL_DATA, [](ParameterSet& s) { s.SetValue(SetParam::Choir, 1.0f, 0.0); });
  ASSERT_NE(rig.engine->choirModels[0].frames, nullptr);
  ASSERT_NE(rig.engine->choirModels[1].frames, nullptr);
  EXPECT_GE(rig.engine->choirModels[0].frames->GetFrameCount(), 415);
  EXPECT_GE(rig.engine->choirModels[1].frames->GetFrameCount(), 265);
  EXPECT_GT(rig.engine->choirModels[0].envelope.GetCount(), 100);
}

// Each model is a sung vowel: numpy finds its pitch and its first two formants (Peterson and
// Barney's men: "ah" 730 and 1090 Hz, "aw" 570 and 840 Hz); the breath halfway between the
// harmonics has the breath data's spectrum against the voice (the breath frames over the
// level the engine divides them by), band by band within 5 dB of one offset (the windows'
// lobes reach a little between the lower voice's harmonics), and that offset
// puts it 15 to 30 dB under the breath data: a singing voice's breath, not a whisper.
TEST(ChoirData, TheModelsAreSungVowelsWithTheBreathDatasBreath) {
  struct Case {
    const char* file;
    double pitch, f1, f2;
  };
  const std::string data = MELKORA_TEST_DATA;
  SmsDocument breathDocument;
  ASSERT_EQ(breathDocument.Load((data + "/qelvd2.dat").c_str(), false, nullptr), ChunkResult::kOk);
  Envelope reference;
  {
    std::FILE* file = std::fopen((data + "/qelvd1.dat").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ChunkStream stream(file, 0);
    ASSERT_EQ(reference.Read(stream), ChunkResult::kOk);
    std::fclose(file);
  }
  testsupport::TempFolder tmp;
  WriteFloats(tmp / "breath.f32", FrameLevels(*FirstFrames(breathDocument), 10, 20));
  std::istringstream breathBands(Capture("/usr/bin/python3 " + Measures() + " shape " + (tmp / "breath.f32") + " 513"));
  std::vector<double> breath;
  for (double lo, hi, l; breathBands >> lo >> hi >> l;) breath.push_back(l - reference.GetValue(std::sqrt(lo * hi) / kNyquist));
  ASSERT_EQ(breath.size(), 3u);

  for (const Case c : {Case{"choir/E4Amx94L.sms", 162.5, 730, 1090}, Case{"B4Omx94_left_FR172.sms", 247.17, 570, 840}}) {
    SmsDocument d;
    ASSERT_EQ(d.Load((data + "/" + c.file).c_str(), false, nullptr), ChunkResult::kOk) << c.file;
    FrameList* list = FirstFrames(d);
    ASSERT_NE(list, nullptr);
    WriteFloats(tmp / "vowel.f32", FrameLevels(*list, 100, 40));
    std::istringstream measured(Capture("/usr/bin/python3 " + Measures() + " vowel " + (tmp / "vowel.f32") + " 513"));
    double pitch = 0, f1 = 0, f2 = 0;
    measured >> pitch >> f1 >> f2;
    EXPECT_NEAR(pitch, c.pitch, 0.01 * c.pitch) << c.file;
    EXPECT_NEAR(f1, c.f1, 0.15 * c.f1) << c.file;
    EXPECT_NEAR(f2, c.f2, 0.15 * c.f2) << c.file;
    std::vector<double> offsets;
    for (double lo, hi, ratio; measured >> lo >> hi >> ratio;) offsets.push_back(ratio - breath[offsets.size()]);
    ASSERT_EQ(offsets.size(), breath.size()) << c.file;
    const auto [least, most] = std::minmax_element(offsets.begin(), offsets.end());
    EXPECT_LT(*most - *least, 5.0) << c.file;
    EXPECT_GT(*least, -30.0) << c.file;
    EXPECT_LT(*most, -15.0) << c.file;
  }
}

// The choir road on the data set, on it without the second model, and without any model:
// finite output every time; nothing from the choir without the first model.
TEST(ChoirData, TheChoirRoadStaysFiniteWithModelsMissing) {
  testsupport::TempFolder partial, none;
  std::filesystem::create_directories(partial.path() / "choir");
  for (const char* name : {"choir/E4Amx94L.sms", "choir/E4Amx94.env"}) {
    std::filesystem::copy_file(std::string(MELKORA_NEUTRAL_DATA) + "/" + name, partial.path() / name);
  }
  struct Case {
    std::string dir;
    bool first, second;
  };
  for (const Case& c : {Case{MELKORA_NEUTRAL_DATA, true, true}, Case{partial.path().string(), true, false},
                        Case{none.path().string(), false, false}}) {
    engine_test::EngineRig rig(c.dir, [](ParameterSet& s) {
      HarmonicMode(s);
      s.SetValue(SetParam::Choir, 1.0f, 0.0);
    });
    VoiceEngine& e = *rig.engine;
    EXPECT_EQ(e.choirModels[0].frames != nullptr, c.first) << c.dir;
    EXPECT_EQ(e.choirModels[1].frames != nullptr, c.second) << c.dir;
    AnalysisFrame frame;
    double energy = 0.0;
    double accumulator = 0.0;
    for (int32_t n = 0; n < 6; ++n) {
      e.frameCounter = n;
      e.voicedRun = n + 1;
      std::rotate(e.targetPitchHistory.values.begin(), e.targetPitchHistory.values.begin() + 1, e.targetPitchHistory.values.end());
      e.targetPitchHistory.values.back() = 180.0f;
      MakeFrame(frame, 180.0f, Levels(60), kBins, n * e.framePeriod);
      Call call(Levels(60), 180.0f);
      call.BoundsBetweenPeaks(frame, kBins);
      call.accumulator = accumulator;
      call.Run(e, frame, frame);
      accumulator = call.accumulator;
      e.lastFrameTime = frame.time;
      for (int32_t b = 0; b < kBins; ++b) {
        ASSERT_TRUE(std::isfinite(call.re[static_cast<size_t>(b)]) && std::isfinite(call.im[static_cast<size_t>(b)]))
            << c.dir << " frame " << n << " bin " << b;
        if (b > 8) energy += std::hypot(call.re[static_cast<size_t>(b)], call.im[static_cast<size_t>(b)]);
      }
      ASSERT_TRUE(std::isfinite(accumulator));
    }
    // The first model sings; without it only the low band comes out.
    EXPECT_EQ(energy > 0.0, c.first) << c.dir;
  }
}

}  // namespace
