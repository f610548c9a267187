// RegionChunk: the "RGN " body against the independent reader, round trips, markers, the
// frames block, copies, the running statistics and bodies whose counts are damaged.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/voice/model/ModelOracle.h"
#include "tests/voice/model/TrackTestSupport.h"
#include "voice/model/RegionChunk.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

using namespace track_test;
using voice_test::ChunkBytes;
using voice_test::File;
using voice_test::FileWith;

// Passes the bytes through a real file, because a ChunkStream reads from a file handle. With
// loadContents false the region is parsed but its frames are not loaded.
ChunkResult ReadRegion(RegionChunk& region, const std::vector<uint8_t>& bytes, bool loadContents = true) {
  File file = FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  stream.loadContents = loadContents;
  return region.Read(stream);
}

// Overwrites four bytes in place, in the machine's own byte order. It neither grows the vector nor
// checks the range, so at + 4 must not exceed the size.
void Put32(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(RegionChunk, ANewRegionWrites331BodyBytesThatReadBackEqual) {
  RegionChunk region;
  const std::vector<uint8_t> bytes = ChunkBytes(region);
  // The 8 bytes are the chunk header. The size stored in it counts the header too, hence 339 and
  // not 331 in the values below.
  ASSERT_EQ(bytes.size(), 8u + 331u);
  const auto lines = OracleOnBytes("chunk", bytes, {"rgn"});
  const auto rgn = Named(lines, "rgn");
  ASSERT_EQ(rgn.size(), 1u);
  // size, duration, type, flags, mask, phoneme, scene, envelope flags, frames, mean pitch, end
  EXPECT_EQ(rgn[0].values, (std::vector<double>{339, 0.0, 7, 1, 0x1FFF, -1, -1, 0, -1, 0.0, 339}));

  RegionChunk back;
  // A stale value put in on purpose: reading has to replace it with the stored -1, not leave it
  // standing.
  back.statistics.endTransitionEnd = 9.0;
  ASSERT_EQ(ReadRegion(back, bytes), ChunkResult::kOk);
  EXPECT_EQ(ChunkBytes(back), bytes);
  EXPECT_EQ(back.statistics.endTransitionStart, -1.0);
  EXPECT_EQ(back.statistics.endTransitionEnd, -1.0);
}

// Each optional part gets a value that differs from its default, so a part that is lost or written
// out of order shows up in the comparison of bytes.
TEST(RegionChunk, EveryOptionalGroupSurvivesARoundTrip) {
  RegionChunk region;
  region.duration = 0.75;
  region.regionType = 3;
  region.flags = 0x7F;
  // Just the groups whose bit is set in the mask are expected to travel, so one value is set in
  // each of the four chosen here.
  region.statisticsMask = 0x0505;  // word, mean feature 8, end-transition end, band means A
  region.statistics.word = 0xABCD;
  region.statistics.means[3] = 2.5f;
  region.statistics.endTransitionEnd = 0.5;
  region.statistics.bandMeansA[19] = -4.0f;
  region.phonemeIndex = 12;
  region.sceneIndex = 4;
  region.records.resize(2);
  // The last byte of the last record: it survives only if both records are stored at full length.
  region.records[1][15] = 0x5A;
  for (double t : {0.1, 0.2, 0.3}) region.AddMarker(t);
  region.descriptors = std::make_unique<std::array<float, 6>>(std::array<float, 6>{1, 2, 3, 4, 5, 6});
  region.descriptorWords[1] = 77;
  region.voiceFeatures = std::make_unique<std::array<float, 12>>();
  (*region.voiceFeatures)[11] = -3.0f;
  region.envelopeFlags = 0x21;  // envelope 1 and the extra envelope
  region.MeanShape().SetValue(0.5, 12.0f);
  region.extraEnvelope = std::make_unique<Envelope>(0);
  const std::vector<uint8_t> bytes = ChunkBytes(region);
  const auto lines = OracleOnBytes("chunk", bytes, {"rgn"});
  ASSERT_EQ(Named(lines, "markers").size(), 1u);
  EXPECT_EQ(Named(lines, "markers")[0].values, (std::vector<double>{0.1, 0.2, 0.3}));
  // The position where the independent reader stopped equals the size of the chunk, so it agrees
  // with the writer on the length of every part.
  EXPECT_EQ(Named(lines, "rgn")[0].values[10], static_cast<double>(bytes.size()));

  RegionChunk back;
  ASSERT_EQ(ReadRegion(back, bytes), ChunkResult::kOk);
  // Writing the region again and comparing bytes also covers stored fields that have no check of
  // their own below.
  EXPECT_EQ(ChunkBytes(back), bytes);
  EXPECT_EQ(back.markerCount, 3);
  ASSERT_NE(back.extraEnvelope, nullptr);
  EXPECT_NEAR(back.MeanShape().GetValue(0.5), 12.0, 1e-6);
  EXPECT_EQ(back.records[1][15], 0x5A);
  EXPECT_EQ(back.statistics.word, 0xABCDu);

  // A body without the extra envelope deletes the one a region had.
  RegionChunk plain;
  // Read into the same region on purpose, since a fresh one would have no extra envelope to lose.
  ASSERT_EQ(ReadRegion(back, ChunkBytes(plain)), ChunkResult::kOk);
  EXPECT_EQ(back.extraEnvelope, nullptr);
}

TEST(RegionChunk, MarkersStopAtTenAndRemoveInPlace) {
  RegionChunk region;
  // AddMarker returns the count after the call. The eleventh marker below is dropped, and the
  // unchanged 10 is what tells the caller.
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(region.AddMarker(0.1 * i), i + 1);
  EXPECT_EQ(region.AddMarker(5.0), 10);
  EXPECT_EQ(region.markerCount, 10);
  // Removing index 0 moves the later markers down, so the old second one, 0.1, is now first.
  // Indices 10 and -1 are out of range and change nothing.
  region.RemoveMarker(0);
  region.RemoveMarker(10);
  region.RemoveMarker(-1);
  EXPECT_EQ(region.markerCount, 9);
  EXPECT_DOUBLE_EQ(region.markers[0], 0.1);
}

// Marker counts from a file: negative ones keep none, larger ones keep ten and skip the rest.
TEST(RegionChunk, StoredMarkerCountsAreClampedAndTheExcessSkipped) {
  // The four counts stand for a negative one, a normal one, exactly the limit, and three more than
  // fit.
  for (int32_t stored : {-5, 3, 10, 13}) {
    RegionChunk region;
    region.flags = RegionChunk::kHasMarkers;
    region.markerCount = 0;
    std::vector<uint8_t> bytes = ChunkBytes(region);  // 8 + 8 + 1 + 1 + 4 (count) + 1
    // The count follows the 8 header bytes, the 8-byte duration, and one byte each for type and
    // flags. The flags are set to markers alone so that no other optional part shifts this offset.
    const size_t countAt = 8 + 10;
    std::vector<uint8_t> body(bytes.begin(), bytes.begin() + static_cast<long>(countAt));
    body.resize(countAt + 4);
    Put32(body, countAt, stored);
    for (int32_t i = 0; i < std::max(stored, 0); ++i) {
      const double t = 0.5 + i;
      const auto* p = reinterpret_cast<const uint8_t*>(&t);
      body.insert(body.end(), p, p + 8);
    }
    body.push_back(0);  // envelope flags
    // The chunk size at offset 4 includes the header and can be filled in only once the body is
    // complete. For 13 markers it is 18 + 4 + 104 + 1 = 127.
    Put32(body, 4, static_cast<int32_t>(body.size()));
    RegionChunk back;
    ASSERT_EQ(ReadRegion(back, body), ChunkResult::kOk) << stored;
    EXPECT_EQ(back.markerCount, std::clamp(stored, 0, 10)) << stored;
    EXPECT_EQ(back.envelopeFlags, 0) << stored;  // the byte after the markers was found
    // The clamped count must also be usable: after -5 the next marker is the first, after 3 it is
    // the fourth, and after 10 or 13 the region stays full at ten.
    EXPECT_EQ(back.AddMarker(99.0), std::min(std::max(stored, 0) + 1, 10)) << stored;
  }
}

TEST(RegionChunk, CountsBeyondTheChunkAreRefused) {
  RegionChunk region;
  // With both flags set and nothing inserted, the body holds a record count of zero, the envelope
  // flags byte and a frame count in its last four bytes. Each damaged copy below changes one field
  // of it.
  region.flags = RegionChunk::kHasRecords | RegionChunk::kHasFrames;
  std::vector<uint8_t> bytes = ChunkBytes(region);
  // Records: count at 8 + 10.
  std::vector<uint8_t> records = bytes;
  // A record has at least 16 bytes, so this count asks for 4 GiB or more. At exactly 16 the
  // product is 2^32, which would wrap to 0 in 32 bits and slip past a careless size check.
  Put32(records, 18, 0x10000000);
  RegionChunk a;
  EXPECT_NE(ReadRegion(a, records), ChunkResult::kOk);
  // The refusal must come before the records are allocated, not after.
  EXPECT_TRUE(a.records.empty());
  // Frames: the count after the envelope flags.
  std::vector<uint8_t> frames = bytes;
  Put32(frames, frames.size() - 4, 1000000);
  RegionChunk b;
  EXPECT_NE(ReadRegion(b, frames), ChunkResult::kOk);
  EXPECT_EQ(b.GetFrameCount(), 0);
  // A duration that is not a number.
  std::vector<uint8_t> duration = bytes;
  const double nan = std::nan("");
  // The duration is the first field of the body, directly behind the 8-byte header.
  std::memcpy(duration.data() + 8, &nan, 8);
  RegionChunk c;
  EXPECT_NE(ReadRegion(c, duration), ChunkResult::kOk);
}

TEST(RegionChunk, TheFramesBlockTravelsOnlyWhenItsFlagIsSet) {
  RegionChunk region;
  region.flags |= RegionChunk::kHasFrames;
  region.InsertFrame(Full(0.0, 1));
  region.InsertFrame(Full(0.01, 2));
  const std::vector<uint8_t> bytes = ChunkBytes(region);
  RegionChunk back;
  ASSERT_EQ(ReadRegion(back, bytes), ChunkResult::kOk);
  ASSERT_EQ(back.GetFrameCount(), 2);
  EXPECT_DOUBLE_EQ(back.FrameTime(1), 0.01);
  EXPECT_EQ(ChunkBytes(back), bytes);
  // Skipping the contents still counts as a successful read; the region simply ends up without
  // frames.
  RegionChunk notLoaded;
  ASSERT_EQ(ReadRegion(notLoaded, bytes, false), ChunkResult::kOk);
  EXPECT_EQ(notLoaded.GetFrameCount(), 0);

  // Stored frames by index, from the frames position.
  File file = FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  // This read comes first because it leaves the region knowing where the frames block lies in the
  // stream, which the two calls below rely on.
  ASSERT_EQ(back.Read(stream), ChunkResult::kOk);
  EXPECT_EQ(back.ReadStoredFrameCount(stream), 2);
  AnalysisFrame last;
  // The index -2 asks for the last stored frame. Its first peak, 102, identifies it as the one
  // built with Full(0.01, 2).
  back.LoadStoredFrame(stream, -2, &last);
  EXPECT_DOUBLE_EQ(last.time, 0.01);
  EXPECT_FLOAT_EQ(last.peakFrequencies[0], 102.0f);

  // A body without the frames flag leaves a region that had frames with none.
  RegionChunk plain;
  ASSERT_EQ(ReadRegion(back, ChunkBytes(plain)), ChunkResult::kOk);
  EXPECT_EQ(back.GetFrameCount(), 0);
}

TEST(RegionChunk, PitchesOf220And440HzMeanMinus600Cents) {
  RegionChunk region;
  region.InsertFrame(Pitched(0.0, 220.0f));
  region.InsertFrame(Pitched(0.01, 440.0f));
  const std::vector<double> each = model_oracle::Run("hz2cents", {"220", "440"});
  ASSERT_EQ(each.size(), 2u);
  // 440 Hz is the zero of the cents scale and 220 Hz lies an octave below at -1200, so the mean is
  // -600.
  const double cents = (each[0] + each[1]) / 2.0;
  EXPECT_NEAR(cents, -600.0, 1e-9);
  EXPECT_NEAR(region.statistics.MeanPitch(), cents, 1e-3);
  // A frame without pitch still counts in the divisor of later means.
  region.InsertFrame(Bare(0.02));
  region.InsertFrame(Pitched(0.03, 440.0f));
  // The bare frame leaves the mean at -600 but raises the count to three. The next pitch, 0 cents,
  // then gives (3 * -600 + 0) / 4 = -450, not the -400 of a mean over the three pitched frames.
  EXPECT_NEAR(region.statistics.MeanPitch(), 3.0 * cents / 4.0, 1e-3);
}

TEST(RegionChunk, FeatureMeansAndTheLevelMaximumRun) {
  RegionChunk region;
  region.InsertFrame(Levelled(0.0, -30.0f));
  // The loudest frame is the middle one, so a maximum that merely followed the latest frame would
  // end at -20.
  region.InsertFrame(Levelled(0.01, -10.0f));
  region.InsertFrame(Levelled(0.02, -20.0f));
  EXPECT_FLOAT_EQ(region.statistics.means[2], -20.0f);  // mean of value 6
  EXPECT_FLOAT_EQ(region.levelMaximum, -10.0f);
}

TEST(RegionChunk, ShapePeaksAreParabolaVertices) {
  RegionChunk region;
  // The switches must be set before the frame goes in, because the collecting happens during
  // InsertFrame.
  region.analysisSwitches |= RegionChunk::kCollectShapePeaks | RegionChunk::kCollectShapePoints;
  AnalysisFrame* f = Bare(0.0);
  f->AllocShapeContent(LowWord(FC::SpectralShape | FC::PeakLevel), 1);
  f->peakLevel = -6.0f;
  // y = -100 (x - 0.3)^2 + 5 sampled at 0.2, 0.25, 0.4: vertex (0.3, 5).
  for (double x : {0.2, 0.25, 0.4}) f->spectralShape->SetValue(x, static_cast<float>(-100.0 * (x - 0.3) * (x - 0.3) + 5.0));
  region.InsertFrame(f);
  int32_t first = -1;
  ASSERT_EQ(region.shapePeaks.PointsInRange(0.29, 0.31, &first), 1);
  EXPECT_NEAR(region.shapePeaks.GetPoint(first).x, 0.3, 1e-4);
  // A collected peak has the frame's peak level added: 5 - 6 = -1. The collected shape points
  // below keep the plain shape value, 4.75 at 0.25.
  EXPECT_NEAR(region.shapePeaks.GetPoint(first).y, 5.0 - 6.0, 1e-3);
  EXPECT_NEAR(region.shapePoints.GetValue(0.25), f->spectralShape->GetValue(0.25), 1e-4);
}

TEST(RegionChunk, CopiesOwnTheirFramesAndTheSourceMayGo) {
  RegionChunk copy;
  {
    // The inner scope destroys the source before the checks, so a copy that shared frames or
    // descriptors with it would be reading freed memory.
    RegionChunk source;
    source.flags |= RegionChunk::kHasMarkers | RegionChunk::kHasDescriptors;
    source.AddMarker(0.25);
    source.descriptors = std::make_unique<std::array<float, 6>>(std::array<float, 6>{9, 8, 7, 6, 5, 4});
    for (int32_t i = 0; i < 12; ++i) source.InsertFrame(Full(0.01 * i, i));
    source.records.resize(3);
    source.CopyTo(copy, true);
  }
  ASSERT_EQ(copy.GetFrameCount(), 12);
  // The capacity is larger than the frame count: 12 frames sit in room for 20.
  EXPECT_EQ(copy.GetCapacity(), 20);
  EXPECT_FLOAT_EQ(copy.GetFrame(11)->peakFrequencies[0], 111.0f);
  EXPECT_DOUBLE_EQ(copy.duration, 0.11);
  EXPECT_EQ(copy.markerCount, 1);
  EXPECT_FLOAT_EQ((*copy.descriptors)[0], 9.0f);
  EXPECT_TRUE(copy.records.empty());
  RegionChunk empty;
  // With false as the second argument the frames stay behind, although the source has twelve.
  copy.CopyTo(empty, false);
  EXPECT_EQ(empty.GetFrameCount(), 0);
}

TEST(RegionChunk, TheRegistryMakesRegionsForTheirType) {
  // Create hands over a raw pointer that the caller owns, so it goes into a unique_ptr at once.
  std::unique_ptr<ChunkObject> made(ChunkTypeRegistry::Library().Create(RegionChunk::kTypeCode));
  ASSERT_NE(made, nullptr);
  auto* region = dynamic_cast<RegionChunk*>(made.get());
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->uniformSpacing, 1);
}

}  // namespace
