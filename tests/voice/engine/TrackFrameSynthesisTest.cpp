// The offline synthesis of a track's hops: a track of frames of a known harmonic voice,
// rendered hop by hop through a time map, comes out at the track's pitch (measured by
// autocorrelation) and at the level the live road gives the same grain; a map that doubles
// source time moves the pitch change to half the time; an empty track and times outside the
// track give silence; frames of another resolution than the engine's are read in place; a
// voiced run starts on the recording's pitch mark, the pulse gains follow the gain curves of
// the pulse mode, and a second model takes over the grain's low band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "tests/voice/engine/EngineRig.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

using FC = FrameContent;
constexpr double kRate = 44100.0;
constexpr double kHop = 512.0 / kRate;
constexpr double kBandEdge = 22050.0;

// The grain's level over frequency: flat up to 3 kHz, falling to nothing at 6 kHz.
double GrainLevel(double f) { return f < 3000.0 ? 1000.0 : f < 6000.0 ? 1000.0 * (6000.0 - f) / 3000.0 : 0.0; }

// A frame of `bins` residual bins (level and phase) with the grain at zero phase, at pitch hz.
AnalysisFrame* GrainFrame(double time, float hz, int32_t bins) {
  auto* f = new AnalysisFrame();
  EXPECT_EQ(f->AllocResidual(bins, LowWord(FC::Residual), 0, 1), ChunkResult::kOk);
  f->residualCount = bins;
  for (int32_t k = 0; k < bins; ++k) {
    f->residualMagnitudes[static_cast<size_t>(k)] = static_cast<float>(GrainLevel(kBandEdge * k / (bins - 1)));
    f->residualPhases[static_cast<size_t>(k)] = 0.0f;
  }
  f->contentMask |= FC::Pitch;
  f->pitch = hz;
  f->time = time;
  return f;
}

// A one-region track of `frames` frames one hop apart; frame i has the pitch pitchAt(i).
template <typename Pitch>
std::unique_ptr<TrackChunk> GrainTrack(int frames, Pitch pitchAt, int32_t bins = 513) {
  auto track = std::make_unique<TrackChunk>();
  track->framePeriod = kHop;
  auto* region = new RegionChunk();
  region->duration = frames * kHop;
  EXPECT_EQ(track->AddRegion(region, -1), ChunkResult::kOk);
  for (int i = 0; i < frames; ++i) EXPECT_EQ(track->AddFrame(GrainFrame(i * kHop, pitchAt(i), bins)), ChunkResult::kOk);
  return track;
}

// A straight time map through (0, y0) and (1, y1).
std::unique_ptr<Envelope> LineMap(float y0, float y1) {
  auto map = std::make_unique<Envelope>();
  map->Configure(EnvelopeMode::PointList, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -10.0f, 10.0f, 0.0f,
                 1, false, false);
  map->SetValue(0.0, y0);
  map->SetValue(1.0, y1);
  return map;
}

// The 16-bit hops of `hops` calls.
std::vector<double> RenderTrack(VoiceEngine& engine, Envelope* map, TrackChunk* track, int hops) {
  std::vector<double> out;
  AnalysisFrame frame;
  for (int i = 0; i < hops; ++i) {
    engine.SynthesizeTrackFrame(map, track, &frame, 22050.0f, false);
    for (int32_t k = 0; k < engine.frameSize; ++k) out.push_back(engine.outputSamples16[static_cast<size_t>(k)]);
  }
  return out;
}

