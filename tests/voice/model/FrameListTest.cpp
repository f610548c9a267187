// FrameList: order and ties of the insertion, growth, removals, range deletions, the
// lookups by time, and frames kept by their time and place in a file.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/voice/model/TrackTestSupport.h"
#include "voice/model/FrameList.h"

namespace {

using track_test::Bare;

// Exercises a list that keeps frames sorted by time, by inserting, appending, removing and looking
// up frames and reading the result back. Times reads the times through FrameTime, while KeptFrames
// goes through GetFrame, which matters for entries that are stored as a time and place and have no
// frame object yet. Frames made with Bare pass to the list, which deletes what it still holds when
// it is destroyed. A frame taken out by RemoveFrameAt or Clear(false) belongs to the test, so
// those tests wrap the pointer in a unique_ptr.
std::vector<double> Times(const FrameList& list) {
  std::vector<double> times;
  for (int32_t i = 0; i < list.GetFrameCount(); ++i) times.push_back(list.FrameTime(i));
  return times;
}

TEST(FrameList, InsertionSortsByTimeAndRaisesTheDuration) {
  FrameList list;
  // The last insertion lands in the middle, so the duration must be the largest time seen, 0.1,
  // and not the latest one inserted.
  for (double t : {0.0, 0.1, 0.05}) list.InsertFrame(Bare(t));
  EXPECT_EQ(Times(list), (std::vector<double>{0.0, 0.05, 0.1}));
  EXPECT_DOUBLE_EQ(list.duration, 0.1);
}

TEST(FrameList, TiesGoFirstAtTheStartAndAfterTheirEqualsElsewhere) {
  FrameList list;
  AnalysisFrame* first = Bare(0.0);
  AnalysisFrame* middle = Bare(0.1);
  AnalysisFrame* last = Bare(0.2);
  for (AnalysisFrame* f : {first, middle, last}) list.InsertFrame(f);
  AnalysisFrame* atStart = Bare(0.0);
  // This time is 5e-9 above the middle frame's, so its place is after that frame whether or not
  // the two count as equal.
  AnalysisFrame* atMiddle = Bare(0.1 + 5e-9);
  AnalysisFrame* atEnd = Bare(0.2);
  list.InsertFrame(atStart);
  list.InsertFrame(atMiddle);
  list.InsertFrame(atEnd);
  // Pointers are compared because equal times cannot tell the frames apart. The new 0.0 goes
  // before the old one, the new 0.2 after the old one.
  const std::vector<AnalysisFrame*> expected{atStart, first, middle, atMiddle, last, atEnd};
  ASSERT_EQ(list.GetFrameCount(), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(list.GetFrame(i), expected[static_cast<size_t>(i)]) << i;
}

TEST(FrameList, TheEleventhInsertionGrowsTheStorageToTwentyAndKeepsTheOrder) {
  FrameList list;
  // Falling times put each new frame at the front, and the tenth fills the first block of 10
  // exactly.
  for (int32_t i = 10; i >= 1; --i) list.InsertFrame(Bare(0.01 * i));
  EXPECT_EQ(list.GetCapacity(), 10);
  // 0.055 belongs between 0.05 and 0.06, so the storage grows during an insertion that has five
  // frames on either side.
  list.InsertFrame(Bare(0.055));
  EXPECT_EQ(list.GetCapacity(), 20);
  ASSERT_EQ(list.GetFrameCount(), 11);
  for (int32_t i = 1; i < 11; ++i) EXPECT_LT(list.FrameTime(i - 1), list.FrameTime(i));
}

TEST(FrameList, AppendingAndInsertingMayMixWithoutOverrunningTheStorage) {
  // Appending grows by 1000; an insertion into the full block must still find room.
  FrameList list;
  for (int32_t i = 0; i < 1000; ++i) list.AppendFrame(Bare(0.001 * i));
  EXPECT_EQ(list.GetCapacity(), 1000);
  // Each time falls halfway between two appended frames, for example 0.0005 between 0.0 and 0.001.
  // That makes 1015 frames, and the append of 2.0 brings the count to 1016.
  for (int32_t i = 0; i < 15; ++i) list.InsertFrame(Bare(0.0005 + 0.001 * i));
  list.AppendFrame(Bare(2.0));
  ASSERT_EQ(list.GetFrameCount(), 1016);
  EXPECT_GE(list.GetCapacity(), 1016);
  for (int32_t i = 1; i < list.GetFrameCount(); ++i) EXPECT_LE(list.FrameTime(i - 1), list.FrameTime(i));
  EXPECT_DOUBLE_EQ(list.duration, 2.0);
}

TEST(FrameList, RemovalDetachesWithoutDeletingAndRefusesBadIndices) {
  FrameList list;
  for (double t : {0.0, 0.1, 0.2}) list.InsertFrame(Bare(t));
  EXPECT_EQ(list.RemoveFrameAt(3), ChunkResult::kEmpty);
  EXPECT_EQ(list.RemoveFrameAt(-1), ChunkResult::kEmpty);
  // The pointer must be fetched before the removal, since index 2 no longer exists afterwards.
  // From the removal on, this unique_ptr is the frame's sole owner.
  std::unique_ptr<AnalysisFrame> detached(list.GetFrame(2));
  EXPECT_EQ(list.RemoveFrameAt(2), ChunkResult::kOk);
  EXPECT_EQ(Times(list), (std::vector<double>{0.0, 0.1}));
  EXPECT_DOUBLE_EQ(detached->time, 0.2);  // still valid, now ours
  // Removing the last frame does not lower the duration: it stays 0.2 although the latest time
  // left is 0.1.
  EXPECT_DOUBLE_EQ(list.duration, 0.2);
  FrameList empty;
  EXPECT_EQ(empty.RemoveFrameAt(0), ChunkResult::kEmpty);
}

TEST(FrameList, RangeDeletions) {
  struct Case {
    double t0, t1;
    ChunkResult result;
    std::vector<double> left;
  };
  // Both ends of a range are included, so 0.1 to 0.2 removes two frames. A range may start before
  // the first frame or end after the last, but one that is reversed or starts past the last frame
  // gives kBadRange and leaves the list as it was.
  const Case cases[] = {
      {0.5, 0.2, ChunkResult::kBadRange, {0.0, 0.1, 0.2, 0.3}},
      {-1.0, 0.0, ChunkResult::kOk, {0.1, 0.2, 0.3}},
      {0.1, 0.2, ChunkResult::kOk, {0.0, 0.3}},
      {0.05, 0.25, ChunkResult::kOk, {0.0, 0.3}},
      {0.4, 0.5, ChunkResult::kBadRange, {0.0, 0.1, 0.2, 0.3}},
      {0.0, 10.0, ChunkResult::kOk, {}},
  };
  for (const Case& c : cases) {
    FrameList list;
    for (double t : {0.0, 0.1, 0.2, 0.3}) list.InsertFrame(Bare(t));
    EXPECT_EQ(list.DeleteFramesInRange(c.t0, c.t1), c.result) << c.t0 << " " << c.t1;
    EXPECT_EQ(Times(list), c.left) << c.t0 << " " << c.t1;
  }
}

TEST(FrameList, ClearingWithoutDeletionHandsTheFramesOn) {
  // Declared outside the block so that the frames outlive the list, whose destruction is part of
  // the test.
  std::vector<std::unique_ptr<AnalysisFrame>> kept;
  {
    FrameList list;
    for (double t : {0.0, 0.1}) list.InsertFrame(Bare(t));
    // The pointers have to be collected before Clear(false), which drops them from the list
    // without deleting the frames.
    for (int32_t i = 0; i < 2; ++i) kept.emplace_back(list.GetFrame(i));
    list.Clear(false);
    EXPECT_EQ(list.GetFrameCount(), 0);
    EXPECT_DOUBLE_EQ(list.duration, 0.1);
  }
  EXPECT_DOUBLE_EQ(kept[1]->time, 0.1);  // the list's destruction left them alone (ASan)
}

// The lookup table: list, time, expected result, index and weight.
TEST(FrameList, LookupsByTime) {
  // With uniform at 1 the index comes from a constant step: 0.15 / 0.1 = 1.5 gives index 1 and
  // weight 0.5. A positive period replaces that step, so 0.15 / 0.05 gives index 3. With uniform
  // at 0 the neighbours are searched: 0.125 lies halfway between 0.05 and 0.2. Times past the end
  // give the last frame with weight 0.
  struct Case {
    std::vector<double> times;
    int32_t uniform;
    double period;
    double t;
    ChunkResult result;
    int32_t index;
    float weight;
  };
  const std::vector<double> even{0.0, 0.1, 0.2, 0.3};
  const std::vector<double> uneven{0.0, 0.05, 0.2, 0.21, 0.5, 0.9, 1.0};
  const Case cases[] = {
      {{}, 1, -1.0, 0.3, ChunkResult::kEmpty, 0, 0.0f},
      {even, 1, -1.0, -0.5, ChunkResult::kNegativeTime, 0, 0.0f},
      {even, 1, -1.0, -1e-8, ChunkResult::kNegativeTime, 0, 0.0f},
      {even, 1, -1.0, 5e-9, ChunkResult::kOk, 0, 0.0f},
      {even, 1, -1.0, 0.3, ChunkResult::kOk, 3, 0.0f},
      {even, 1, -1.0, 7.0, ChunkResult::kOk, 3, 0.0f},
      {even, 1, -1.0, 0.15, ChunkResult::kOk, 1, 0.5f},  // step from the second frame's time
      {even, 1, 0.05, 0.15, ChunkResult::kOk, 3, 0.0f},  // the stated period rules
      {even, 1, -1.0, 0.2, ChunkResult::kOk, 2, 0.0f},
      {uneven, 0, -1.0, 0.125, ChunkResult::kOk, 1, 0.5f},
      {uneven, 0, -1.0, 0.7, ChunkResult::kOk, 4, 0.5f},
      {uneven, 0, -1.0, 0.95, ChunkResult::kOk, 5, 0.5f},
      {{0.0, 0.0, 0.0}, 1, -1.0, 0.01, ChunkResult::kOk, 2, 0.0f},  // no usable step: searched
  };
  // Frame objects, and frames kept by their times alone.
  for (bool stored : {false, true}) {
    for (const Case& c : cases) {
      FrameList list;
      list.uniformSpacing = c.uniform;
      list.framePeriod = c.period;
      for (double t : c.times) {
        if (stored) {
          list.AddStoredFrame(t, 64, 0);
        } else {
          list.AppendFrame(Bare(t));
        }
      }
      // Start values that no case expects, so the failing lookups too must be seen to write index
      // 0 and weight 0.
      int32_t index = -7;
      float weight = -7.0f;
      EXPECT_EQ(list.FindFramesAtTime(c.t, index, &weight), c.result) << c.t << " stored " << stored;
      EXPECT_EQ(index, c.index) << c.t << " stored " << stored;
      EXPECT_NEAR(weight, c.weight, 1e-6) << c.t << " stored " << stored;
    }
  }
}

// A frame's time, chunk position, owner word and whether it holds any content.
struct Kept {
  double time;
  int32_t position;
  uint32_t word;
  bool empty;
  // The times are compared exactly, which works because the stored times used below are multiples
  // of 1/16 and have no rounding error.
  bool operator==(const Kept&) const = default;
};

std::vector<Kept> KeptFrames(const FrameList& list) {
  std::vector<Kept> frames;
  for (int32_t i = 0; i < list.GetFrameCount(); ++i) {
    const AnalysisFrame& f = *list.GetFrame(i);
    frames.push_back({f.time, f.GetChunkPosition(), f.frameWord, f.contentMask == 0});
  }
  return frames;
}

TEST(FrameList, StoredFramesBecomeFramesWithoutContentsWhenOneIsAskedForOrTheListChanges) {
  const auto fill = [](FrameList& list) {
    for (int32_t k = 0; k < 4; ++k) list.AddStoredFrame(0.125 * k, 1000 + 100 * static_cast<uint32_t>(k), 7);
  };
  const std::vector<Kept> four{
      {0.0, 1000, 7, true}, {0.125, 1100, 7, true}, {0.25, 1200, 7, true}, {0.375, 1300, 7, true}};
  {
    FrameList list;
    fill(list);
    EXPECT_EQ(list.GetStoredFrameCount(), 4);
    // The times are read while the frames are still in stored form. KeptFrames comes later because
    // its GetFrame calls turn them into objects, after which the stored count is 0.
    EXPECT_EQ(Times(list), (std::vector<double>{0.0, 0.125, 0.25, 0.375}));
    EXPECT_EQ(list.duration, 0.375);
    EXPECT_EQ(KeptFrames(list), four);
    EXPECT_EQ(list.GetStoredFrameCount(), 0);
    EXPECT_EQ(list.GetCapacity(), 10);  // whole growth blocks, as insertions grow it
  }
  {
    // A frame that does not follow the last is inserted in its place.
    FrameList list;
    fill(list);
    // 0.1875 falls between 0.125 and 0.25, so it cannot simply be added at the end. The list
    // changes to frame objects and the new one takes index 2.
    list.AddStoredFrame(0.1875, 5000, 8);
    EXPECT_EQ(list.GetStoredFrameCount(), 0);
    std::vector<Kept> five = four;
    five.insert(five.begin() + 2, {0.1875, 5000, 8, true});
    EXPECT_EQ(KeptFrames(list), five);
  }
  {
    FrameList list;
    fill(list);
    list.InsertFrame(Bare(0.5));
    EXPECT_EQ(Times(list), (std::vector<double>{0.0, 0.125, 0.25, 0.375, 0.5}));
    const std::unique_ptr<AnalysisFrame> first(list.GetFrame(0));
    EXPECT_EQ(list.RemoveFrameAt(0), ChunkResult::kOk);  // detached: the caller's
    EXPECT_EQ(list.GetFrameCount(), 4);
  }
  {
    FrameList list;
    fill(list);
    list.Clear(true);
    EXPECT_EQ(list.GetFrameCount(), 0);
    // A list emptied of stored frames must take new ones, with nothing of the earlier four showing
    // up again.
    list.AddStoredFrame(0.5, 2000, 1);
    EXPECT_EQ(KeptFrames(list), (std::vector<Kept>{{0.5, 2000, 1, true}}));
  }
}

TEST(FrameList, FramePairsFollowTheWeight) {
  FrameList list;
  list.uniformSpacing = 1;
  for (double t : {0.0, 0.1, 0.2}) list.InsertFrame(Bare(t));
  AnalysisFrame* a = nullptr;
  AnalysisFrame* b = nullptr;
  float w = 0.0f;
  // 0.125 / 0.1 = 1.25, so the pair is frames 1 and 2 with weight 0.25 towards the second.
  ASSERT_EQ(list.GetFramePairAtTime(0.125, a, b, w), ChunkResult::kOk);
  EXPECT_EQ(a, list.GetFrame(1));
  EXPECT_EQ(b, list.GetFrame(2));
  EXPECT_NEAR(w, 0.25f, 1e-6);
  // The last frame has no successor, so it is returned as both halves of the pair.
  ASSERT_EQ(list.GetFramePairAtTime(0.2, a, b, w), ChunkResult::kOk);
  EXPECT_EQ(a, b);
  // A failed lookup must clear the pointers left from the call before, so that a caller cannot go
  // on using an old pair.
  EXPECT_EQ(list.GetFramePairAtTime(-1.0, a, b, w), ChunkResult::kNegativeTime);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}

}  // namespace
