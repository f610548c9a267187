// TrackChunk: the "GTRK" body against the independent reader, the older layout, regions and
// their index table, frames routed by time, the lookups, and the lock and ready flags.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/voice/model/TrackTestSupport.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

using namespace track_test;
using voice_test::ChunkBytes;
using voice_test::File;
using voice_test::FileWith;

// The region comes back as a bare pointer owned by the caller until AddRegion accepts it. Tests
// that expect a refusal therefore hold it in a unique_ptr.
RegionChunk* RegionOf(double duration) {
  auto* region = new RegionChunk();
  region->duration = duration;
  return region;
}

// Puts the bytes in a temporary file and reads from offset 0. The file closes on return, so
// whatever the caller checks afterwards must already be held by the track.
ChunkResult ReadTrack(TrackChunk& track, const std::vector<uint8_t>& bytes) {
  File file = FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  return track.Read(stream);
}

TEST(TrackChunk, ANewTrackWritesA29ByteFixedPart) {
  TrackChunk track;
  File file(std::tmpfile());
  ChunkStream stream(file.get(), 0);
  // Starting at 5 makes the written serial recognisable in the oracle's output; writing one track
  // then moves the counter on to 6.
  stream.serialCounter = 5;
  track.Write(stream);
  const std::vector<uint8_t> bytes = voice_test::FileBytes(file.get());
  // 8 bytes of tag and size come before the 29. The size field counts them too, hence 37 as the
  // first oracle value below.
  ASSERT_EQ(bytes.size(), 8u + 29u);
  EXPECT_EQ(stream.serialCounter, 6);
  const auto gtrk = Named(OracleOnBytes("chunk", bytes, {"gtrk"}), "gtrk");
  ASSERT_EQ(gtrk.size(), 1u);
  // size, serial, flags, rate, period, zero-pad, window, regions, fixed part
  EXPECT_EQ(gtrk[0].values, (std::vector<double>{37, 5, 15, 22050.0, 0.005804988662131519, 2.0, 11, 0, 29}));
}

TEST(TrackChunk, ASampleRateWhereTheFlagsWordBelongsReadsAsTheOldLayout) {
  // serial, 22050.0f (0x46AC4400), period, zero-pad, region count 0.
  std::vector<uint8_t> bytes(8 + 4 + 4 + 8 + 4 + 4);
  const uint32_t serial = 3;
  const float rate = 22050.0f;
  const double period = 0.01;
  const float pad = 4.0f;
  // Offsets: tag 0, size 4, serial 8, rate 12, period 16, zero-pad 24, region count 28. The count
  // stays 0 because the vector starts zero-filled, and the size of 32 includes the tag and the
  // size field itself.
  std::memcpy(bytes.data(), "GTRK", 4);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data() + 4, &size, 4);
  std::memcpy(bytes.data() + 8, &serial, 4);
  std::memcpy(bytes.data() + 12, &rate, 4);
  std::memcpy(bytes.data() + 16, &period, 8);
  std::memcpy(bytes.data() + 24, &pad, 4);
  uint32_t word = 0;
  std::memcpy(&word, &rate, 4);
  ASSERT_EQ(word, 0x46AC4400u);
  TrackChunk track;
  // The old layout has no window field. Starting from 3 shows that reading sets the window to 11
  // instead of leaving whatever the track held before.
  track.windowType = 3;
  ASSERT_EQ(ReadTrack(track, bytes), ChunkResult::kOk);
  EXPECT_EQ(track.flags, 15u);
  EXPECT_EQ(track.serial, 3u);
  EXPECT_DOUBLE_EQ(track.framePeriod, 0.01);
  EXPECT_FLOAT_EQ(track.zeroPadFactor, 4.0f);
  EXPECT_EQ(track.windowType, 11);
}

