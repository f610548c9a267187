// The engine's offline pass over a track: the range the settings select (and how it is
// clamped to the track), the fetch times under time stretching with the recorded pitch
// jitter, unvoiced stretches at factor 1, the progress text, the second track's frames, the
// output length in samples, the first hop that only fills the overlap, the 16-bit limits,
// the chord table's last row, a stereo engine without its second sound, a sawtooth track
// resynthesised by both paths (numpy's reading of the sound) and the breath component.
//
// The test track's pitch rises by 1000 cents a second from 220 Hz, so the pitch of every
// output frame tells the time it was fetched at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Deliverables.h"
#include "tests/voice/engine/EngineRig.h"
#include "tests/voice/engine/EngineTestSupport.h"
#include "voice/analysis/VoiceFeatureTables.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameList.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
constexpr double kTrackPeriod = 0.005;
constexpr int32_t kPeaks = 12;
constexpr int32_t kBins = 129;
// An engine step of exactly 0.01 s: 128 samples at 12800 Hz.
constexpr int32_t kHop = 128;
constexpr int32_t kRate = 12800;
constexpr double kStep = 0.01;

double CentsAt(double t) { return -1200.0 + 1000.0 * t; }
double HzAt(double t) { return 440.0 * std::exp2(CentsAt(t) / 1200.0); }
double TimeOfHz(double hz) { return (1200.0 * std::log2(hz / 440.0) + 1200.0) / 1000.0; }

// A harmonic frame at the track's pitch for t (unvoiced: the same peaks at 200 Hz spacing,
// no pitch), with a flat residual and a frame level.
AnalysisFrame* TrackFrame(double t, bool voiced, int32_t bins = kBins) {
  auto* f = new AnalysisFrame();
  f->time = t;
  const double spacing = voiced ? HzAt(t) : 200.0;
  f->AllocPeaks(kPeaks, LowWord(FC::Peaks), 0, 1);
  for (int32_t k = 0; k < kPeaks; ++k) {
    f->peakFrequencies[static_cast<size_t>(k)] = static_cast<float>(spacing * (k + 1));
    f->peakMagnitudes[static_cast<size_t>(k)] = static_cast<float>(-30.0 - 2.0 * k);
    f->peakPhases[static_cast<size_t>(k)] = static_cast<float>(0.3 * k);
  }
  f->AllocResidual(bins, LowWord(FC::Residual), 0, 1);
  for (int32_t i = 0; i < bins; ++i) {
    f->residualMagnitudes[static_cast<size_t>(i)] = -70.0f;
    f->residualPhases[static_cast<size_t>(i)] = static_cast<float>(std::fmod(0.37 * i, 6.0));
  }
  f->contentMask |= FC::Pitch | FC::PitchInCents;
  f->pitch = voiced ? static_cast<float>(CentsAt(t)) : -FLT_MAX;
  f->EnsureFeatureBlock(1);
  f->featureBlock->Value(6) = -20.0f;
  return f;
}

// One region of frames every 5 ms over [0, seconds], unvoiced before `voicedFrom`.
std::unique_ptr<TrackChunk> MakeTrack(double seconds, double voicedFrom = 0.0, int32_t bins = kBins) {
  auto track = std::make_unique<TrackChunk>();
  track->framePeriod = kTrackPeriod;
  auto* region = new RegionChunk();
  region->duration = seconds;
  EXPECT_EQ(track->AddRegion(region, -1), ChunkResult::kOk);
  const auto frames = static_cast<int32_t>(std::lround(seconds / kTrackPeriod));
  for (int32_t i = 0; i <= frames; ++i) {
    const double t = i * kTrackPeriod;
    EXPECT_EQ(track->AddFrame(TrackFrame(t, t >= voicedFrom - 1e-9, bins)), ChunkResult::kOk);
  }
  return track;
}

