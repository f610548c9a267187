// Track editing: boundary moves, deletions, splits, merges, segmentation and track copies and
// the region morph, checked against the track invariants after every step of random edit
// sequences and against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/PhonemeGroups.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

using FC = FrameContent;
// 128 samples at 22050 Hz, about 5.805 ms, equal to a new track's default frame period. The grid
// checks below rely on the two agreeing.
constexpr double kPeriod = 128.0 / 22050.0;

// A track of regions of the given frame counts, every frame on the default grid.
void Build(TrackChunk& track, const std::vector<int32_t>& counts, std::set<const AnalysisFrame*>* frames = nullptr) {
  for (int32_t count : counts) {
    auto* region = new RegionChunk();
    for (int32_t k = 0; k < count; ++k) {
      auto* frame = new AnalysisFrame();
      // Frame times count from the start of their region, not of the track.
      frame->time = k * kPeriod;
      region->InsertFrame(frame);
      if (frames != nullptr) frames->insert(frame);
    }
    // The last frame sits at (count - 1) * kPeriod and the region lasts one period longer, so
    // duration / kPeriod gives the frame count back.
    region->duration = count * kPeriod;
    // A fatal assertion needs a void function and leaves just Build, not the test that called it.
    ASSERT_EQ(track.AddRegion(region, -1), ChunkResult::kOk);
  }
}

// Listing the sizes in track order lets one comparison check both the number of regions and how
// the frames are divided among them.
std::vector<int32_t> Counts(const TrackChunk& track) {
  std::vector<int32_t> counts;
  for (int32_t i = 0; i < track.GetRegionCount(); ++i) counts.push_back(track.GetRegion(i)->GetFrameCount());
  return counts;
}

// Contiguous starts, the end time as the sum of durations, frames on the grid of their
// region, the index table equal to a scan of the starts, and every frame owned once.
void ExpectInvariants(const TrackChunk& track, const std::set<const AnalysisFrame*>& frames, const char* step) {
  SCOPED_TRACE(step);
  const int32_t count = track.GetRegionCount();
  double sum = 0.0;
  std::set<const AnalysisFrame*> seen;
  for (int32_t i = 0; i < count; ++i) {
    const RegionChunk& region = *track.GetRegion(i);
    // `sum` still holds the durations of the earlier regions here, which is where this region must
    // start.
    EXPECT_NEAR(track.GetRegionStart(i), sum, 1e-9) << "region " << i;
    sum += region.duration;
    // Rounding is needed because the quotient can land just below a whole number, and truncating
    // would then lose a frame.
    EXPECT_EQ(region.GetFrameCount(), static_cast<int32_t>(std::lround(region.duration / kPeriod))) << i;
    for (int32_t k = 0; k < region.GetFrameCount(); ++k) {
      EXPECT_NEAR(region.FrameTime(k), k * kPeriod, 1e-9) << "region " << i << " frame " << k;
      // insert reports false when the pointer is already in the set, which means two regions, or
      // two places in one, hold the same frame.
      EXPECT_TRUE(seen.insert(region.GetFrame(k)).second) << "frame owned twice";
    }
  }
  EXPECT_NEAR(track.endTime, sum, 1e-9);
  // Comparing whole sets catches frames that were dropped as well as frames that came from another
  // track.
  EXPECT_EQ(seen, frames);
  const std::vector<int32_t>& table = track.GetIndexTable();
  for (size_t s = 0; s < table.size(); ++s) {
    // The last region whose start lies at or below the slot time (within the tolerance).
    const double t = static_cast<double>(s) * track.indexStep;
    int32_t expected = 0;
    // The scan doesn't stop at the first match: the starts ascend, so the last assignment is the
    // wanted region. It is slow but independent of how the track builds its table.
    for (int32_t i = 0; i < count; ++i)
      if (track.GetRegionStart(i) <= t + 1e-8) expected = i;
    EXPECT_EQ(table[s], expected) << "slot " << s;
  }
  if (count > 0) {
    // The table must reach the slot containing the end time and may be longer. With a step of 0.25
    // and an end of 0.8, trunc(3.2 + 1) asks for at least 4 entries.
    EXPECT_GE(static_cast<double>(table.size()), std::trunc(track.endTime / track.indexStep + 1.0));
  }
}

