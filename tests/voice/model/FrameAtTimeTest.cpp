// Frames at any time of a track: the choice between a stored frame and an interpolation,
// the crossing of region boundaries, the shapes from the earlier frame, frames read on
// demand from a kept-open document (the current layout and the older "SMS " one).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/voice/model/TrackTestSupport.h"
#include "voice/analysis/FrameAtTime.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"

namespace {

using namespace track_test;

constexpr uint32_t kAllLow = 0x0FFFFFFF;
constexpr uint32_t kAllHigh = 47;

// A frame with a pitch in Hz, one peak and a peak level.
AnalysisFrame* Voiced(double time, float hz, float level) {
  auto* f = new AnalysisFrame();
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Peaks | FC::Pitch | FC::PeakLevel);
  s.peakCount = 1;
  EXPECT_EQ(f->AllocContent(s, 1), ChunkResult::kOk);
  f->time = time;
  f->pitch = hz;
  f->peakFrequencies[0] = hz;
  f->peakMagnitudes[0] = level;
  f->peakLevel = level;
  return f;
}

// Two regions: [0, 0.1) with frames at 0, 0.04, 0.08 and [0.1, 0.2) with frames at 0.1,
// 0.14 (track times), pitches 100, 200, 400 and 800, 1600 Hz.
void TwoRegions(TrackChunk& track) {
  for (double start : {0.0, 0.1}) {
    auto* region = new RegionChunk();
    region->uniformSpacing = 0;
    region->duration = 0.1;
    ASSERT_EQ(track.AddRegion(region, -1), ChunkResult::kOk);
    (void)start;
  }
  const double times[] = {0.0, 0.04, 0.08, 0.1, 0.14};
  float hz = 100.0f;
  for (double t : times) {
    ASSERT_EQ(track.AddFrame(Voiced(t, hz, -hz / 100.0f)), ChunkResult::kOk);
    hz *= 2.0f;
  }
}

float PitchAt(const TrackChunk& track, double t, int32_t interpolateAll = 1) {
  AnalysisFrame out;
  EXPECT_EQ(GetFrameAtTime(track, t, out, kAllLow, kAllHigh, nullptr, 128, 22050, 1.0f, nullptr, interpolateAll),
            ChunkResult::kOk);
  EXPECT_DOUBLE_EQ(out.time, std::max(t, 0.0));
  return out.pitch;
}

TEST(TrackFrameAtTime, StoredFramesAloneAndGeometricMeansBetween) {
  TrackChunk track;
  TwoRegions(track);
  struct Case {
    double t;
    double expected;
  };
  const Case cases[] = {
      {-1.0, 100.0},                       // a negative time reads the first frame
      {0.0, 100.0},
      {0.02, std::sqrt(100.0 * 200.0)},    // half way between two frames, on the cents scale
      {0.04, 200.0},
      {0.08, 400.0},                       // the last frame's time: that frame alone
      {0.08 + 1e-9, 400.0},                // within the tolerance
      {0.09, std::sqrt(400.0 * 800.0)},    // across the boundary toward the next region
      {0.095, 400.0 * std::pow(2.0, 0.75)},
      {0.1, 800.0},
      {0.12, std::sqrt(800.0 * 1600.0)},
      {0.3, 1600.0},                       // past the end: the last frame
  };
  for (const Case& c : cases) EXPECT_NEAR(PitchAt(track, c.t), c.expected, 0.01) << c.t;
}

TEST(TrackFrameAtTime, WithoutInterpolateAllTheShapesAndLevelsComeFromTheEarlierFrame) {
  TrackChunk track;
  TwoRegions(track);
  for (double t : {0.02, 0.09}) {
    AnalysisFrame all;
    AnalysisFrame some;
    ASSERT_EQ(GetFrameAtTime(track, t, all, kAllLow, kAllHigh, nullptr, 128, 22050, 1.0f, nullptr, 1),
              ChunkResult::kOk);
    ASSERT_EQ(GetFrameAtTime(track, t, some, kAllLow, kAllHigh, nullptr, 128, 22050, 1.0f, nullptr, 0),
              ChunkResult::kOk);
    const float earlier = t < 0.05 ? -1.0f : -4.0f;
    const float later = t < 0.05 ? -2.0f : -8.0f;
    EXPECT_FLOAT_EQ(all.peakLevel, (earlier + later) / 2.0f) << t;
    EXPECT_FLOAT_EQ(some.peakLevel, earlier) << t;
    // The peaks are interpolated either way.
    EXPECT_FLOAT_EQ(some.peakMagnitudes[0], all.peakMagnitudes[0]);
  }
}