// An engine on its own set (time mode 1, steps of 0.01 s) with the outputs of `flags`: the
// output track into `document`, the sounds into memory.
struct PassRig {
  explicit PassRig(int32_t flags, void (*adjust)(ParameterSet&) = nullptr, bool secondSlot = true)
      : data("") {
    crt::srand(1);
    set.timeMode = 1;
    set.SetValue(SetParam::FrameSize, static_cast<float>(kHop), 0.0);
    set.SetValue(SetParam::SampleRate, static_cast<float>(kRate), 0.0);
    set.SetValue(SetParam::ZeroPadFactor, 2.0f, 0.0);
    set.SetValue(SetParam::OutputFlags, static_cast<float>(flags), 0.0);
    set.SetValue(SetParam::LoadModelData, 0.0f, 0.0);
    set.SetValue(SetParam::PulseSynthesis, 0.0f, 0.0);
    set.SetValue(SetParam::SecondOutput, 0.0f, 0.0);
    if (adjust != nullptr) adjust(set);
    engine = std::make_unique<VoiceEngine>(&set, &document, &sound, nullptr, secondSlot ? &second : nullptr);
  }
  ~PassRig() {
    engine.reset();
    delete sound;
    delete second;
  }
  VoiceEngine& e() { return *engine; }
  void Set(SetParam id, float value) { set.SetValue(id, value, Envelope::kWholeEnvelope); }
  // The output frames of the pass.
  std::vector<AnalysisFrame*> Frames() {
    std::vector<AnalysisFrame*> out;
    TrackChunk* track = e().outputTrack;
    if (track == nullptr) return out;
    for (int32_t r = 0; r < track->GetRegionCount(); ++r) {
      RegionChunk* region = track->GetRegion(r);
      for (int32_t i = 0; i < region->GetFrameCount(); ++i) out.push_back(region->GetFrame(i));
    }
    return out;
  }
  engine_test::DataDirectory data;
  ParameterSet set;
  SmsDocument document;
  SoundChunk* sound = nullptr;
  SoundChunk* second = nullptr;
  std::unique_ptr<VoiceEngine> engine;
};

// The times k x step below `length` (the pass's steps of a constant size).
int32_t StepsBelow(double length, double step) {
  int32_t n = 0;
  for (double e = 0.0; e < length; e += step) ++n;
  return n;
}