TEST(TrackEditing, RandomEditSequencesKeepEveryInvariant) {
  // A fixed seed makes a failing sequence repeatable, though the distributions may yield other
  // values with another standard library.
  std::mt19937 random(20261217);
  TrackChunk track;
  std::set<const AnalysisFrame*> frames;
  // 600 frames in all. The edits move frames between regions without creating or freeing them, so
  // `frames` stays valid through the whole run.
  Build(track, {120, 80, 200, 60, 140}, &frames);
  ExpectInvariants(track, frames, "built");
  // Stopping at the first failure keeps the report on the step that broke the track, since later
  // steps would start from a damaged one.
  for (int32_t step = 0; step < 300 && !HasFailure(); ++step) {
    const int32_t count = track.GetRegionCount();
    const int32_t i = std::uniform_int_distribution<int32_t>(0, count - 1)(random);
    // Of 20 values, 12 move a boundary, 3 split, 3 delete, 1 copies a segmentation and 1 merges
    // everything.
    const int32_t op = std::uniform_int_distribution<int32_t>(0, 19)(random);
    if (op < 12) {
      const int32_t side = std::uniform_int_distribution<int32_t>(0, 1)(random);
      // Anywhere in the track and a little beyond it at both ends.
      const double t = std::uniform_real_distribution<double>(-0.2, track.endTime + 0.2)(random);
      const ChunkResult result = track.MoveRegionBoundary(i, side, t);
      // Side 0 is a region's start and side 1 its end. The first start and the last end have no
      // neighbour to trade frames with, so moving them is refused, whatever the time.
      const bool outer = (side == 0 && i == 0) || (side == 1 && i == count - 1);
      EXPECT_EQ(result, outer ? ChunkResult::kOuterBoundary : ChunkResult::kOk);
      ExpectInvariants(track, frames, "move");
    } else if (op < 15) {
      // Keeps splits from piling up ever smaller regions. A segmentation copy can still exceed 12,
      // and splits then wait until deletions or a merge bring the count down.
      if (count < 12) {
        const int32_t before = track.GetRegion(i)->GetFrameCount();
        ASSERT_EQ(track.SplitRegion(i), ChunkResult::kOk);
        EXPECT_EQ(track.GetRegionCount(), count + 1);
        EXPECT_EQ(track.GetRegion(i)->GetFrameCount() + track.GetRegion(i + 1)->GetFrameCount(), before);
        // The halves differ by at most one frame: of 11 frames the first part may get 5 or 6, and
        // |10 - 11| and |12 - 11| are both 1.
        EXPECT_LE(std::abs(2 * track.GetRegion(i)->GetFrameCount() - before), 1);
        ExpectInvariants(track, frames, "split");
      }
    } else if (op < 18) {
      if (count > 1) {
        ASSERT_EQ(track.DeleteRegion(i, true, true), ChunkResult::kOk);
        EXPECT_EQ(track.GetRegionCount(), count - 1);
        // The region goes but its frames pass to a neighbour, so the same frame set must still be
        // found.
        ExpectInvariants(track, frames, "delete with merge");
      }
    } else if (op == 18) {
      TrackChunk pattern;
      std::vector<int32_t> counts;
      int32_t left = track.TotalFrameCount();
      while (left > 0) {
        // The final piece takes what is left and may be shorter than 20. The counts add up exactly
        // to the track's frames.
        const int32_t c = std::min(left, std::uniform_int_distribution<int32_t>(20, 250)(random));
        counts.push_back(c);
        left -= c;
      }
      // The pattern's frames are deliberately not recorded in `frames`. If the copy moved them
      // into the track, the set comparison would fail.
      Build(pattern, counts);
      // Of 600 frames in pieces of at least 20 (bar the last) there can be no more than 30
      // regions, so the index fits an int8_t.
      for (int32_t j = 0; j < pattern.GetRegionCount(); ++j) pattern.GetRegion(j)->phonemeIndex = static_cast<int8_t>(j);
      // The pattern is the source and the track the destination: region lengths and phonemes are
      // taken over, while the track keeps its own frames.
      ASSERT_EQ(pattern.CopySegmentation(&track), ChunkResult::kOk);
      EXPECT_EQ(Counts(track), counts);
      for (int32_t j = 0; j < track.GetRegionCount(); ++j) {
        EXPECT_EQ(track.GetRegion(j)->phonemeIndex, j);
        EXPECT_NE(track.GetRegion(j)->flags & RegionChunk::kHasPhoneme, 0);
      }
      ExpectInvariants(track, frames, "segmentation copy");
    } else {
      const int32_t total = track.TotalFrameCount();
      ASSERT_EQ(track.MergeAllRegions(true), ChunkResult::kOk);
      // The total was taken before the merge, so this also shows that no frame was lost.
      EXPECT_EQ(Counts(track), std::vector<int32_t>{total});
      EXPECT_EQ(track.GetRegion(0)->regionType, 7);
      ExpectInvariants(track, frames, "merge all");
    }
  }
}

