// The offline rendering of a stretch of a track: the stretch it renders (a start on a whole
// hop, ends limited to the track), the output length under a time-stretch factor (the hops
// made and the samples mixed into an in-memory output sound), stationary stretches kept at
// their own speed, the progress reports, collected output frames, and the morph setting.
// The engine runs at 25600 Hz with hops of 256 samples, so that a hop is 0.01 s.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/voice/engine/EngineRig.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

using FC = FrameContent;
constexpr double kT = 0.01;  // s per hop
constexpr int32_t kHop = 256;
constexpr double kRate = kHop / kT;
constexpr int32_t kBins = 257;

// A voiced frame at 220 Hz with a flat residual, its band distances (features 11..24) all
// `band` when given.
AnalysisFrame* Frame(double time, const float* band) {
  auto* f = new AnalysisFrame();
  EXPECT_EQ(f->AllocResidual(kBins, LowWord(FC::Residual), 0, 1), ChunkResult::kOk);
  f->residualCount = kBins;
  for (int32_t k = 0; k < kBins; ++k) f->residualMagnitudes[static_cast<size_t>(k)] = 1000.0f;
  f->contentMask |= FC::Pitch;
  f->pitch = 220.0f;
  f->time = time;
  if (band != nullptr) {
    EXPECT_EQ(f->EnsureFeatureBlock(1), ChunkResult::kOk);
    for (int32_t i = 11; i <= 24; ++i) f->featureBlock->Value(i) = band[i - 11];
  }
  return f;
}

// A one-region track of `duration` s with a frame every hop; bandsAt(time) gives the band
// distances of the frame at that time (null for none).
std::unique_ptr<TrackChunk> Track(double duration, const std::function<const float*(double)>& bandsAt = nullptr) {
  auto track = std::make_unique<TrackChunk>();
  track->framePeriod = kT;
  auto* region = new RegionChunk();
  region->duration = duration;
  EXPECT_EQ(track->AddRegion(region, -1), ChunkResult::kOk);
  for (int i = 0; i * kT <= duration; ++i) {
    const double time = i * kT;
    EXPECT_EQ(track->AddFrame(Frame(time, bandsAt ? bandsAt(time) : nullptr)), ChunkResult::kOk);
  }
  EXPECT_DOUBLE_EQ(track->endTime, duration);
  return track;
}

// An engine configured like the processor's but at 25600 Hz with 256-sample hops, writing its
// output into an in-memory sound (and its frames into a document's track with `record`).
struct RenderRig {
  explicit RenderRig(const std::function<void(ParameterSet&)>& adjust = nullptr, bool record = false)
      : data("") {
    engine_test::ConfigureLikeTheProcessor(set);
    set.SetValue(SetParam::SampleRate, static_cast<float>(kRate), 0.0);
    set.SetValue(SetParam::FrameSize, static_cast<float>(kHop), 0.0);
    set.SetValue(SetParam::OutputFlags, record ? 5.0f : 1.0f, 0.0);
    if (adjust) adjust(set);
    engine = std::make_unique<VoiceEngine>(&set, &document, &sound);
  }
  ~RenderRig() {
    engine.reset();
    delete sound;
  }
  int32_t Samples() const { return sound != nullptr ? sound->GetSampleCount() : -1; }

  engine_test::DataDirectory data;
  ParameterSet set;
  SmsDocument document;
  SoundChunk* sound = nullptr;
  std::unique_ptr<VoiceEngine> engine;
};