TEST(OfflineTrackPass, TheRangeIsClampedToTheTrackAndStartsOnTheStepGrid) {
  struct Case {
    const char* name;
    float start, end;  // settings 236, 237
    double trackEnd;
    double firstTime, lastEnd;  // the range the pass covers
  };
  const Case cases[] = {
      {"whole track", 0.0f, 1000.0f, 0.3, 0.0, 0.3},
      {"inside", 0.1f, 0.2f, 0.3, 0.1, 0.2},
      {"end before start: the track's end", 0.2f, 0.1f, 0.3, 0.2, 0.3},
      {"start beyond the end: from 0", 5.0f, 1000.0f, 0.3, 0.0, 0.3},
      {"start on the step grid", 1.234f, 1000.0f, 1.3, 1.23, 1.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassRig r(VoiceEngine::kTrackFlag);
    r.set.SetValue(SetParam::SourceStart, c.start, 0.0);
    r.set.SetValue(SetParam::SourceEnd, c.end, 0.0);
    auto track = MakeTrack(c.trackEnd);
    r.e().ProcessTrack(track.get(), nullptr);
    const auto frames = r.Frames();
    ASSERT_EQ(static_cast<int32_t>(frames.size()), StepsBelow(c.lastEnd - c.firstTime, kStep));
    for (size_t k = 0; k < frames.size(); ++k) {
      ASSERT_GT(frames[k]->GetPitchHz(), 0.0) << k;
      EXPECT_NEAR(TimeOfHz(frames[k]->GetPitchHz()), c.firstTime + k * kStep, 1e-5) << k;
    }
  }
}

// Stretch factor s everywhere: frames every step / s; from the second frame on, each carries
// the next entry of the steady-state jitter pattern (factor 1: none).
TEST(OfflineTrackPass, StretchingFetchesFramesMoreOftenAndJittersTheirPitch) {
  const VoiceFeatureTable& table = VoiceFeatures();
  for (const float factor : {1.0f, 2.0f, 0.5f}) {
    SCOPED_TRACE(factor);
    PassRig r(VoiceEngine::kTrackFlag);
    r.Set(SetParam::TimeStretch, factor);
    auto track = MakeTrack(0.2);
    r.e().ProcessTrack(track.get(), nullptr);
    const auto frames = r.Frames();
    const double step = kStep / factor;
    ASSERT_EQ(static_cast<int32_t>(frames.size()), 1 + StepsBelow(0.2 - step, step));
    for (size_t k = 0; k < frames.size(); ++k) {
      const double jitter = factor == 1.0f || k == 0 ? 1.0 : table.patterns[kSteadyState][k - 1];
      EXPECT_NEAR(frames[k]->GetPitchHz() / HzAt(k * step), jitter, 2e-6) << k;
    }
  }
}

TEST(OfflineTrackPass, UnvoicedStretchesRunAtFactorOneOnTheStepGrid) {
  const VoiceFeatureTable& table = VoiceFeatures();
  PassRig r(VoiceEngine::kTrackFlag);
  r.Set(SetParam::TimeStretch, 2.0f);
  r.set.SetValue(SetParam::UnvoicedUnstretched, 1.0f, 0.0);
  auto track = MakeTrack(0.4, 0.2);
  r.e().ProcessTrack(track.get(), nullptr);
  const auto frames = r.Frames();
  // 0, 0.01 .. 0.19 unvoiced; then 0.2, 0.205 .. 0.395 voiced.
  ASSERT_EQ(frames.size(), 20u + 40u);
  for (size_t k = 0; k < 20; ++k) EXPECT_FALSE(frames[k]->GetPitchHz() > 0.0) << k;
  for (size_t k = 0; k < 40; ++k) {
    const double hz = frames[20 + k]->GetPitchHz();
    // The first voiced frame follows a step of factor 1: no jitter on it.
    const double jitter = k == 0 ? 1.0 : table.patterns[kSteadyState][k - 1];
    EXPECT_NEAR(hz / HzAt(0.2 + k * kStep / 2.0), jitter, 2e-6) << k;
  }
}

// The progress text written out again: after each step, the per cent of the track passed
// (truncated) when it is a multiple of five not shown yet.
std::string ProgressText(double length, double step) {
  std::string text;
  int last = -1;
  for (double e = 0.0; e < length; e += step) {
    const int p = static_cast<int>(e / length * 100.0);
    if (p % 5 == 0 && p != last) text += std::to_string(p) + "% ";
    last = p % 5 == 0 ? p : last;
  }
  return text;
}

TEST(OfflineTrackPass, ProgressShowsEachFifthPercentOnce) {
  std::string everyFifth;
  for (int p = 0; p < 100; p += 5) everyFifth += std::to_string(p) + "% ";
  // Steps of 1 % and of a quarter of a per cent reach every multiple of five, each shown once.
  EXPECT_EQ(ProgressText(1.0, kStep), everyFifth);
  EXPECT_EQ(ProgressText(1.0, kStep / 4.0), everyFifth);
  auto track = MakeTrack(1.0);
  for (const float factor : {1.0f, 4.0f, 0.5f, 0.3f}) {
    SCOPED_TRACE(factor);
    PassRig r(0);
    r.Set(SetParam::TimeStretch, factor);
    testing::internal::CaptureStderr();
    r.e().ProcessTrack(track.get(), nullptr);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, ProgressText(1.0, kStep / factor));
    EXPECT_EQ(text.substr(0, 3), "0% ");
  }
}