TEST(TrackEditing, OuterBoundariesAreRefusedAndBoundariesSnapToTheFrameGrid) {
  TrackChunk track;
  std::set<const AnalysisFrame*> frames;
  Build(track, {200, 100}, &frames);
  EXPECT_EQ(track.MoveRegionBoundary(0, 0, 0.3), ChunkResult::kOuterBoundary);
  EXPECT_EQ(track.MoveRegionBoundary(1, 1, 0.3), ChunkResult::kOuterBoundary);
  // With two regions, the indices 2 and -1 lie just outside the valid range on either side.
  EXPECT_EQ(track.MoveRegionBoundary(2, 0, 0.3), ChunkResult::kNoRegion);
  EXPECT_EQ(track.MoveRegionBoundary(-1, 0, 0.3), ChunkResult::kNoRegion);
  // None of the four refused calls may have shifted a frame.
  EXPECT_EQ(Counts(track), (std::vector<int32_t>{200, 100}));
  // 1.001 s lies nearest to frame 172 of the grid: 172 * 128 / 22050 = 0.998458 s.
  ASSERT_EQ(track.MoveRegionBoundary(0, 1, 1.001), ChunkResult::kOk);
  EXPECT_NEAR(track.GetRegionStart(1), 172.0 * 128.0 / 22050.0, 1e-12);
  EXPECT_NEAR(track.GetRegionStart(1), 0.99846, 5e-6);
  // The boundary moves back by 200 - 172 = 28 frames, which pass to the second region: 100 + 28 =
  // 128.
  EXPECT_EQ(Counts(track), (std::vector<int32_t>{172, 128}));
  ExpectInvariants(track, frames, "snapped");
}

TEST(TrackEditing, DeletingTheFirstRegionWithMergeHandsItsFramesToTheSecond) {
  TrackChunk track;
  std::set<const AnalysisFrame*> frames;
  Build(track, {30, 40, 50}, &frames);
  // Pointer and start are noted before the deletion, when the regions still have their old
  // numbers.
  const AnalysisFrame* firstFrame = track.GetRegion(0)->GetFrame(0);
  const double thirdStart = track.GetRegionStart(2);
  ASSERT_EQ(track.DeleteRegion(0, true, true), ChunkResult::kOk);
  ASSERT_EQ(track.GetRegionCount(), 2);
  EXPECT_EQ(track.GetRegionStart(0), 0.0);
  // The old third region becomes number 1 and must not shift in time, as the merged region covers
  // the same 70 frames.
  EXPECT_NEAR(track.GetRegionStart(1), thirdStart, 1e-12);
  // The same pointer means the frame object itself was handed over, not copied.
  EXPECT_EQ(track.GetRegion(0)->GetFrame(0), firstFrame);
  EXPECT_EQ(Counts(track), (std::vector<int32_t>{70, 50}));
  ExpectInvariants(track, frames, "deleted");
  // Index 2 was valid before the deletion; now there are just two regions.
  EXPECT_EQ(track.DeleteRegion(2, true, true), ChunkResult::kNoRegion);
}