TEST(RenderTrack, RendersFromAWholeHopIntoTheTrackToTheEndSettingOrTheTrackEnd) {
  // A track of 2.002 s. A stretch from 1.23 s has 0.772 s: 78 hops (from 1.234 s, 77).
  struct Case {
    float start;  // setting 236
    float end;    // setting 237
    int32_t hops;
  } cases[] = {
      {1.234f, 1000.0f, 78},  // from 1.23 s to the end of the track
      {-0.5f, 1000.0f, 201},  // a negative start renders from 0
      {3.0f, 1000.0f, 201},   // a start beyond the track renders from 0
      {1.234f, 0.5f, 78},     // an end below the start renders to the end of the track
      {1.234f, 1.505f, 28},   // 0.275 s
      {0.0f, 1.505f, 151},
  };
  auto track = Track(2.002);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " .. " << c.end);
    RenderRig rig([&](ParameterSet& set) {
      set.SetValue(SetParam::SourceStart, c.start, 0.0);
      set.SetValue(SetParam::SourceEnd, c.end, 0.0);
    });
    ASSERT_TRUE(rig.engine->RenderTrack(track.get(), false));
    EXPECT_EQ(rig.engine->frameCounter, c.hops);
    // Every hop after the first is mixed into the sound, one after the other.
    EXPECT_EQ(rig.Samples(), (c.hops - 1) * kHop);
    EXPECT_DOUBLE_EQ(rig.set.duration, 2.002);
  }
}

TEST(RenderTrack, ReadsTheStretchItselfAndPlacesTheOutputAtItsStartSetting) {
  // Only the frames from 1 s on have a residual: a stretch from 1.23 s sounds from its first
  // hop. The output starts at 0.5 s (setting 235) in the sound.
  auto track = Track(2.0);
  RegionChunk* region = track->GetRegion(0);
  for (int32_t i = 0; i < region->GetFrameCount(); ++i) {
    AnalysisFrame* f = region->GetFrame(i);
    if (f->time < 1.0 - 1e-9) f->FreeContent(LowWord(FC::Residual), 0, 0);
  }
  RenderRig rig([](ParameterSet& set) {
    set.SetValue(SetParam::OutputStart, 0.5f, 0.0);
    set.SetValue(SetParam::SourceStart, 1.234f, 0.0);
  });
  ASSERT_TRUE(rig.engine->RenderTrack(track.get(), false));
  const int32_t first = static_cast<int32_t>(0.5 * kRate);
  ASSERT_EQ(rig.Samples(), first + (rig.engine->frameCounter - 1) * kHop);
  std::vector<int16_t> copy(4 * kHop);
  int16_t* samples = copy.data();
  ASSERT_EQ(rig.sound->GetSoundData(&samples, 4 * kHop, first, SoundChunk::kCopy), SoundResult::kOk);
  double power = 0.0;
  for (int32_t i = 0; i < 4 * kHop; ++i) power += static_cast<double>(samples[i]) * samples[i];
  EXPECT_GT(std::sqrt(power / (4 * kHop)), 100.0);
}

TEST(RenderTrack, AStretchFactorOfTwoDoublesTheOutputInEitherTimeMode) {
  // One second of track, parameter 108 at 2 everywhere: 200 hops, 2 s of output.
  for (const uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto track = Track(1.0);
    RenderRig rig([&](ParameterSet& set) {
      set.timeMode = mode;
      set.SetValue(SetParam::TimeStretch, 2.0f, Envelope::kWholeEnvelope);
    });
    ASSERT_TRUE(rig.engine->RenderTrack(track.get(), false));
    EXPECT_NEAR(rig.engine->frameCounter, 2.0 * 1.0 / kT, 1.0);
    EXPECT_NEAR(rig.Samples(), 2.0 * 1.0 * kRate, kHop);
  }
}