double Rms(const std::vector<double>& x, size_t from, size_t to) {
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The fundamental (Hz) of x[from, to) by its autocorrelation between 60 and 600 Hz: the
// shortest lag whose local peak comes within 10 % of the highest (a periodic signal peaks
// at every multiple of its period), refined by a parabola through it; 0 for silence.
double Pitch(const std::vector<double>& x, size_t from, size_t to) {
  const int32_t minLag = static_cast<int32_t>(kRate / 600.0);
  const int32_t maxLag = static_cast<int32_t>(kRate / 60.0);
  std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
  for (int32_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double sum = 0.0;
    for (size_t i = from; i + static_cast<size_t>(lag) < to; ++i) sum += x[i] * x[i + static_cast<size_t>(lag)];
    r[static_cast<size_t>(lag)] = sum / static_cast<double>(to - from - static_cast<size_t>(lag));
  }
  int32_t best = minLag;
  for (int32_t lag = minLag; lag <= maxLag; ++lag)
    if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)]) best = lag;
  if (!(r[static_cast<size_t>(best)] > 0.0)) return 0.0;
  const double top = r[static_cast<size_t>(best)];
  for (int32_t lag = minLag; lag < best; ++lag) {
    const double v = r[static_cast<size_t>(lag)];
    if (v >= 0.9 * top && v >= r[static_cast<size_t>(lag - 1)] && v >= r[static_cast<size_t>(lag + 1)]) {
      best = lag;
      break;
    }
  }
  const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)], c = r[static_cast<size_t>(best + 1)];
  const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
  return kRate / (best + shift);
}

// The pulse window of the live road (half a transform), so that the two roads sum the same
// pulses.
void LiveWindow(ParameterSet& set) { set.SetValue(SetParam::TimeStretch, 2.0f, 0.0); }

TEST(TrackFrameSynthesis, IdentityMapGivesTheTrackPitchAtTheLiveLevelForEveryFrameResolution) {
  constexpr int kHops = 40;
  constexpr size_t kFrom = 6 * 512;  // after the first pulses have filled the window
  for (const int32_t bins : {513, 257, 2049}) {
    SCOPED_TRACE(bins);
    engine_test::EngineRig offline("", LiveWindow);
    auto track = GrainTrack(kHops + 4, [](int) { return 220.0f; }, bins);
    auto identity = LineMap(0.0f, 1.0f);
    const std::vector<double> out = RenderTrack(*offline.engine, identity.get(), track.get(), kHops);
    EXPECT_NEAR(Pitch(out, kFrom, out.size()), 220.0, 2.2);
    EXPECT_EQ(offline.engine->frameCounter, kHops);
    EXPECT_DOUBLE_EQ(offline.engine->lastFrameTime, (kHops - 1) * kHop);

    // The live road on the same grain (as real and imaginary parts, which at zero phase are
    // the level and 0) at the same pitch.
    engine_test::EngineRig live("", LiveWindow);
    std::vector<double> reference;
    for (int i = 0; i < kHops; ++i) {
      std::unique_ptr<AnalysisFrame> grain(GrainFrame(i * kHop, 220.0f, 513));
      live.engine->SynthesizeFrame(grain.get(), 22050.0f, false);
      for (int32_t k = 0; k < live.engine->frameSize; ++k) reference.push_back(live.engine->outputSamples16[static_cast<size_t>(k)]);
    }
    const double level = Rms(reference, kFrom, reference.size());
    ASSERT_GT(level, 100.0);
    EXPECT_NEAR(Rms(out, kFrom, out.size()) / level, 1.0, 0.03);
  }
}