TEST(TrackEditing, SplittingATenFrameRegionLeavesFiveInTheNewRegion) {
  TrackChunk track;
  std::set<const AnalysisFrame*> frames;
  Build(track, {7, 10, 4}, &frames);
  track.GetRegion(1)->phonemeIndex = 12;
  track.GetRegion(1)->regionType = 3;
  track.GetRegion(1)->flags |= RegionChunk::kHasPhoneme;
  ASSERT_EQ(track.SplitRegion(1), ChunkResult::kOk);
  EXPECT_EQ(Counts(track), (std::vector<int32_t>{7, 5, 5, 4}));
  EXPECT_EQ(track.GetRegion(1)->phonemeIndex, 12);
  EXPECT_EQ(track.GetRegion(1)->regionType, 3);
  EXPECT_NE(track.GetRegion(1)->flags & RegionChunk::kHasPhoneme, 0);
  ExpectInvariants(track, frames, "split");
  // The split raised the count to 4, so 4 is the first index past the end.
  EXPECT_EQ(track.SplitRegion(4), ChunkResult::kNoRegion);
}

TEST(TrackEditing, CopiesReproduceTheRegionsOrLayAStretchOnAFreshGrid) {
  TrackChunk source;
  Build(source, {100, 150, 120});
  for (int32_t i = 0; i < source.GetRegionCount(); ++i)
    for (int32_t k = 0; k < source.GetRegion(i)->GetFrameCount(); ++k) {
      AnalysisFrame& frame = *source.GetRegion(i)->GetFrame(k);
      // The content mask has to announce the pitch as well; setting the value alone doesn't mark
      // it as present.
      frame.contentMask |= FC::Pitch;
      // No region has 1000 frames, so each pitch identifies one region and frame. Frame 72 of
      // region 1, for example, gets 100 + 1000 + 72 = 1172.
      frame.pitch = 100.0f + static_cast<float>(i * 1000 + k);
    }
  source.userData = std::make_unique<TrackChunk::UserData>();
  source.userData->bytes = {1, 2, 3};

  TrackChunk whole;
  // Negative times select the whole track, which keeps its division into regions.
  ASSERT_EQ(source.CopyTrack(whole, 1, -1.0, -1.0), ChunkResult::kOk);
  EXPECT_EQ(Counts(whole), Counts(source));
  EXPECT_DOUBLE_EQ(whole.endTime, source.endTime);
  ASSERT_NE(whole.userData, nullptr);
  EXPECT_EQ(whole.userData->bytes, source.userData->bytes);
  // Different pointers with equal pitch show that the frames are real copies, so the two tracks
  // can be edited and freed independently.
  EXPECT_NE(whole.GetRegion(1)->GetFrame(3), source.GetRegion(1)->GetFrame(3));
  EXPECT_EQ(whole.GetRegion(1)->GetFrame(3)->pitch, source.GetRegion(1)->GetFrame(3)->pitch);

  // 0.5 s lies in frame trunc(0.5 / period) = 86 of region 0, 1.0 s in frame 172 - 100 of
  // region 1: 87 frames across the boundary.
  TrackChunk stretch;
  // The destination already holds a region of 3 frames. The stretch is appended behind it as one
  // new region instead of replacing it.
  Build(stretch, {3});
  ASSERT_EQ(source.CopyTrack(stretch, 1, 0.5, 1.0), ChunkResult::kOk);
  ASSERT_EQ(stretch.GetRegionCount(), 2);
  const RegionChunk& copied = *stretch.GetRegion(1);
  const int32_t first = static_cast<int32_t>(std::floor(0.5 / kPeriod));
  const int32_t last = static_cast<int32_t>(std::floor(1.0 / kPeriod));
  ASSERT_EQ(copied.GetFrameCount(), last - first + 1);
  for (int32_t k = 0; k < copied.GetFrameCount(); ++k) {
    // The copied frames restart at time 0 on the grid, although the first one was frame 86 in the
    // source.
    EXPECT_NEAR(copied.FrameTime(k), k * kPeriod, 1e-12);
    const int32_t at = first + k;
    // `at` counts frames across the source track. Its first 100 belong to region 0, so 172 is
    // frame 72 of region 1 with pitch 1172.
    const float expected = at < 100 ? 100.0f + static_cast<float>(at) : 100.0f + static_cast<float>(1000 + at - 100);
    EXPECT_EQ(copied.GetFrame(k)->pitch, expected) << k;
  }
  EXPECT_NEAR(copied.duration, copied.GetFrameCount() * kPeriod, 1e-12);
  // 3 + 87 = 90 frames, about 0.522 s.
  EXPECT_NEAR(stretch.endTime, (3 + copied.GetFrameCount()) * kPeriod, 1e-12);
}

