// A region's edge levels: the level stored in the first and the last frame equals the
// peak-to-peak level that numpy reads from the WAV file the same offline pass writes when
// it runs on those frames alone; the settings the measurement gives the set; a set whose
// engine writes no sound gives no level.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/crt/Random.h"
#include "tests/support/Deliverables.h"
#include "tests/voice/engine/EngineRig.h"
#include "tests/voice/engine/EngineTestSupport.h"
#include "voice/engine/RegionEdgeLevels.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterSet.h"

namespace {

using FC = FrameContent;
constexpr int32_t kFrames = 10;
constexpr int32_t kPeaks = 10;
constexpr int32_t kBins = 257;

// A 150 Hz frame whose harmonics lie `db` below full scale.
AnalysisFrame* Frame(double t, float db) {
  auto* f = new AnalysisFrame();
  f->time = t;
  f->AllocPeaks(kPeaks, LowWord(FC::Peaks), 0, 1);
  for (int32_t k = 0; k < kPeaks; ++k) {
    f->peakFrequencies[static_cast<size_t>(k)] = 150.0f * (k + 1);
    f->peakMagnitudes[static_cast<size_t>(k)] = db - 3.0f * k;
    f->peakPhases[static_cast<size_t>(k)] = static_cast<float>(0.7 * k);
  }
  f->AllocResidual(kBins, LowWord(FC::Residual), 0, 1);
  for (int32_t i = 0; i < kBins; ++i) {
    f->residualMagnitudes[static_cast<size_t>(i)] = db - 50.0f;
    f->residualPhases[static_cast<size_t>(i)] = static_cast<float>(std::fmod(1.3 * i, 6.0));
  }
  f->contentMask |= FC::Pitch | FC::PitchInCents;
  f->pitch = static_cast<float>(1200.0 * std::log2(150.0 / 440.0));
  return f;
}

// A loud start fading to a quiet end, one frame per track period.
RegionChunk* FadingRegion(double period) {
  auto* region = new RegionChunk();
  for (int32_t i = 0; i < kFrames; ++i) region->InsertFrame(Frame(i * period, -20.0f - 4.0f * i));
  region->duration = (kFrames - 1) * period;
  return region;
}

// The offline pass of a fresh engine on frames first .. first + 3 of the region (times from
// the first of them), its sound written to the WAV file at `path`.
void PassIntoFile(ParameterSet& set, const TrackChunk& track, RegionChunk& region, int32_t first,
                  const std::string& path) {
  TrackChunk scratch;
  scratch.sampleRate = track.sampleRate;
  scratch.framePeriod = track.framePeriod;
  auto* part = new RegionChunk();
  const double origin = first == 0 ? 0.0 : region.FrameTime(first);
  for (int32_t i = first; i < first + 4; ++i) {
    auto* copy = new AnalysisFrame();
    region.GetFrame(i)->CopyContent(*copy, 0x0FFFFFFF, 47, 0);
    copy->time = region.FrameTime(i) - origin;
    part->InsertFrame(copy);
  }
  part->duration += track.framePeriod;
  scratch.AddRegion(part, -1);
  set.SetString(SetParam::OutputFileName, path.c_str());
  SoundChunk file(path.c_str());
  SoundChunk* slot = &file;
  {
    VoiceEngine engine(&set, nullptr, &slot);
    ASSERT_EQ(engine.soundOutput, &file);
    engine.ProcessTrack(&scratch, nullptr);
  }
  set.SetString(SetParam::OutputFileName, "");
}

// numpy's peak-to-peak level of a 16-bit WAV file.
double NumpyLevel(const std::string& path) {
  const std::string script =
      "import sys, wave, numpy as np\n"
      "w = wave.open(sys.argv[1])\n"
      "x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.int64)\n"
      "print(repr(20.0 * np.log10((x.max() - x.min()) / 32768.0)))\n";
  testsupport::TempFolder tmp;
  const std::string file = tmp / "level.py";
  std::FILE* out = std::fopen(file.c_str(), "w");
  std::fputs(script.c_str(), out);
  std::fclose(out);
  return std::strtod(engine_test::Capture("/usr/bin/python3 " + file + " " + path).c_str(), nullptr);
}

struct EdgeRig {
  EdgeRig() : data("") {
    track.framePeriod = 128.0 / 22050.0;
    track.zeroPadFactor = 100.0f;  // beyond the set's range: limited to 64, then to the engine's own
    track.windowType = 3;
    region = FadingRegion(track.framePeriod);
    track.AddRegion(region, -1);
  }
  engine_test::DataDirectory data;
  ParameterSet set;
  TrackChunk track;
  RegionChunk* region = nullptr;
};

TEST(RegionEdgeLevels, EachEdgeTakesThePeakToPeakLevelOfItsOwnResynthesis) {
  EdgeRig r;
  r.track.zeroPadFactor = 2.0f;
  crt::srand(7);
  ASSERT_EQ(MeasureEdgeLevels(*r.region, &r.track, &r.set), 0);
  // The set now analyses like the track: a hop of 2 x 22050 x 128 / 22050 samples.
  EXPECT_EQ(r.set.GetValue(SetParam::FrameSize, 0.0), 256.0);
  EXPECT_EQ(r.set.GetValue(SetParam::ZeroPadFactor, 0.0), 2.0);
  EXPECT_EQ(r.set.GetValue(SetParam::WindowType, 0.0), 3.0);
  ASSERT_TRUE(r.region->GetFrame(0)->Has(FC::FeatureBlock));
  ASSERT_TRUE(r.region->GetFrame(kFrames - 1)->Has(FC::FeatureBlock));
  const float first = r.region->GetFrame(0)->featureBlock->Value(6);
  const float last = r.region->GetFrame(kFrames - 1)->featureBlock->Value(6);
  // Only the edge frames take a level.
  for (int32_t i = 1; i < kFrames - 1; ++i) EXPECT_FALSE(r.region->GetFrame(i)->Has(FC::FeatureBlock)) << i;

  testsupport::TempFolder tmp;
  crt::srand(7);
  PassIntoFile(r.set, r.track, *r.region, 0, tmp / "first.wav");
  PassIntoFile(r.set, r.track, *r.region, kFrames - 4, tmp / "last.wav");
  const double expectedFirst = NumpyLevel(tmp / "first.wav");
  const double expectedLast = NumpyLevel(tmp / "last.wav");
  EXPECT_NEAR(first, expectedFirst, 1e-4);
  EXPECT_NEAR(last, expectedLast, 1e-4);
  // The frames fade by 4 dB each: the last four lie 24 dB below the first four.
  EXPECT_NEAR(first - last, 24.0, 1.0);
  EXPECT_LT(first, 0.0);  // nothing clipped
}

TEST(RegionEdgeLevels, ASetWithoutSoundOutputGivesNoLevelAndTheZeroPaddingIsLimited) {
  EdgeRig r;
  r.set.SetValue(SetParam::OutputFlags, 0.0f, 0.0);
  ASSERT_EQ(MeasureEdgeLevels(*r.region, &r.track, &r.set), 0);
  EXPECT_EQ(r.set.GetValue(SetParam::ZeroPadFactor, 0.0), 64.0);
  EXPECT_EQ(r.region->GetFrame(0)->featureBlock->Value(6), -FLT_MAX);
  EXPECT_EQ(r.region->GetFrame(kFrames - 1)->featureBlock->Value(6), -FLT_MAX);
}

TEST(RegionEdgeLevels, ARegionWithoutFramesIsLeftAlone) {
  engine_test::DataDirectory none("");
  ParameterSet set;
  TrackChunk track;
  track.framePeriod = 512.0 / 22050.0;
  RegionChunk empty;
  EXPECT_EQ(MeasureEdgeLevels(empty, &track, &set), 0);
  EXPECT_EQ(set.GetValue(SetParam::FrameSize, 0.0), 256.0);  // the set's default, not the track's 1024
}

}  // namespace