TEST(OfflineTrackPass, AnOutputSoundHoldsEveryHopButTheFirstFromTheOutputStart) {
  struct Case {
    float outputStart;  // setting 235
    double seconds;
  };
  for (const Case& c : {Case{0.0f, 0.3}, Case{0.1f, 0.3}, Case{0.0f, 0.05}}) {
    SCOPED_TRACE(c.outputStart);
    PassRig r(VoiceEngine::kSoundOutputFlag);
    r.set.SetValue(SetParam::OutputStart, c.outputStart, 0.0);
    auto track = MakeTrack(c.seconds);
    r.e().ProcessTrack(track.get(), nullptr);
    ASSERT_NE(r.sound, nullptr);
    const int32_t steps = StepsBelow(c.seconds, kStep);
    EXPECT_EQ(r.e().frameCounter, steps);
    EXPECT_EQ(r.sound->GetSampleCount(), std::lround(c.outputStart * kRate) + (steps - 1) * kHop);
  }
}

TEST(OfflineTrackPass, TheFirstFrameOfAnEngineOnlyFillsTheOverlap) {
  PassRig r(VoiceEngine::kSoundOutputFlag);
  VoiceEngine::VoiceContext context;
  r.e().TransformFrame(TrackFrame(0.0, true), nullptr, 22050.0f, true, &context);
  ASSERT_NE(r.sound, nullptr);
  EXPECT_EQ(r.sound->GetSampleCount(), 0);
  EXPECT_EQ(r.e().outputPosition, kHop);
  r.e().TransformFrame(TrackFrame(0.01, true), nullptr, 22050.0f, true, &context);
  EXPECT_EQ(r.sound->GetSampleCount(), kHop);
}

TEST(OfflineTrackPass, AStereoEngineWithoutASecondSoundRunsOnBothPaths) {
  for (const float zvx : {0.0f, 1.0f}) {
    SCOPED_TRACE(zvx);
    static float model;
    model = zvx;
    PassRig r(
        VoiceEngine::kSoundOutputFlag,
        [](ParameterSet& s) {
          s.SetValue(SetParam::SecondOutput, 1.0f, 0.0);
          s.SetValue(SetParam::LoadModelData, model, 0.0);
        },
        false);
    ASSERT_EQ(r.e().stereoOutput, 1);
    ASSERT_EQ(r.e().secondSoundOutput, nullptr);
    auto track = MakeTrack(0.1);
    r.e().ProcessTrack(track.get(), nullptr);
    ASSERT_NE(r.sound, nullptr);
    EXPECT_EQ(r.sound->GetSampleCount(), (StepsBelow(0.1, kStep) - 1) * kHop);
    EXPECT_NE(r.e().referenceFrame, nullptr);
  }
}

}  // namespace