TEST(TrackFrameSynthesis, NarrowWindowSumsOneAndAHalfHopsOfPulsesWithinHalfATransform) {
  // Parameter 108 below 1.00000001 narrows the pulse window to 1.5 hops (at 220 Hz). With the
  // padding of 2 half a transform is 1 hop, which the window never exceeds (a grain delayed
  // further would wrap round the transform and cost a sixth of the level): the output stays
  // as it was. With a padding of 4 (2 hops) the narrower window keeps pitch and level, since
  // the output stage keeps only the hop's own span of each transform.
  constexpr int kHops = 30;
  constexpr size_t kFrom = 8 * 512;
  auto track = GrainTrack(kHops + 4, [](int) { return 220.0f; });
  struct Case {
    float padding;
    double low;
    double high;
  } cases[] = {{4.0f, 0.95, 1.05}, {2.0f, 1.0, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.padding);
    static float padding;
    padding = c.padding;
    engine_test::EngineRig wide("", [](ParameterSet& set) {
      LiveWindow(set);
      set.SetValue(SetParam::ZeroPadFactor, padding, 0.0);
    });
    engine_test::EngineRig narrow("", [](ParameterSet& set) {
      set.SetValue(SetParam::TimeStretch, 1.0f, 0.0);
      set.SetValue(SetParam::ZeroPadFactor, padding, 0.0);
    });
    const std::vector<double> a = RenderTrack(*wide.engine, nullptr, track.get(), kHops);
    const std::vector<double> b = RenderTrack(*narrow.engine, nullptr, track.get(), kHops);
    EXPECT_NEAR(Pitch(b, kFrom, b.size()), 220.0, 2.2);
    const double ratio = Rms(b, kFrom, b.size()) / Rms(a, kFrom, a.size());
    EXPECT_GE(ratio, c.low);
    EXPECT_LE(ratio, c.high);
  }
}

TEST(TrackFrameSynthesis, MapThatDoublesSourceTimeReachesThePitchChangeAtHalfTheTime) {
  // The voice moves from 220 to 330 Hz at source frame 40 (0.464 s).
  constexpr int kHops = 60;
  auto track = GrainTrack(90, [](int i) { return i < 40 ? 220.0f : 330.0f; });
  const size_t hop = 512;
  struct Case {
    float slope;
    double early;  // hops 6..16
    double late;   // hops 26..36: past the change at double speed, before it at normal speed
  } cases[] = {{1.0f, 220.0, 220.0}, {2.0f, 220.0, 330.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slope);
    engine_test::EngineRig rig("", LiveWindow);
    auto map = LineMap(0.0f, c.slope);
    const std::vector<double> out = RenderTrack(*rig.engine, map.get(), track.get(), kHops);
    EXPECT_NEAR(Pitch(out, 6 * hop, 16 * hop), c.early, c.early * 0.01);
    EXPECT_NEAR(Pitch(out, 26 * hop, 36 * hop), c.late, c.late * 0.01);
  }
}

TEST(TrackFrameSynthesis, EmptyTracksAndTimesBeforeTheTrackAreSilent) {
  auto empty = std::make_unique<TrackChunk>();
  auto noFrames = std::make_unique<TrackChunk>();
  auto* region = new RegionChunk();
  region->duration = 1.0;
  ASSERT_EQ(noFrames->AddRegion(region, -1), ChunkResult::kOk);
  for (TrackChunk* track : {empty.get(), noFrames.get(), static_cast<TrackChunk*>(nullptr)}) {
    engine_test::EngineRig rig("", LiveWindow);
    const std::vector<double> out = RenderTrack(*rig.engine, nullptr, track, 8);
    EXPECT_EQ(Rms(out, 0, out.size()), 0.0);
    EXPECT_EQ(rig.engine->pulseCount, 0);
    EXPECT_EQ(rig.engine->frameCounter, 8);
  }

  // Source time runs 0.2 s behind: the first 17 hops read before the track, then the voice.
  auto track = GrainTrack(60, [](int) { return 220.0f; });
  engine_test::EngineRig rig("", LiveWindow);
  auto late = LineMap(-0.0002f, 0.9998f);
  const std::vector<double> out = RenderTrack(*rig.engine, late.get(), track.get(), 40);
  EXPECT_EQ(Rms(out, 0, 15 * 512), 0.0);
  EXPECT_GT(Rms(out, 24 * 512, 40 * 512), 100.0);
  EXPECT_NEAR(Pitch(out, 24 * 512, 40 * 512), 220.0, 2.2);
}