TEST(TrackFrameAtTime, EmptyTracksAndRegionsGiveTheirCodes) {
  TrackChunk track;
  AnalysisFrame out;
  EXPECT_EQ(GetFrameAtTime(track, 0.0, out, kAllLow, kAllHigh, nullptr, 128, 22050, 1.0f, nullptr, 1),
            ChunkResult::kNoRegion);
  RegionChunk region;
  EXPECT_EQ(GetFrameAtTime(region, 0.0, out, kAllLow, kAllHigh, nullptr, 128, 22050, 1.0f, nullptr, 1),
            ChunkResult::kEmpty);
}

TEST(TrackFrameAtTime, AStoredFrameTakenAloneIsResampledByTheTimeScale) {
  RegionChunk region;
  region.uniformSpacing = 0;
  for (double t : {0.0, 0.1}) {
    auto* f = Bare(t);
    FrameContentSizes s;
    s.maskLow = LowWord(FC::Waveform);
    s.waveformCount = 100;
    ASSERT_EQ(f->AllocContent(s, 1), ChunkResult::kOk);
    region.InsertFrame(f);
  }
  struct Case {
    double t;
    float scale;
    int32_t count;
  };
  // The first frame taken alone is resampled; the last frame is not.
  for (const Case& c : {Case{0.0, 0.5f, 200}, Case{0.0, 2.0f, 50}, Case{0.1, 2.0f, 100}}) {
    AnalysisFrame out;
    ASSERT_EQ(GetFrameAtTime(region, c.t, out, kAllLow, kAllHigh, nullptr, 128, 22050, c.scale, nullptr, 1),
              ChunkResult::kOk);
    EXPECT_EQ(out.waveformCount, c.count) << c.t << " " << c.scale;
  }
}

// ---- kept-open documents ----

struct TempPath {
  std::string path;
  TempPath() {
    char name[] = "/tmp/voice-frame-at-time-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    path = name;
  }
  ~TempPath() { std::remove(path.c_str()); }
};