TEST(TrackChunk, SettingsThatCannotSizeLookupsAreRefused) {
  // Zero, a positive period that is too short, and two non-finite values. Writing accepts them
  // all, so the refusal has to come from Read.
  for (double period : {0.0, 5e-5, std::nan(""), static_cast<double>(INFINITY)}) {
    TrackChunk source;
    source.framePeriod = period;
    std::vector<uint8_t> bytes = ChunkBytes(source);
    TrackChunk track;
    EXPECT_NE(ReadTrack(track, bytes), ChunkResult::kOk) << period;
    // A refused period must not stay behind in the track. NaN would fail this comparison as well,
    // since it compares false with everything.
    EXPECT_GE(track.framePeriod, TrackChunk::kShortestFramePeriod) << period;
  }
  // A region count the chunk cannot hold.
  TrackChunk source;
  std::vector<uint8_t> bytes = ChunkBytes(source);
  // 0x40000000 regions at four bytes each come to 2^32, which wraps to 0 in 32-bit arithmetic. A
  // size check has to reject the count without relying on such a product.
  const uint32_t count = 0x40000000;
  // With no regions after it, the region count is the last four bytes of the chunk.
  std::memcpy(bytes.data() + bytes.size() - 4, &count, 4);
  TrackChunk track;
  EXPECT_NE(ReadTrack(track, bytes), ChunkResult::kOk);
  EXPECT_EQ(track.GetRegionCount(), 0);
}

TEST(TrackChunk, AppendedRegionsGetStartsAnEndTimeAndAnIndexTable) {
  TrackChunk track;
  EXPECT_EQ(track.AddRegion(RegionOf(0.3), -1), ChunkResult::kOk);
  EXPECT_EQ(track.AddRegion(RegionOf(0.5), -1), ChunkResult::kOk);
  EXPECT_DOUBLE_EQ(track.GetRegionStart(0), 0.0);
  EXPECT_DOUBLE_EQ(track.GetRegionStart(1), 0.3);
  EXPECT_DOUBLE_EQ(track.endTime, 0.8);
  // The table fits slots 0.25 s apart: 0 and 0.25 lie before the second start at 0.3, while 0.5
  // and 0.75 lie after it.
  EXPECT_EQ(track.GetIndexTable(), (std::vector<int32_t>{0, 0, 1, 1}));
}

TEST(TrackChunk, InsertionsMoveLaterStartsAndBadIndicesAreRefused) {
  TrackChunk track;
  track.AddRegion(RegionOf(0.3), -1);
  track.AddRegion(RegionOf(0.5), -1);
  RegionChunk* inserted = RegionOf(0.2);
  EXPECT_EQ(track.AddRegion(inserted, 0), ChunkResult::kOk);
  EXPECT_EQ(track.GetRegion(0), inserted);
  EXPECT_DOUBLE_EQ(track.GetRegionStart(1), 0.2);
  EXPECT_DOUBLE_EQ(track.GetRegionStart(2), 0.5);
  EXPECT_DOUBLE_EQ(track.endTime, 1.0);
  // Starts are now 0, 0.2 and 0.5. The slot at 0.25 falls in region 1, and the slot at 0.5 sits
  // exactly on the start of region 2 and belongs to it.
  EXPECT_EQ(track.GetIndexTable(), (std::vector<int32_t>{0, 1, 2, 2, 2}));
  // -1 means append, but other negative indices are refused. The refused region stays with the
  // caller, so the unique_ptr frees it.
  std::unique_ptr<RegionChunk> refused(RegionOf(0.1));
  EXPECT_EQ(track.AddRegion(refused.get(), -2), ChunkResult::kNoRegion);
  EXPECT_EQ(track.AddRegion(nullptr, -1), ChunkResult::kNoRegion);
  EXPECT_EQ(track.AddRegion(RegionOf(0.1), 7), ChunkResult::kOk);  // past the count: appended
  EXPECT_EQ(track.GetRegionCount(), 4);
  EXPECT_DOUBLE_EQ(track.GetRegionStart(3), 1.0);
  EXPECT_TRUE(track.IsReady());
}

TEST(TrackChunk, RemovingAndDetachingTheLastRegion) {
  TrackChunk empty;
  EXPECT_EQ(empty.RemoveLastRegion(), ChunkResult::kNoRegion);
  // The missing output pointer is reported even though the track is empty too, so that check takes
  // precedence over the region check.
  EXPECT_EQ(empty.DetachLastRegion(nullptr), ChunkResult::kNoOutput);
  RegionChunk* out = nullptr;
  EXPECT_EQ(empty.DetachLastRegion(&out), ChunkResult::kNoRegion);
  TrackChunk track;
  track.AddRegion(RegionOf(0.3), -1);
  track.AddRegion(RegionOf(0.5), -1);
  ASSERT_EQ(track.DetachLastRegion(&out), ChunkResult::kOk);
  // Detaching hands ownership to the caller, unlike RemoveLastRegion, which gives nothing back.
  std::unique_ptr<RegionChunk> detached(out);
  EXPECT_DOUBLE_EQ(detached->duration, 0.5);
  EXPECT_DOUBLE_EQ(track.endTime, 0.3);
  // The table shrinks with the track: an end time of 0.3 leaves the slots at 0 and 0.25.
  EXPECT_EQ(track.GetIndexTable().size(), 2u);
  EXPECT_EQ(track.RemoveLastRegion(), ChunkResult::kOk);
  EXPECT_EQ(track.GetRegionCount(), 0);
  EXPECT_NEAR(track.endTime, 0.0, 1e-12);
}