TEST(TrackFrameSynthesis, TimesPastTheLastFrameHoldTheLastFrame) {
  // Ten frames, forty hops: the lookups answer the last frame for every later time.
  auto track = GrainTrack(10, [](int i) { return i < 9 ? 220.0f : 330.0f; });
  engine_test::EngineRig rig("", LiveWindow);
  const std::vector<double> out = RenderTrack(*rig.engine, nullptr, track.get(), 40);
  EXPECT_NEAR(Pitch(out, 20 * 512, 40 * 512), 330.0, 3.3);
}

TEST(TrackFrameSynthesis, UnvoicedFramesKeepTheRecordedNoise) {
  // An unvoiced frame's spectrum passes through (identity timbre map, no transposition): a
  // flat level of 1000 in every bin comes out as the live road's output of the same frame.
  auto track = GrainTrack(20, [](int) { return 0.0f; });
  engine_test::EngineRig offline("", LiveWindow);
  engine_test::EngineRig live("", LiveWindow);
  const std::vector<double> out = RenderTrack(*offline.engine, nullptr, track.get(), 10);
  std::vector<double> reference;
  for (int i = 0; i < 10; ++i) {
    std::unique_ptr<AnalysisFrame> grain(GrainFrame(i * kHop, 0.0f, 513));
    live.engine->SynthesizeFrame(grain.get(), 22050.0f, false);
    for (int32_t k = 0; k < live.engine->frameSize; ++k) reference.push_back(live.engine->outputSamples16[static_cast<size_t>(k)]);
  }
  ASSERT_GT(Rms(reference, 1024, reference.size()), 10.0);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], reference[i], 1.0) << i;
}

}  // namespace