namespace {

// A constant-pitch track of `hz` over [0, seconds].
std::unique_ptr<TrackChunk> ConstantTrack(double hz, double seconds, int32_t bins = kBins) {
  auto track = MakeTrack(seconds, 0.0, bins);
  const float cents = static_cast<float>(1200.0 * std::log2(hz / 440.0));
  RegionChunk* region = track->GetRegion(0);
  for (int32_t i = 0; i < region->GetFrameCount(); ++i) {
    AnalysisFrame& f = *region->GetFrame(i);
    f.pitch = cents;
    for (int32_t k = 0; k < kPeaks; ++k) f.peakFrequencies[static_cast<size_t>(k)] = static_cast<float>(hz * (k + 1));
  }
  return track;
}

// Where envelope 28 and setting 243 allow it (and, with envelope 86 on, only for voiced
// frames) a frame of the second track is fetched: with the morph's pitch and frequency
// factors at 1 (envelopes 35 and 36) the output then takes the second track's pitch and
// peak frequencies.
TEST(OfflineTrackPass, SecondTrackFramesAreFetchedOnlyWhereAllowed) {
  struct Case {
    const char* name;
    float setting243, envelope28, envelope86;
    bool second;       // a second track is given
    double voicedFrom;  // of the first track
    bool fetchVoiced, fetchUnvoiced;
  };
  const Case cases[] = {
      {"setting 243 off", 0.0f, 1.0f, 1.0f, true, 0.0, false, false},
      {"envelope 28 off", 1.0f, 0.0f, 1.0f, true, 0.0, false, false},
      {"both on", 1.0f, 1.0f, 1.0f, true, 0.0, true, false},
      {"no second track", 1.0f, 1.0f, 1.0f, false, 0.0, false, false},
      {"voiced frames only", 1.0f, 1.0f, 1.0f, true, 0.1, true, false},
      {"unvoiced frames too", 1.0f, 1.0f, 0.0f, true, 0.1, true, true},
  };
  constexpr double kSecondHz = 880.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PassRig r(VoiceEngine::kTrackFlag);
    r.set.SetValue(SetParam::SecondTrackAllowed, c.setting243, 0.0);
    r.Set(SetParam::SecondTrackOn, c.envelope28);
    r.Set(SetParam::SecondTrackForVoicedOnly, c.envelope86);
    r.Set(SetParam::MorphPitch, 1.0f);
    r.Set(SetParam::MorphFrequency, 1.0f);
    auto track = MakeTrack(0.2, c.voicedFrom);
    auto second = ConstantTrack(kSecondHz, 0.3);
    r.e().ProcessTrack(track.get(), c.second ? second.get() : nullptr);
    if (!c.second) {
      EXPECT_EQ(r.set.GetValue(SetParam::SecondTrackAllowed, 0.0), 0.0);
    }
    const auto frames = r.Frames();
    ASSERT_EQ(frames.size(), 20u);
    for (size_t k = 0; k < frames.size(); ++k) {
      const double t = k * kStep;
      const bool voiced = t >= c.voicedFrom - 1e-9;
      const double hz = frames[k]->GetPitchHz();
      if (voiced) {
        EXPECT_NEAR(hz, c.fetchVoiced ? kSecondHz : HzAt(t), 1e-2) << k;
      } else {
        // An unvoiced frame keeps no pitch; its peaks follow the second track's.
        EXPECT_FALSE(hz > 0.0) << k;
        ASSERT_FALSE(frames[k]->peakFrequencies.empty()) << k;
        EXPECT_NEAR(frames[k]->peakFrequencies[0], c.fetchUnvoiced ? kSecondHz : 200.0, 1e-2) << k;
      }
    }
  }
}

// Direct samples alone (synthesis flags 4) at a gain of 25: the first hop holds the second
// half of the faded block, limited to +-32765 and rounded half away from zero.
TEST(OfflineTrackPass, TheSixteenBitHopIsLimitedToPlusMinus32765) {
  PassRig r(VoiceEngine::kSoundOutputFlag, [](ParameterSet& s) {
    s.SetValue(SetParam::ContentSwitches, 4.0f, Envelope::kWholeEnvelope);
    s.SetValue(SetParam::Gain, 5.0f, Envelope::kWholeEnvelope);
    s.SetValue(SetParam::ResidualGain, 5.0f, Envelope::kWholeEnvelope);
    s.SetValue(SetParam::ResidualComb, 0.0f, Envelope::kWholeEnvelope);
    s.SetValue(SetParam::DirectSmoothing, 0.0f, Envelope::kWholeEnvelope);
  });
  ASSERT_NE(r.set.GetValue(SetParam::Overlap, 0.0), 0.0);
  const double gain = r.set.GetValue(SetParam::Gain, 0.0) * r.set.GetValue(SetParam::ResidualGain, 0.0);
  ASSERT_EQ(gain, 25.0);
  constexpr int32_t L = 2 * kHop;
  auto* frame = new AnalysisFrame();
  FrameContentSizes sizes;
  sizes.maskLow = LowWord(FC::Waveform);
  sizes.waveformCount = L;
  ASSERT_EQ(frame->AllocContent(sizes, 1), ChunkResult::kOk);
  frame->waveformCount = L;
  for (int32_t j = 0; j < L; ++j) {
    frame->waveform[static_cast<size_t>(j)] = static_cast<int16_t>((j * 7919) % 30001 - 15000);
  }
  std::vector<int16_t> samples(frame->waveform.begin(), frame->waveform.end());
  VoiceEngine::VoiceContext context;
  r.e().TransformFrame(frame, nullptr, 22050.0f, true, &context);
  int32_t clipped = 0;
  for (int32_t k = 0; k < kHop; ++k) {
    const int32_t j = kHop + k;
    const double x = gain * samples[static_cast<size_t>(j)] * (L - 1 - j) / static_cast<double>(kHop);
    const int16_t out = r.e().outputSamples16[static_cast<size_t>(k)];
    if (std::fabs(x) > 32765.5) {
      EXPECT_EQ(out, x > 0.0 ? 32765 : -32765) << k;
      ++clipped;
    } else {
      // Rounded half away from zero (within the float accumulator's precision).
      EXPECT_LE(std::fabs(out - x), 0.51) << k;
    }
  }
  EXPECT_GT(clipped, kHop / 4);
}

