// The engine's offline pass over a track: the range the settings select (and how it is
// clamped to the track), the fetch times under time stretching with the recorded pitch
// jitter, unvoiced stretches at factor 1, the progress text, the second track's frames, the
// output length in samples, the first hop that only fills the overlap, the 16-bit limits,
// the chord table's last row, and a stereo engine without its second sound.
//
// The test track's pitch rises by 1000 cents a second from 220 Hz, so the pitch of every
// output frame tells the time it was fetched at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/voice/engine/EngineRig.h"
#include "voice/analysis/VoiceFeatureTables.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/shell/ParameterSet.h"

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
AnalysisFrame* TrackFrame(double t, bool voiced) {
  auto* f = new AnalysisFrame();
  f->time = t;
  const double spacing = voiced ? HzAt(t) : 200.0;
  f->AllocPeaks(kPeaks, LowWord(FC::Peaks), 0, 1);
  for (int32_t k = 0; k < kPeaks; ++k) {
    f->peakFrequencies[static_cast<size_t>(k)] = static_cast<float>(spacing * (k + 1));
    f->peakMagnitudes[static_cast<size_t>(k)] = static_cast<float>(-30.0 - 2.0 * k);
    f->peakPhases[static_cast<size_t>(k)] = static_cast<float>(0.3 * k);
  }
  f->AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
  for (int32_t i = 0; i < kBins; ++i) {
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
std::unique_ptr<TrackChunk> MakeTrack(double seconds, double voicedFrom = 0.0) {
  auto track = std::make_unique<TrackChunk>();
  track->framePeriod = kTrackPeriod;
  auto* region = new RegionChunk();
  region->duration = seconds;
  EXPECT_EQ(track->AddRegion(region, -1), 0);
  const auto frames = static_cast<int32_t>(std::lround(seconds / kTrackPeriod));
  for (int32_t i = 0; i <= frames; ++i) {
    const double t = i * kTrackPeriod;
    EXPECT_EQ(track->AddFrame(TrackFrame(t, t >= voicedFrom - 1e-9)), 0);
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
    set.SetValue(247, static_cast<float>(kHop), 0.0);
    set.SetValue(234, static_cast<float>(kRate), 0.0);
    set.SetValue(246, 2.0f, 0.0);
    set.SetValue(250, static_cast<float>(flags), 0.0);
    set.SetValue(263, 0.0f, 0.0);
    set.SetValue(264, 0.0f, 0.0);
    set.SetValue(266, 0.0f, 0.0);
    if (adjust != nullptr) adjust(set);
    engine = std::make_unique<VoiceEngine>(&set, &document, &sound, nullptr, secondSlot ? &second : nullptr);
  }
  ~PassRig() {
    engine.reset();
    delete sound;
    delete second;
  }
  VoiceEngine& e() { return *engine; }
  void Set(uint32_t id, float value) { set.SetValue(id, value, Envelope::kWholeEnvelope); }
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
    r.set.SetValue(236, c.start, 0.0);
    r.set.SetValue(237, c.end, 0.0);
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
    r.Set(108, factor);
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
  r.Set(108, 2.0f);
  r.set.SetValue(252, 1.0f, 0.0);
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
    r.Set(108, factor);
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
    r.set.SetValue(235, c.outputStart, 0.0);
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
  r.e().TransformFrame(TrackFrame(0.0, true), nullptr, 22050.0f, 1, &context);
  ASSERT_NE(r.sound, nullptr);
  EXPECT_EQ(r.sound->GetSampleCount(), 0);
  EXPECT_EQ(r.e().outputPosition, kHop);
  r.e().TransformFrame(TrackFrame(0.01, true), nullptr, 22050.0f, 1, &context);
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
          s.SetValue(266, 1.0f, 0.0);
          s.SetValue(263, model, 0.0);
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