namespace {

TEST(TrackFrameSynthesis, BreathFollowsTheRecordingAndStopsWhereTheLoopHasNoFrames) {
  // The breath loop runs over frames 170 .. 344 of the breath model at either frame size. At
  // 256 samples the engine holds them all: every voiced hop gains breath, and where the source
  // time lies before the track (no recording, nothing to follow) none is added. At 512 the
  // engine holds frames up to 171 only: the first hop reads frame 170, every later one lies
  // past the loop and adds nothing.
  auto track = GrainTrack(80, [](int) { return 220.0f; });
  auto late = LineMap(-0.0001f, 0.9999f);  // source 0.1 s behind: 8 long or 17 short hops
  struct Case {
    float hop;
    int hops;
    size_t silentUntil;   // samples that stay 0 with the breath
    size_t sameFrom;      // samples from which the breath changes nothing
  } cases[] = {{256.0f, 60, 15 * 256, 60 * 256}, {512.0f, 30, 7 * 512, 10 * 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hop);
    static float hop;
    hop = c.hop;
    auto adjust = [](ParameterSet& set) {
      LiveWindow(set);
      set.SetValue(SetParam::FrameSize, hop, 0.0);
    };
    engine_test::EngineRig breath(MELKORA_TEST_DATA, adjust);
    engine_test::EngineRig plain("", adjust);
    ASSERT_TRUE(breath.engine->BreathReady());
    const std::vector<double> a = RenderTrack(*breath.engine, late.get(), track.get(), c.hops);
    const std::vector<double> b = RenderTrack(*plain.engine, late.get(), track.get(), c.hops);
    EXPECT_EQ(Rms(a, 0, c.silentUntil), 0.0);
    double changed = 0.0;
    for (size_t i = c.silentUntil; i < a.size(); ++i) changed += std::fabs(a[i] - b[i]);
    if (c.sameFrom < a.size()) {
      for (size_t i = c.sameFrom; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;
    } else {
      EXPECT_GT(changed, 0.0);
    }
  }
}

TEST(TrackFrameSynthesis, FramesWithoutAUsableResidualAddNothing) {
  // Residuals of one bin or none: no bin spacing to read them by.
  for (const int32_t bins : {1, 0}) {
    auto track = std::make_unique<TrackChunk>();
    auto* region = new RegionChunk();
    region->duration = 20 * kHop;
    ASSERT_EQ(track->AddRegion(region, -1), ChunkResult::kOk);
    for (int i = 0; i < 20; ++i) {
      auto* f = new AnalysisFrame();
      if (bins > 0) {
        ASSERT_EQ(f->AllocResidual(bins, LowWord(FC::Residual), 0, 1), ChunkResult::kOk);
        f->residualCount = bins;
        f->residualMagnitudes[0] = 1000.0f;
      }
      f->contentMask |= FC::Pitch;
      f->pitch = 220.0f;
      f->time = i * kHop;
      ASSERT_EQ(track->AddFrame(f), ChunkResult::kOk);
    }
    engine_test::EngineRig rig("", LiveWindow);
    const std::vector<double> out = RenderTrack(*rig.engine, nullptr, track.get(), 12);
    EXPECT_EQ(Rms(out, 0, out.size()), 0.0);
  }
}

}  // namespace

namespace {

// The summed power of the output frame's residual after `hops` hops (read off the frame the
// engine hands on, before the output stage's 16-bit clipping).
double OutputPower(VoiceEngine& engine, TrackChunk* track, int hops) {
  AnalysisFrame frame;
  for (int i = 0; i < hops; ++i) engine.SynthesizeTrackFrame(nullptr, track, &frame, 22050.0f, false);
  double sum = 0.0;
  for (int32_t k = 0; k < frame.residualCount; ++k) {
    sum += static_cast<double>(frame.residualMagnitudes[static_cast<size_t>(k)]) * frame.residualMagnitudes[static_cast<size_t>(k)] +
           static_cast<double>(frame.residualPhases[static_cast<size_t>(k)]) * frame.residualPhases[static_cast<size_t>(k)];
  }
  return sum;
}

TEST(TrackFrameSynthesis, UnvoicedGainActsInDbUpToFiveTimesAndTheSwitchMutes) {
  struct Case {
    float gain;
    float synthesise;
    double ratio;  // amplitude against the gain of 1
  } cases[] = {{2.0f, 1.0f, 2.0}, {0.5f, 1.0f, 0.5}, {8.0f, 1.0f, 5.0}, {1.0f, 0.0f, 0.0}};
  auto track = GrainTrack(20, [](int) { return 0.0f; });
  engine_test::EngineRig unity("", LiveWindow);
  const double power = OutputPower(*unity.engine, track.get(), 4);
  ASSERT_GT(power, 0.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gain);
    static Case current;
    current = c;
    engine_test::EngineRig rig("", [](ParameterSet& set) {
      LiveWindow(set);
      set.SetValue(SetParam::Gain, current.gain, 0.0);
      set.SetValue(SetParam::SynthUnvoiced, current.synthesise, 0.0);
    });
    EXPECT_NEAR(std::sqrt(OutputPower(*rig.engine, track.get(), 4) / power), c.ratio, 1e-4 * c.ratio + 1e-6);
  }
}

}  // namespace