// The chord parameter reaches 20 but the table has 14 chords: 14 .. 20 play the last one.
TEST(OfflineTrackPass, ChordsBeyondTheTableActAsItsLastChord) {
  const auto factor = [](float chord) {
    static float value;
    value = chord;
    PassRig r(0, [](ParameterSet& s) {
      s.SetValue(SetParam::LoadModelData, 1.0f, 0.0);
      s.SetValue(SetParam::ChordMode, 1.0f, Envelope::kWholeEnvelope);
      s.SetValue(SetParam::Chord, value, Envelope::kWholeEnvelope);
      s.SetValue(VoiceGroupParam(SetParam::LeadVoice, 1), 1.0f, Envelope::kWholeEnvelope);
      s.SetValue(VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, 1), 1.26f,
                 Envelope::kWholeEnvelope);  // four semitones up
    });
    EXPECT_EQ(r.set.GetValue(SetParam::Chord, 0.0), chord);
    std::unique_ptr<AnalysisFrame> frame(TrackFrame(0.0, true));
    frame->pitch = static_cast<float>(frame->GetPitchHz());
    frame->contentMask &= ~FC::PitchInCents;
    r.e().ApplyTransformations(1.0f, frame.get(), kRate, kStep, 0.0, nullptr);
    return r.e().previousVoiceFactors[0];
  };
  const float last = factor(13.0f);
  EXPECT_NE(factor(12.0f), last);
  for (const float chord : {14.0f, 15.0f, 17.0f, 20.0f}) EXPECT_EQ(factor(chord), last) << chord;
}