TEST(TrackEditing, SelectingCopyRefusesSourcesOfDifferentRegionCounts) {
  TrackChunk a;
  TrackChunk b;
  TrackChunk destination;
  Build(a, {5, 5, 5});
  Build(b, {5, 5, 5, 5});
  Build(destination, {9});
  PhonemeGroups groups(nullptr);
  // Capturing has to begin before the call, and GetCapturedStderr ends it, so each expected
  // message needs its own pair.
  testing::internal::CaptureStderr();
  EXPECT_EQ(a.CopyTrackSelecting(b, destination, groups, 1), ChunkResult::kNoRegion);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error in CopyTrackSelecting: nRegions are not same");
  // The destination is emptied even when the copy is refused: its region of 9 frames is gone.
  EXPECT_EQ(destination.GetRegionCount(), 0);
  // Without any phoneme in the selected classes every region comes from the first source.
  TrackChunk c;
  Build(c, {6, 7, 8});
  ASSERT_EQ(a.CopyTrackSelecting(c, destination, groups, 1), ChunkResult::kOk);
  // The second source has 6, 7 and 8 frames, so the sizes alone tell which source was used.
  EXPECT_EQ(Counts(destination), (std::vector<int32_t>{5, 5, 5}));
}

TEST(TrackEditing, CopyingASegmentationWithoutADestinationSaysSoAndLeavesTheTrack) {
  TrackChunk track;
  Build(track, {5, 5});
  // A missing destination is reported through the status, and the source keeps its regions.
  EXPECT_EQ(track.CopySegmentation(nullptr), ChunkResult::kNoDestination);
  EXPECT_EQ(Counts(track), (std::vector<int32_t>{5, 5}));
}

// A frame whose spectral shape is flat at `level` dB.
void SetFlatShape(AnalysisFrame& frame, float level) {
  frame.contentMask |= FC::SpectralShape;
  frame.spectralShape = std::make_unique<Envelope>(0);
  // Equal values at both ends of the 0 to 1 range make the envelope read `level` in between too,
  // including at the 0.5 that the morph test samples.
  frame.spectralShape->SetValue(0.0, level);
  frame.spectralShape->SetValue(1.0, level);
}

TEST(TrackEditing, MorphedRegionMovesFromTheLeftShapeTowardTheRight) {
  TrackChunk track;
  Build(track, {3, 2, 3});
  testing::internal::CaptureStderr();
  // MorphRegion returns kOk even when it cannot morph. Just the message on stderr tells the three
  // cases apart.
  EXPECT_EQ(track.MorphRegion(1, nullptr), ChunkResult::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "All the frames in the region should have sine spectral shape extracted!");
  testing::internal::CaptureStderr();
  EXPECT_EQ(track.MorphRegion(0, nullptr), ChunkResult::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Need at least one region on the left!");
  testing::internal::CaptureStderr();
  EXPECT_EQ(track.MorphRegion(2, nullptr), ChunkResult::kOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Need at least one region on the right!");

  // The morph needs a shape on the frames touching the region: the last one on the left and the
  // first one on the right. The other neighbouring frames still have none.
  SetFlatShape(*track.GetRegion(0)->GetFrame(2), -10.0f);
  SetFlatShape(*track.GetRegion(2)->GetFrame(0), 30.0f);
  // The region's own frames need shapes to get past the first check, but 99 dB doesn't enter the
  // result; it is replaced.
  for (int32_t k = 0; k < 2; ++k) SetFlatShape(*track.GetRegion(1)->GetFrame(k), 99.0f);
  ASSERT_EQ(track.MorphRegion(1, nullptr), ChunkResult::kOk);
  // Two frames: weights 1/4 and 2/4 of the way from -10 dB to 30 dB.
  EXPECT_NEAR(track.GetRegion(1)->GetFrame(0)->spectralShape->GetValue(0.5), 0.0, 1e-4);
  // -10 + 40 * 1/4 = 0 and -10 + 40 * 2/4 = 10. With n frames the divisor here is n + 2 = 4, so
  // the last frame stops well short of the right-hand 30 dB.
  EXPECT_NEAR(track.GetRegion(1)->GetFrame(1)->spectralShape->GetValue(0.5), 10.0, 1e-4);
}

}  // namespace