TEST(TrackChunk, FramesAreRoutedIntoTheRegionThatHoldsTheirTime) {
  TrackChunk empty;
  // A refused frame still belongs to the caller.
  std::unique_ptr<AnalysisFrame> refused(Bare(0.1));
  EXPECT_EQ(empty.AddFrame(refused.get()), ChunkResult::kNoRegion);

  TrackChunk single;
  // A region of zero length still accepts a frame, and its duration stretches to reach it.
  single.AddRegion(RegionOf(0.0), -1);
  EXPECT_EQ(single.AddFrame(Bare(0.4)), ChunkResult::kOk);
  EXPECT_DOUBLE_EQ(single.GetRegion(0)->FrameTime(0), 0.4);  // keeps its absolute time
  EXPECT_DOUBLE_EQ(single.endTime, 0.4);

  TrackChunk track;
  track.AddRegion(RegionOf(0.3), -1);
  track.AddRegion(RegionOf(0.5), -1);
  AnalysisFrame* early = Bare(-0.5);
  EXPECT_EQ(track.AddFrame(early), ChunkResult::kNoRegion);
  // An accepted frame has its time rewritten relative to its region, so a refused one must come
  // back with its time untouched.
  EXPECT_DOUBLE_EQ(early->time, -0.5);
  delete early;
  EXPECT_EQ(track.AddFrame(Bare(0.1)), ChunkResult::kOk);
  EXPECT_EQ(track.AddFrame(Bare(0.3 - 5e-9)), ChunkResult::kOk);  // within the tolerance of the boundary
  EXPECT_EQ(track.AddFrame(Bare(1.25)), ChunkResult::kOk);        // past the end: the last region
  EXPECT_EQ(track.GetRegion(0)->GetFrameCount(), 1);
  ASSERT_EQ(track.GetRegion(1)->GetFrameCount(), 2);
  EXPECT_NEAR(track.GetRegion(1)->FrameTime(0), 0.0, 1e-8);
  // 1.25 minus the region start of 0.3 gives a local time of 0.95, which extends the duration from
  // 0.5.
  EXPECT_DOUBLE_EQ(track.GetRegion(1)->duration, 0.95);
  EXPECT_DOUBLE_EQ(track.endTime, 0.95);
}