// A 0.6 s track of a 150 Hz sawtooth, a frame every 512 samples at 44.1 kHz: its harmonics
// up to 6 kHz as peaks (levels falling 6 dB an octave, each harmonic's phase at the frame's
// time) and as the analysis window's main lobes over silence in a residual of 513 bins.
std::unique_ptr<TrackChunk> SawtoothTrack() {
  constexpr double kF0 = 150.0;
  constexpr double kPeriod = 512.0 / 44100.0;
  constexpr int32_t kHarmonics = 40;
  constexpr int32_t kSpectrumBins = 513;
  auto track = std::make_unique<TrackChunk>();
  track->framePeriod = kPeriod;
  auto* region = new RegionChunk();
  const auto frames = static_cast<int32_t>(0.6 / kPeriod);
  region->duration = frames * kPeriod;
  EXPECT_EQ(track->AddRegion(region, -1), ChunkResult::kOk);
  for (int32_t i = 0; i <= frames; ++i) {
    auto* f = new AnalysisFrame();
    f->time = i * kPeriod;
    f->AllocPeaks(kHarmonics, LowWord(FC::Peaks), 0, 1);
    f->AllocResidual(kSpectrumBins, LowWord(FC::Residual), 0, 1);
    std::fill(f->residualMagnitudes.begin(), f->residualMagnitudes.end(), -200.0f);
    std::fill(f->residualPhases.begin(), f->residualPhases.end(), 0.0f);
    for (int32_t k = 0; k < kHarmonics; ++k) {
      const double hz = kF0 * (k + 1);
      const auto level = static_cast<float>(-20.0 - 20.0 * std::log10(k + 1.0));
      const auto phase = static_cast<float>(std::remainder(kTwoPi * hz * f->time, kTwoPi));
      f->peakFrequencies[static_cast<size_t>(k)] = static_cast<float>(hz);
      f->peakMagnitudes[static_cast<size_t>(k)] = level;
      f->peakPhases[static_cast<size_t>(k)] = phase;
      VoiceEngine::AddPolarSinusoid(static_cast<float>(hz), level, phase, kSpectrumBins, 22050.0f,
                                    f->residualMagnitudes.data(), f->residualPhases.data());
    }
    f->contentMask |= FC::Pitch;
    f->pitch = static_cast<float>(kF0);
    f->EnsureFeatureBlock(1);
    f->featureBlock->Value(6) = -20.0f;
    EXPECT_EQ(track->AddFrame(f), ChunkResult::kOk);
  }
  return track;
}

// numpy's reading of a 44.1 kHz sound from sample `from` on, over 0 .. 6 kHz: the frequency
// of its strongest component and the share of its energy that lies within 3 % of the
// harmonics of f0.
struct Harmonicity {
  double strongest = 0.0;
  double share = 0.0;
};
Harmonicity NumpyHarmonicity(SoundChunk& sound, int32_t from, double f0) {
  const int32_t n = sound.GetSampleCount();
  if (n <= from) return {};
  std::vector<int16_t> x(static_cast<size_t>(n));
  int16_t* into = x.data();
  if (sound.GetSoundData(&into, n, 0, SoundChunk::kCopy) != SoundResult::kOk) return {};
  testsupport::TempFolder tmp;
  engine_test::WriteFloats(tmp / "out.f32", std::vector<float>(x.begin() + from, x.end()));
  const std::string script =
      "import sys, numpy as np\n"
      "x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)\n"
      "f0 = float(sys.argv[2])\n"
      "x -= x.mean()\n"
      "X = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2\n"
      "f = np.fft.rfftfreq(len(x), 1.0 / 44100)\n"
      "band = f < 6000\n"
      "k = np.round(f / f0)\n"
      "near = band & (k >= 1) & (np.abs(f - k * f0) <= 0.03 * f0 + 6)\n"
      "print(f[np.argmax(X * band)], X[near].sum() / X[band].sum())\n";
  std::FILE* file = std::fopen((tmp / "harmonicity.py").c_str(), "w");
  std::fputs(script.c_str(), file);
  std::fclose(file);
  std::istringstream result(engine_test::Capture("/usr/bin/python3 " + (tmp / "harmonicity.py") + " " +
                                                 (tmp / "out.f32") + " " + std::to_string(f0)));
  Harmonicity h;
  result >> h.strongest >> h.share;
  return h;
}