namespace {

// A track of `frames` frames one hop apart at 220 Hz whose complex bins all hold `level` at
// `phase`, each with the pitch mark `mark`.
std::unique_ptr<TrackChunk> FlatTrack(int frames, float level, float phase,
                                      float mark = AnalysisFrame::kNoPitchMark) {
  auto track = GrainTrack(frames, [](int) { return 220.0f; });
  const RegionChunk* region = track->GetRegion(0);
  for (int32_t i = 0; i < region->GetFrameCount(); ++i) {
    AnalysisFrame* f = region->GetFrame(i);
    for (int32_t k = 0; k < f->residualCount; ++k) {
      f->residualMagnitudes[static_cast<size_t>(k)] = level * std::cos(phase);
      f->residualPhases[static_cast<size_t>(k)] = level * std::sin(phase);
    }
    f->pitchMarkPhase = mark;
  }
  return track;
}

// A curve of three points at x = 0, 0.5 and 1.
std::unique_ptr<Envelope> ThreePoints(float a, float b, float c) {
  auto curve = LineMap(a, c);
  curve->SetValue(0.5, b);
  EXPECT_EQ(curve->GetCount(), 3);
  return curve;
}

TEST(TrackFrameSynthesis, AVoicedRunStartsOnTheSourceFramesPitchMark) {
  // A mark p periods of the source pitch before the hop when p < 0.5, else (1 - p) periods
  // after it; without a mark one transposed period before it.
  constexpr double kF0 = 220.0;
  struct Case {
    float mark;
    float transposition;
    double seed;  // s, the hop at 0
  } cases[] = {
      {0.25f, 1.0f, -0.25 / kF0}, {0.25f, 2.0f, -0.25 / kF0}, {0.0f, 1.0f, 0.0},
      {0.5f, 1.0f, 0.5 / kF0},    {0.75f, 1.5f, 0.25 / kF0},  {AnalysisFrame::kNoPitchMark, 1.5f, -1.0 / (1.5 * kF0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mark << " x" << c.transposition);
    static float transposition;
    transposition = c.transposition;
    engine_test::EngineRig rig("", [](ParameterSet& set) {
      LiveWindow(set);
      set.SetValue(SetParam::LeadVoice_PitchTransposition, transposition, 0.0);
    });
    auto track = FlatTrack(8, 1000.0f, 0.0f, c.mark);
    AnalysisFrame frame;
    rig.engine->SynthesizeTrackFrame(nullptr, track.get(), &frame, 22050.0f, false);
    ASSERT_GE(rig.engine->pulseCount, 2);
    EXPECT_NEAR(rig.engine->pulseTimes[0], c.seed, 1e-12);
    // The next pulse follows one transposed period later.
    EXPECT_NEAR(rig.engine->pulseTimes[1] - rig.engine->pulseTimes[0], 1.0 / (c.transposition * kF0), 1e-12);
  }
}

TEST(TrackFrameSynthesis, PulseGainsFollowThePulseModesGainCurves) {
  // The seed takes the first curve's second point; pulse number s (counted from the seed as
  // 0) takes the second curve's point s mod 2 of its three: 2, 0.5, 2, ...; its last point
  // is never read. Without curves every pulse has gain 1.
  auto seedCurve = ThreePoints(0.3f, 0.6f, 0.9f);
  auto pattern = ThreePoints(0.5f, 2.0f, 7.0f);
  auto track = FlatTrack(8, 1000.0f, 0.0f);
  for (const bool curves : {true, false}) {
    SCOPED_TRACE(curves);
    engine_test::EngineRig rig("", LiveWindow);
    if (curves) {
      rig.engine->pulseSeedGains = seedCurve.get();
      rig.engine->pulseGainPattern = pattern.get();
    }
    AnalysisFrame frame;
    for (int hop = 0; hop < 3; ++hop) {
      rig.engine->SynthesizeTrackFrame(nullptr, track.get(), &frame, 22050.0f, false);
    }
    ASSERT_GE(rig.engine->pulseCount, 10);
    ASSERT_EQ(rig.engine->pulseSerial, rig.engine->pulseCount);  // none dropped yet
    EXPECT_FLOAT_EQ(rig.engine->pulseGains[0], curves ? 0.6f : 1.0f);
    for (int32_t j = 1; j < rig.engine->pulseCount; ++j) {
      EXPECT_FLOAT_EQ(rig.engine->pulseGains[static_cast<size_t>(j)], curves ? (j % 2 == 1 ? 2.0f : 0.5f) : 1.0f) << j;
    }
  }
}

TEST(TrackFrameSynthesis, ASecondModelReplacesTheGrainBelowFiveKilohertzFadingOutAtEight) {
  // The track holds 1000 at phase 0 in every bin. A second model equal to it changes
  // nothing; one of 2000 at phase 0.5 doubles every bin below 5 kHz and turns it by 0.5 rad,
  // leaves the bins from 8 kHz on alone, and in between moves the level and the phase by the
  // fraction (8000 - f) / 3000 of the way.
  constexpr int kHops = 4;
  auto track = FlatTrack(12, 1000.0f, 0.0f);
  auto same = FlatTrack(12, 1000.0f, 0.0f);
  auto other = FlatTrack(12, 2000.0f, 0.5f);
  auto render = [&](const TrackChunk* second) {
    engine_test::EngineRig rig("", LiveWindow);
    rig.engine->secondModel = second;
    auto frame = std::make_unique<AnalysisFrame>();
    for (int hop = 0; hop < kHops; ++hop) {
      rig.engine->SynthesizeTrackFrame(nullptr, track.get(), frame.get(), 22050.0f, false);
    }
    return frame;
  };
  const auto plain = render(nullptr);
  const auto alike = render(same.get());
  const auto blended = render(other.get());
  const int32_t n = plain->residualCount;
  ASSERT_EQ(n, 513);
  // Bin k of a frame's residual as a complex value.
  auto bin = [](const AnalysisFrame& f, int32_t k) {
    return std::complex<double>(f.residualMagnitudes[static_cast<size_t>(k)], f.residualPhases[static_cast<size_t>(k)]);
  };
  double top = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    EXPECT_EQ(bin(*alike, k), bin(*plain, k)) << k;
    top = std::max(top, std::abs(bin(*plain, k)));
  }
  ASSERT_GT(top, 0.0);
  int checked = 0;
  for (int32_t k = 0; k < n; ++k) {
    const std::complex<double> a = bin(*plain, k);
    const std::complex<double> b = bin(*blended, k);
    if (std::abs(a) < 1e-3 * top) continue;
    const double f = kBandEdge * k / (n - 1);
    const double w = f < 5000.0 ? 1.0 : f >= 8000.0 ? 0.0 : (8000.0 - f) / 3000.0;
    SCOPED_TRACE(f);
    EXPECT_NEAR(std::abs(b) / std::abs(a), 1.0 + w, 1e-4);
    EXPECT_NEAR(std::arg(b / a), 0.5 * w, 1e-4);
    ++checked;
  }
  EXPECT_GT(checked, 400);
}

}  // namespace