// The frame's contents in their stored form, as bytes (the file's serial word aside).
std::vector<uint8_t> Bytes(AnalysisFrame& frame) {
  frame.frameWord = 0;
  std::FILE* file = std::tmpfile();
  ChunkStream stream(file);
  frame.Write(stream);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

// A track of two regions of frames carrying the EpR model of channel 0 (resonances and
// excitation: the contents whose layout differs in older documents) and a pitch.
void EprTrack(TrackChunk& track) {
  constexpr double kPeriod = 0.01;
  for (int32_t r = 0; r < 2; ++r) {
    auto* region = new RegionChunk();
    region->duration = 0.05;
    const double start = track.endTime;
    ASSERT_EQ(track.AddRegion(region, -1), ChunkResult::kOk);
    for (int32_t k = 0; k < 4; ++k) {
      auto* f = Bare(start + k * kPeriod);
      ASSERT_EQ(f->AllocResonances(0, 2, 1), ChunkResult::kOk);
      ASSERT_EQ(f->AllocExcitation(0, 1, 1), ChunkResult::kOk);
      const int32_t n = 4 * r + k;
      f->resonances[0][0]->Set(500.0 + 10 * n, -6.0 - n, 80.0);
      f->resonances[0][1]->Set(1500.0 + 20 * n, -12.0, 120.0 + n);
      f->excitationGain[0] = -4.0f - n;
      f->excitationSlopeDepth[0] = 40.0f + n;
      f->excitationSlope[0] = -0.001f;
      f->excitationResonance[0][0]->Set(300.0, -3.0, 50.0);
      ASSERT_EQ(track.AddFrame(f), ChunkResult::kOk);
    }
  }
}

void ExpectSameLookups(const TrackChunk& memory, const TrackChunk& kept) {
  for (double t : {0.0, 0.013, 0.03, 0.045, 0.05, 0.071, 0.2}) {
    AnalysisFrame a;
    AnalysisFrame b;
    ASSERT_EQ(GetFrameAtTime(memory, t, a, kAllLow, kAllHigh, nullptr, 128, 22050, 1.0f, nullptr, 1), ChunkResult::kOk);
    ASSERT_EQ(GetFrameAtTime(kept, t, b, kAllLow, kAllHigh, nullptr, 128, 22050, 1.0f, nullptr, 1), ChunkResult::kOk);
    ASSERT_TRUE(a.Has(FC::Resonances0)) << t;
    EXPECT_EQ(Bytes(a), Bytes(b)) << t;
  }
}

TEST(TrackFrameAtTime, FramesReadOnDemandEqualFramesLoadedIntoMemory) {
  TempPath path;
  {
    TrackChunk track;
    EprTrack(track);
    ASSERT_EQ(SaveTrackAsDocument(path.path.c_str(), &track, kAllLow, kAllHigh, false, nullptr), ChunkResult::kOk);
  }
  SmsDocument memory;
  ASSERT_EQ(memory.Load(path.path.c_str(), false, nullptr), ChunkResult::kOk);
  std::FILE* file = nullptr;
  {
    SmsDocument kept;
    ASSERT_EQ(kept.Load(path.path.c_str(), true, &file), ChunkResult::kOk);
    ASSERT_FALSE(kept.GetTrack(0, 0)->GetRegion(0)->GetFrame(0)->Has(FC::Resonances0));
    ExpectSameLookups(*memory.GetTrack(0, 0), *kept.GetTrack(0, 0));
  }
  std::fclose(file);
}

// Rewrites a current document into the older "SMS " layout, from the layout alone: the type
// code changes and every frame (found through the frame index) loses the 4-byte excitation
// slope depth, which follows the 20-byte frame head, the resonance count and two
// resonances of 24 bytes and the excitation gain. Later frames move up; sizes shrink.
std::vector<uint8_t> ToOlderLayout(std::vector<uint8_t> data) {
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &data[at], 4);
    return v;
  };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&data[at], &v, 4); };
  std::memcpy(&data[0], "SMS ", 4);
  const size_t index = 12;  // after the header and the index size
  size_t at = index + 4;    // after the track count
  std::vector<size_t> records;
  for (uint32_t t = 0, tracks = u32(index); t < tracks; ++t) {
    const uint32_t frames = u32(at + 12);
    at += 16;
    // A frame record: its kind byte, then the chunk position and the time.
    for (uint32_t k = 0; k < frames; ++k, at += 13) records.push_back(at + 1);
  }
  std::vector<uint32_t> positions;
  for (size_t r : records) positions.push_back(u32(r));
  constexpr size_t kDepth = 8 + 20 + 4 + 2 * 24 + 4;
  for (size_t k = positions.size(); k-- > 0;) {
    const size_t frame = positions[k];
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(frame + kDepth),
               data.begin() + static_cast<std::ptrdiff_t>(frame + kDepth + 4));
    put32(frame + 4, u32(frame + 4) - 4);
  }
  for (size_t k = 0; k < records.size(); ++k) put32(records[k], positions[k] - 4 * static_cast<uint32_t>(k));
  // The document's size covers the frames when they lie inside its chunk.
  if (u32(4) == data.size() + 4 * positions.size()) put32(4, static_cast<uint32_t>(data.size()));
  return data;
}

TEST(TrackFrameAtTime, FramesOfAnOlderDocumentKeptOpenReadInItsLayout) {
  TempPath current;
  {
    TrackChunk track;
    EprTrack(track);
    ASSERT_EQ(SaveTrackAsDocument(current.path.c_str(), &track, kAllLow, kAllHigh, false, nullptr), ChunkResult::kOk);
  }
  TempPath older;
  {
    const std::vector<uint8_t> bytes = ToOlderLayout(voice_test::ReadBinary(current.path));
    std::FILE* out = std::fopen(older.path.c_str(), "wb");
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
  }
  SmsDocument memory;
  ASSERT_EQ(memory.Load(older.path.c_str(), false, nullptr), ChunkResult::kOk);
  ASSERT_EQ(memory.GetTrack(0, 0)->TotalFrameCount(), 8);
  // Read in the older layout, the values after the missing slope depth are in place.
  const AnalysisFrame& first = *memory.GetTrack(0, 0)->GetRegion(0)->GetFrame(0);
  EXPECT_FLOAT_EQ(first.excitationGain[0], -4.0f);
  EXPECT_FLOAT_EQ(first.excitationSlope[0], -0.001f);
  EXPECT_EQ(first.excitationResonance[0][0]->centreFrequency, 300.0);
  std::FILE* file = nullptr;
  {
    SmsDocument kept;
    ASSERT_EQ(kept.Load(older.path.c_str(), true, &file), ChunkResult::kOk);
    ExpectSameLookups(*memory.GetTrack(0, 0), *kept.GetTrack(0, 0));
  }
  std::fclose(file);
}

}  // namespace