// Both paths over the sawtooth track: the copy-voice path resynthesises it at its own pitch;
// the transformation path plays the lead voice at the transposition of envelope 184. The
// output frames carry the pitch; the sound's strongest component is its fundamental or a
// low harmonic of it, and (share) most of its energy lies on its harmonics.
TEST(OfflineTrackPass, BothPathsResynthesiseTheTrackAtTheirPitch) {
  struct Case {
    const char* name;
    float model;  // setting 263
    double pitch;
    double share;
  };
  auto track = SawtoothTrack();
  // The transformation path's frames carry sidebands one frame rate either side of each
  // harmonic: less of its energy lies on the harmonics.
  for (const Case& c : {Case{"copy voice", 0.0f, 150.0, 0.9}, Case{"transformations", 1.0f, 225.0, 0.35}}) {
    SCOPED_TRACE(c.name);
    static float model;
    model = c.model;
    PassRig r(VoiceEngine::kTrackFlag | VoiceEngine::kSoundOutputFlag, [](ParameterSet& s) {
      s.SetValue(SetParam::LoadModelData, model, 0.0);
      s.SetValue(SetParam::SampleRate, 44100.0f, 0.0);
      s.SetValue(SetParam::FrameSize, 512.0f, 0.0);
      s.SetValue(SetParam::LeadVoice_PitchTransposition, 1.5f, Envelope::kWholeEnvelope);
    });
    r.e().ProcessTrack(track.get(), nullptr);
    const auto frames = r.Frames();
    ASSERT_GT(frames.size(), 40u);
    for (size_t k = 0; k < frames.size(); ++k) EXPECT_NEAR(frames[k]->GetPitchHz(), c.pitch, 1e-3) << k;
    ASSERT_NE(r.sound, nullptr);
    ASSERT_GT(r.sound->GetSampleCount(), 8192);
    const Harmonicity h = NumpyHarmonicity(*r.sound, 4096, c.pitch);
    const double k = std::round(h.strongest / c.pitch);
    EXPECT_GE(k, 1.0);
    EXPECT_LE(k, 2.0);
    EXPECT_NEAR(h.strongest, k * c.pitch, 0.015 * c.pitch);
    EXPECT_GT(h.share, c.share);
  }
}

}  // namespace

namespace {

// The breath component of the transformation path sounds once: a frame that makes none
// after one that did adds nothing (its amplitudes are not read again as levels in dB).
TEST(OfflineTrackPass, TheBreathComponentOfAFrameSoundsOnlyWithThatFrame) {
  PassRig r(0, [](ParameterSet& s) {
    s.SetValue(SetParam::LoadModelData, 1.0f, 0.0);
    s.SetValue(SetParam::SampleRate, 44100.0f, 0.0);
    s.SetValue(SetParam::FrameSize, 512.0f, 0.0);
  });
  FrameList breath;
  for (int32_t j = 0; j < 345; ++j) {
    auto* b = new AnalysisFrame();
    b->AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
    for (int32_t i = 0; i < kBins; ++i) {
      b->residualMagnitudes[static_cast<size_t>(i)] = -30.0f;
      b->residualPhases[static_cast<size_t>(i)] = static_cast<float>(std::fmod(0.11 * i, 6.0));
    }
    breath.AppendFrame(b);
  }
  r.e().breathFrames = &breath;
  Envelope level;
  level.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, -200.0f, 200.0f,
                  -10.0f, 1, false, false);
  r.e().SetBreathLevel(level);
  VoiceEngine::VoiceContext context;
  const auto silent = [&] {
    return std::all_of(r.e().breathAccumulator.begin(), r.e().breathAccumulator.end(),
                       [](float v) { return v == 0.0f; });
  };
  r.Set(SetParam::Breathiness, 1.0f);
  r.e().TransformFrame(TrackFrame(0.0, true), nullptr, 22050.0f, true, &context);
  EXPECT_FALSE(silent());
  r.Set(SetParam::Breathiness, 0.0f);
  for (int32_t k = 1; k <= 2; ++k) r.e().TransformFrame(TrackFrame(0.01 * k, true), nullptr, 22050.0f, true, &context);
  // Two hops on, the first frame's block has left the accumulator and nothing took its place.
  EXPECT_TRUE(silent());
  for (int16_t v : r.e().outputSamples16) EXPECT_LT(std::abs(static_cast<int32_t>(v)), 32765);
  r.e().breathFrames = nullptr;
  breath.Clear(true);
}

}  // namespace