TEST(TrackChunk, RegionIndicesOfTimes) {
  TrackChunk empty;
  // The 9 shows that a failed lookup overwrites the index with -1.
  int32_t index = 9;
  EXPECT_EQ(empty.FindRegionIndex(0.1, index), ChunkResult::kNoRegion);
  EXPECT_EQ(index, -1);
  TrackChunk track;
  // Starts fall at 0, 0.3 and 0.8, and the track ends at 1.0.
  for (double d : {0.3, 0.5, 0.2}) track.AddRegion(RegionOf(d), -1);
  struct Case {
    double t;
    ChunkResult result;
    int32_t index;
  };
  constexpr ChunkResult kOk = ChunkResult::kOk;
  // Times outside the track clamp to the first or last region. A negative time is thus fine here
  // although AddFrame refuses it. 0.3 - 5e-9 already counts as region 1 because of the boundary
  // tolerance.
  const Case cases[] = {{-1.0, kOk, 0}, {0.0, kOk, 0}, {0.29, kOk, 0}, {0.3 - 5e-9, kOk, 1}, {0.3, kOk, 1},
                        {0.79, kOk, 1}, {0.8, kOk, 2}, {0.95, kOk, 2}, {5.0, kOk, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(track.FindRegionIndex(c.t, index), c.result) << c.t;
    EXPECT_EQ(index, c.index) << c.t;
  }
}

TEST(TrackChunk, LocatingATimeGivesRegionStartAndFrame) {
  TrackChunk track;
  track.AddRegion(RegionOf(0.3), -1);
  track.AddRegion(RegionOf(0.5), -1);
  // The frames at 0.3, 0.4 and 0.5 land in region 1 with local times 0, 0.1 and 0.2. Looking up
  // 0.45 means local time 0.15, which gives frame 1, the earlier of its two neighbours.
  for (double t : {0.0, 0.1, 0.2, 0.3, 0.4, 0.5}) track.AddFrame(Bare(t));
  AnalysisFrame* frame = nullptr;
  int32_t region = -1;
  double start = -1.0;
  int32_t index = -1;
  ASSERT_EQ(track.LocateTime(0.45, &frame, &region, &start, &index), ChunkResult::kOk);
  EXPECT_EQ(region, 1);
  EXPECT_DOUBLE_EQ(start, 0.3);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(frame, track.GetRegion(1)->GetFrame(1));
  // Outputs the caller doesn't want may be null.
  ASSERT_EQ(track.LocateTime(0.05, nullptr, &region, nullptr, nullptr), ChunkResult::kOk);
  EXPECT_EQ(region, 0);
  TrackChunk empty;
  // A valid pointer goes in, so the null afterwards must come from the failed lookup.
  frame = track.GetRegion(0)->GetFrame(0);
  EXPECT_EQ(empty.LocateTime(0.1, &frame, &region, &start, &index), ChunkResult::kNoRegion);
  EXPECT_EQ(frame, nullptr);
}

TEST(TrackChunk, RegionsInARange) {
  TrackChunk track;
  // On an empty track the count is 0 and `first` keeps its old value, unlike the index in
  // FindRegionIndex.
  int32_t first = 42;
  EXPECT_EQ(track.FindRegionsInRange(0.0, 1.0, &first), 0);
  EXPECT_EQ(first, 42);
  for (double d : {0.3, 0.5, 0.2}) track.AddRegion(RegionOf(d), -1);
  struct Case {
    double t0, t1;
    int32_t count, first;
  };
  // With starts 0, 0.3 and 0.8, the range 0.35 to 0.9 begins inside region 1 and ends inside
  // region 2, hence count 2 and first 1.
  const Case cases[] = {{0.0, 0.1, 1, 0}, {0.1, 0.5, 2, 0}, {-1.0, 5.0, 3, 0}, {0.35, 0.9, 2, 1}, {0.9, 0.95, 1, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(track.FindRegionsInRange(c.t0, c.t1, &first), c.count) << c.t0;
    EXPECT_EQ(first, c.first) << c.t0;
  }
}

TEST(TrackChunk, OctaveDistanceAgreesWithPython) {
  const std::pair<double, double> pairs[] = {{330.0, 220.0}, {440.0, 220.0}, {100.0, 300.0}, {261.63, 440.0}};
  for (const auto& [a, b] : pairs) {
    const auto line = Named(Oracle("octave", Texts(std::vector<double>{a, b})), "octave");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR(OctaveDistance(a, b), line[0].values[0], 1e-12) << a << "/" << b;
  }
  // The ratio 1.5 is 0.58496 octaves up, so the nearest whole octave is 1 - 0.58496 = 0.41504
  // away. The distance is folded and does not exceed half an octave.
  EXPECT_NEAR(OctaveDistance(330.0, 220.0), 0.41504, 1e-5);
}

TEST(TrackChunk, EditsWaitForTheLock) {
  TrackChunk track;
  track.Lock();
  std::atomic<bool> done{false};
  std::thread editor([&] {
    track.AddRegion(RegionOf(0.1), -1);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // These checks must not end the test early: returning before the join would destroy a running
  // std::thread, which terminates the program.
  EXPECT_FALSE(done.load());
  // This thread holds the lock here, so GetRegionCount has to return without waiting for it to be
  // released.
  EXPECT_EQ(track.GetRegionCount(), 0);
  // Unlocking has to come before the join, since the editor cannot finish while the lock is held.
  track.Unlock();
  editor.join();
  EXPECT_EQ(track.GetRegionCount(), 1);
  EXPECT_TRUE(track.IsReady());
}

TEST(TrackChunk, RegionEndsAreMarked) {
  TrackChunk track;
  track.AddRegion(RegionOf(0.3), -1);
  track.AddRegion(RegionOf(0.5), -1);
  track.AddFrame(Bare(0.1));
  track.MarkRegionEnds();
  // Both marks are local to their region: the start is the time of its last frame, and the end of
  // region 1 is its duration of 0.5 rather than the track time 0.8.
  EXPECT_DOUBLE_EQ(track.GetRegion(0)->statistics.endTransitionStart, 0.1);
  EXPECT_DOUBLE_EQ(track.GetRegion(1)->statistics.endTransitionEnd, 0.5);
}

}  // namespace