TEST(RenderTrack, StationaryFramesKeepTheirOwnSpeedWhateverTheStretch) {
  // Parameter 108 at 2. A frame is stationary when more than five of its band distances are
  // above -100 and their integer parts average within +-2.
  constexpr float kU = -100.0f;  // unknown distance
  struct Case {
    const char* what;
    float bands[14];
    int32_t hops;  // of one second
  } cases[] = {
      {"all at 0", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100},
      {"integer parts 2", {2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f, 2.9f}, 100},
      {"integer parts -2", {-2.5f, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f, -2.5f,
                            -2.5f}, 100},
      {"mean 3", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 200},
      {"six known", {0, 0, 0, 0, 0, 0, kU, kU, kU, kU, kU, kU, kU, kU}, 100},
      {"five known", {0, 0, 0, 0, 0, kU, kU, kU, kU, kU, kU, kU, kU, kU}, 200},
      {"mixed, mean 1", {4, -2, 4, -2, 4, -2, 4, -2, 4, -2, 4, -2, kU, kU}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto track = Track(1.0, [&](double) { return c.bands; });
    RenderRig rig([](ParameterSet& set) { set.SetValue(SetParam::TimeStretch, 2.0f, Envelope::kWholeEnvelope); });
    ASSERT_TRUE(rig.engine->RenderTrack(track.get(), false));
    EXPECT_NEAR(rig.engine->frameCounter, c.hops, 1);
  }

  // Stationary for the first half second only: 50 hops, then 100 for the second half.
  static const float kStill[14] = {};
  static const float kMoving[14] = {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 50};
  auto track = Track(1.0, [](double time) { return time < 0.5 - 1e-9 ? kStill : kMoving; });
  RenderRig rig([](ParameterSet& set) { set.SetValue(SetParam::TimeStretch, 2.0f, Envelope::kWholeEnvelope); });
  ASSERT_TRUE(rig.engine->RenderTrack(track.get(), false));
  EXPECT_NEAR(rig.engine->frameCounter, 150, 1);
}

TEST(RenderTrack, ReportsProgressFromZeroAtEveryFivePercentOnce) {
  auto track = Track(1.0);
  RenderRig rig([](ParameterSet& set) { set.SetValue(SetParam::TimeStretch, 2.0f, Envelope::kWholeEnvelope); });
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rig.engine->RenderTrack(track.get(), false));
  const std::string log = testing::internal::GetCapturedStderr();
  std::string expected;
  for (int p = 0; p < 100; p += 5) expected += std::to_string(p) + "% ";
  EXPECT_EQ(log, expected);
}

TEST(RenderTrack, CollectedFramesGoToTheOutputTrackOnePerHop) {
  auto track = Track(0.505);
  RenderRig rig(nullptr, true);
  ASSERT_NE(rig.engine->outputTrack, nullptr);
  ASSERT_TRUE(rig.engine->RenderTrack(track.get(), false));
  EXPECT_EQ(rig.engine->frameCounter, 51);
  const RegionChunk* out = rig.engine->outputTrack->GetRegion(0);
  ASSERT_EQ(out->GetFrameCount(), 51);
  // Each frame is stamped with its hop's output position and holds its residual in the
  // track's encoded form: a level and a shape in place of the bins.
  for (int32_t i = 0; i < out->GetFrameCount(); ++i) {
    EXPECT_NEAR(out->GetFrame(i)->time, i * kT, 1e-9);
    EXPECT_TRUE(out->GetFrame(i)->HasAll(FC::ResidualShape | FC::ResidualLevel));
    EXPECT_FALSE(out->GetFrame(i)->Has(FC::ResidualMagnitudes));
  }
}

TEST(RenderTrack, TheMorphSettingIsClearedUnlessKeptAndNoParameterSetMeansNoRender) {
  auto track = Track(0.1);
  for (const bool keep : {false, true}) {
    RenderRig rig([](ParameterSet& set) { set.SetValue(SetParam::SecondTrackAllowed, 1.0f, 0.0); });
    ASSERT_TRUE(rig.engine->RenderTrack(track.get(), keep));
    EXPECT_EQ(rig.set.GetValue(SetParam::SecondTrackAllowed, 0.0), keep ? 1.0 : 0.0);
  }

  RenderRig rig;
  ParameterSet* set = rig.engine->envelopeStage.parameters;
  rig.engine->envelopeStage.parameters = nullptr;
  EXPECT_FALSE(rig.engine->RenderTrack(track.get(), false));
  rig.engine->envelopeStage.parameters = set;
  EXPECT_EQ(rig.engine->frameCounter, 0);
}

}  // namespace