namespace {

TEST(TrackFrameSynthesis, TheOutputIsTheSameWhetherTheResidualSynthesisConvertsItsInputOrNot) {
  // When the residual synthesis writes its input unconverted (as the engine's configuration
  // has it) it packs the output frame's complex bins as they are; otherwise, or with the comb
  // on, it is handed their levels in dB and phases and converts them back. The hops agree to
  // a sample, and a comb at the pitch changes them.
  auto track = GrainTrack(30, [](int i) { return i < 15 ? 220.0f : 0.0f; });
  auto render = [&](int32_t raw, void (*adjust)(ParameterSet&)) {
    engine_test::EngineRig rig("", adjust);
    rig.engine->rawResidual = raw;
    return RenderTrack(*rig.engine, nullptr, track.get(), 24);
  };
  const std::vector<double> packed = render(1, LiveWindow);
  const std::vector<double> converted = render(0, LiveWindow);
  const std::vector<double> combed = render(1, [](ParameterSet& set) {
    LiveWindow(set);
    set.SetValue(SetParam::ResidualComb, 1.0f, 0.0);
  });
  ASSERT_GT(Rms(packed, 4 * 512, 15 * 512), 100.0);
  ASSERT_GT(Rms(packed, 17 * 512, packed.size()), 10.0);
  ASSERT_EQ(converted.size(), packed.size());
  double changed = 0.0;
  for (size_t i = 0; i < packed.size(); ++i) {
    ASSERT_NEAR(converted[i], packed[i], 1.0) << i;
    changed += std::fabs(combed[i] - packed[i]);
  }
  EXPECT_GT(changed / static_cast<double>(packed.size()), 1.0);
}

}  // namespace
