// SmsDocument and GenericTrack: the file layout against the independent reader, save and
// load in memory and with the file kept open, older files, list operations and damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/voice/model/TrackTestSupport.h"
#include "voice/analysis/FrameAtTime.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"

namespace {

using namespace track_test;
using voice_test::ReadBinary;

// Builds documents of generic tracks, tracks, regions and frames, sends them through Save and
// Load, and compares the results by frame values, by file bytes and by what the oracle reads.
// BuildDocument makes the shared fixture, Frames flattens a document into records per region, and
// ExpectSameFrames compares two such lists. SaveAll fixes the save arguments, so that bytes from
// different saves are comparable. With a file kept open, released frames hold a time and a chunk
// position and are read from that file on demand, so the tests close it after the document is
// cleared or destroyed.
constexpr double kPeriod = 128.0 / 22050.0;

// A temporary file name, removed with the object.
struct TempPath {
  std::string path;
  TempPath() {
    // mkstemp replaces the X's in place, so the name has to be a writable array. It also creates
    // the file, which reserves the name; the descriptor is closed at once because the tests open
    // the file again by name.
    char name[] = "/tmp/voice-doc-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    path = name;
  }
  ~TempPath() { std::remove(path.c_str()); }
  const char* c_str() const { return path.c_str(); }
};

// Regions of the given durations, each with frames every frame period from its start.
void Fill(TrackChunk& track, const std::vector<double>& durations, int32_t seed) {
  for (double d : durations) {
    auto* region = new RegionChunk();
    region->duration = d;
    // Read before the region is added, so that the frame times count from the region's start even
    // when adding it moves endTime.
    const double start = track.endTime;
    track.AddRegion(region, -1);
    // The 1e-9 slack keeps a frame that falls on the region's end, give or take rounding, out of
    // this region. A duration of 0.05 s holds k = 0 to 8, nine frames, as 8 periods are 0.0464 s
    // and 9 are 0.0522 s.
    for (int32_t k = 0; k * kPeriod < d - 1e-9; ++k) track.AddFrame(Full(start + k * kPeriod, seed++));
  }
}

// Gives three tracks with six regions and 32 frames. The seeds start at 0, 20 and 40, further
// apart than a track has frames, so no seed occurs twice and a frame that lands in the wrong track
// shows up in the comparison.
void BuildDocument(SmsDocument& document) {
  GenericTrack* one = document.AddGenericTrack(-1);
  one->layout = 1;
  Fill(*one->AddTrack(-1), {0.05, 0.03}, 0);
  GenericTrack* two = document.AddGenericTrack(-1);
  two->layout = 2;
  Fill(*two->AddTrack(-1), {0.02}, 20);
  Fill(*two->AddTrack(-1), {0.04, 0.01, 0.02}, 40);
}

struct FrameRecord {
  double time;
  float firstFrequency;
  int32_t firstCode;
};

// Every frame of every track, region by region, with its region-relative time.
std::vector<std::vector<FrameRecord>> Frames(const SmsDocument& document, bool loadReleased = false) {
  std::vector<std::vector<FrameRecord>> regions;
  for (int32_t g = 0; g < document.GetGenericTrackCount(); ++g) {
    const GenericTrack* generic = document.GetGenericTrack(g);
    for (int32_t t = 0; t < generic->GetTrackCount(); ++t) {
      const TrackChunk* track = generic->GetTrack(t);
      for (int32_t r = 0; r < track->GetRegionCount(); ++r) {
        const RegionChunk* region = track->GetRegion(r);
        std::vector<FrameRecord> frames;
        for (int32_t i = 0; i < region->GetFrameCount(); ++i) {
          AnalysisFrame* frame = region->GetFrame(i);
          AnalysisFrame loaded;
          const AnalysisFrame* seen = frame;
          // A released frame is read into a local copy through its chunk position, so the
          // document's own frame stays without contents and later checks still see it released.
          if (loadReleased) {
            loaded.time = frame->time;
            loaded.SetChunkPosition(frame->GetChunkPosition());
            EXPECT_TRUE(region->LoadFromBackingFile(loaded));
            seen = &loaded;
          }
          // Frames without both arrays are recorded as -1, which also keeps the index 0 reads away
          // from empty arrays.
          const bool full = seen->Has(FC::PeakFrequencies) && seen->Has(FC::CodeIndices);
          frames.push_back({seen->time, full ? seen->peakFrequencies[0] : -1.0f, full ? seen->codeIndices[0] : -1});
        }
        // A region without frames still adds an empty list, so the position in the result stays
        // the region's running number across the tracks.
        regions.push_back(frames);
      }
    }
  }
  return regions;
}

// The size assertions end this helper before a mismatch could index past the shorter list. Times
// get a small tolerance, while frequencies and codes must survive storage exactly.
void ExpectSameFrames(const std::vector<std::vector<FrameRecord>>& a, const std::vector<std::vector<FrameRecord>>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t r = 0; r < a.size(); ++r) {
    ASSERT_EQ(a[r].size(), b[r].size()) << "region " << r;
    for (size_t i = 0; i < a[r].size(); ++i) {
      EXPECT_NEAR(a[r][i].time, b[r][i].time, 1e-12) << r << ":" << i;
      EXPECT_EQ(a[r][i].firstFrequency, b[r][i].firstFrequency) << r << ":" << i;
      EXPECT_EQ(a[r][i].firstCode, b[r][i].firstCode) << r << ":" << i;
    }
  }
}

// The 64-bit content mask is passed as two 32-bit words. The true before it keeps the peak
// frequencies in the file; the selection test passes false there and finds them gone.
ChunkResult SaveAll(SmsDocument& document, const TempPath& path, int32_t keepOpen = 0, std::FILE** out = nullptr) {
  return document.Save(path.c_str(), keepOpen, out, 0, nullptr, true, LowWord(FC::Known), HighWord(FC::Known));
}

TEST(SmsDocument, AnEmptyDocumentIsASixteenByteChunk) {
  SmsDocument document;
  TempPath path;
  ASSERT_EQ(SaveAll(document, path), ChunkResult::kOk);
  const std::vector<uint8_t> bytes = ReadBinary(path.path);
  ASSERT_EQ(bytes.size(), 16u);
  const auto lines = Oracle("document", {path.path});
  EXPECT_EQ(Named(lines, "top")[0].values, (std::vector<double>{MakeChunkType("SMS2"), 16, 16}));
  EXPECT_EQ(Named(lines, "index")[0].values[0], 4);
  EXPECT_EQ(Named(lines, "tracks")[0].values[0], 0);
  EXPECT_EQ(Named(lines, "generic")[0].values[0], 0);
}

TEST(SmsDocument, SavedFramesComeBackInTheirRegionsAndSaveToTheSameBytes) {
  SmsDocument document;
  BuildDocument(document);
  const auto original = Frames(document);
  TempPath first;
  ASSERT_EQ(SaveAll(document, first), ChunkResult::kOk);
  const std::vector<uint8_t> bytes = ReadBinary(first.path);

  // The independent reader: three tracks, every index record on a frame chunk at its time.
  const auto lines = Oracle("document", {first.path});
  EXPECT_EQ(Named(lines, "tracks")[0].values[0], 3);
  EXPECT_EQ(Named(lines, "generic")[0].values[0], 2);
  const auto gen = Named(lines, "gen");
  ASSERT_EQ(gen.size(), 2u);
  EXPECT_EQ(gen[0].values[0], 1);
  EXPECT_EQ(gen[1].values[0], 2);
  const auto tracks = Named(lines, "track");
  ASSERT_EQ(tracks.size(), 3u);
  const auto frames = Named(lines, "frame");
  size_t total = 0;
  for (const OracleLine& t : tracks) total += static_cast<size_t>(t.values[2]);
  // Ties the two parts of the oracle's answer together: the frame counts the tracks announce must
  // add up to the frame records found.
  ASSERT_EQ(frames.size(), total);
  for (const OracleLine& f : frames) {
    EXPECT_EQ(f.values[2], 1) << "no frame chunk at " << f.values[0];
    EXPECT_EQ(f.values[1], f.values[3]);  // index time = stored track time
    EXPECT_EQ(f.values[4], 3);            // the record kind of a frame
  }
  EXPECT_EQ(Named(lines, "gtrk").size(), 3u);
  EXPECT_EQ(Named(lines, "rgn").size(), 6u);
  // The file numbers tracks straight through the generic tracks, so number 2 is the second track
  // of the second generic track.
  EXPECT_DOUBLE_EQ(tracks[2].values[1], document.GetTrack(1, 1)->endTime);

  SmsDocument loaded;
  ASSERT_EQ(loaded.Load(first.c_str(), false, nullptr), ChunkResult::kOk);
  ASSERT_EQ(loaded.GetGenericTrackCount(), 2);
  EXPECT_EQ(loaded.GetGenericTrack(1)->GetTrackCount(), 2);
  ExpectSameFrames(Frames(loaded), original);
  EXPECT_EQ(loaded.GetTypeCode(), SmsDocument::kTypeCode);
  TempPath second;
  ASSERT_EQ(SaveAll(loaded, second), ChunkResult::kOk);
  // Equal bytes after load and save show more than the frame comparison above, which looks at just
  // one frequency and one code per frame.
  EXPECT_EQ(ReadBinary(second.path), bytes);
}

// Frames handed over one at a time, made again from their times and seeds.
class RemadeFrames final : public FrameFeed {
 public:
  // The default of -1 never equals next_, which counts up from zero, so such a feed does not fail.
  RemadeFrames(int32_t count, int32_t failAt = -1) : count_(count), failAt_(failAt) {}
  int32_t FrameCount() const override { return count_; }
  // The returned frame stays the feed's and lives until the next successful call, which replaces
  // it. At failAt_ the counter stops, so further calls return null as well: with failAt_ 4, frames
  // 0 to 3 are delivered.
  AnalysisFrame* NextFrame() override {
    if (next_ == failAt_) return nullptr;
    frame_.reset(Full(next_ * kPeriod, next_));
    ++next_;
    return frame_.get();
  }

 private:
  int32_t count_;
  int32_t failAt_;
  int32_t next_ = 0;
  std::unique_ptr<AnalysisFrame> frame_;
};

// A document of one track of one region; its frames held, or only tallied for a feed.
void BuildOneRegion(SmsDocument& document, int32_t frames, bool held) {
  GenericTrack* generic = document.AddGenericTrack(-1);
  generic->layout = 1;
  TrackChunk& track = *generic->AddTrack(-1);
  // The region goes in without a duration; both ways of filling it must arrive at the same one
  // from the frames, or the saved bytes would differ.
  track.AddRegion(new RegionChunk(), -1);
  RegionChunk& region = *track.GetRegion(0);
  for (int32_t i = 0; i < frames; ++i) {
    std::unique_ptr<AnalysisFrame> frame(Full(i * kPeriod, i));
    if (held) {
      track.AddFrame(frame.release());
    } else {
      // Tallying takes the frame into the region's statistics and duration without keeping it, so
      // the frame is destroyed at the end of this pass. The region does not update its track here,
      // which is why endTime is raised by hand on the next line.
      region.TallyFrame(*frame);
      track.endTime = std::max(track.endTime, region.duration);
    }
  }
}

TEST(SmsDocument, FramesFromAFeedSaveToTheBytesOfTheSameFramesHeld) {
  constexpr int32_t kFrames = 9;
  SmsDocument held;
  BuildOneRegion(held, kFrames, true);
  TempPath whole;
  ASSERT_EQ(SaveAll(held, whole), ChunkResult::kOk);

  SmsDocument tallied;
  BuildOneRegion(tallied, kFrames, false);
  EXPECT_EQ(tallied.GetTrack(0, 0)->GetRegion(0)->GetFrameCount(), 0);
  EXPECT_EQ(tallied.GetTrack(0, 0)->GetRegion(0)->talliedFrames, kFrames);
  TempPath fed;
  {
    std::FILE* file = std::fopen(fed.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    RemadeFrames feed(kFrames);
    EXPECT_EQ(tallied.SaveToFile(file, feed, LowWord(FC::Known), HighWord(FC::Known)), ChunkResult::kOk);
    // Closing flushes the buffered output; the comparison below reads the file by name and could
    // otherwise see it cut short.
    std::fclose(file);
  }
  // The statistics, duration, index and frames alike, to the byte.
  EXPECT_EQ(ReadBinary(fed.path), ReadBinary(whole.path));

  // A document of another form is refused and nothing is written.
  SmsDocument two;
  // Two calls add two generic tracks, which a single feed cannot serve. The refusal has to come
  // before the first byte, as the file position checked below shows.
  BuildOneRegion(two, 2, false);
  BuildOneRegion(two, 2, false);
  std::FILE* file = std::fopen(fed.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  RemadeFrames feed(2);
  EXPECT_EQ(two.SaveToFile(file, feed, LowWord(FC::Known), HighWord(FC::Known)), ChunkResult::kBadIndex);
  EXPECT_EQ(std::ftell(file), 0);
  // A feed that fails ends the frames; the caller learns it from the feed.
  RemadeFrames failing(kFrames, 4);
  EXPECT_EQ(tallied.SaveToFile(file, failing, LowWord(FC::Known), HighWord(FC::Known)), ChunkResult::kOk);
  std::fclose(file);
}

TEST(SmsDocument, KeptOpenFilesServeTheFramesOnDemand) {
  TempPath first;
  std::vector<std::vector<FrameRecord>> original;
  {
    SmsDocument document;
    BuildDocument(document);
    original = Frames(document);
    ASSERT_EQ(SaveAll(document, first), ChunkResult::kOk);
  }
  const std::vector<uint8_t> bytes = ReadBinary(first.path);
  // Declared outside the block so that the document, whose regions point to this file, is
  // destroyed before the file is closed.
  std::FILE* file = nullptr;
  {
    SmsDocument loaded;
    ASSERT_EQ(loaded.Load(first.c_str(), true, &file), ChunkResult::kOk);
    ASSERT_NE(file, nullptr);
    const TrackChunk* track = loaded.GetTrack(0, 0);
    EXPECT_EQ(track->GetRegion(0)->backingFile, file);
    // Only times and positions are in memory.
    EXPECT_FALSE(track->GetRegion(0)->GetFrame(0)->Has(FC::PeakFrequencies));
    ExpectSameFrames(Frames(loaded, true), original);
    // Saving reads every frame back from the open file.
    TempPath second;
    ASSERT_EQ(SaveAll(loaded, second), ChunkResult::kOk);
    EXPECT_EQ(ReadBinary(second.path), bytes);
    // ... and leaves the frames pointing into it, so that a further save works as well.
    TempPath third;
    ASSERT_EQ(SaveAll(loaded, third), ChunkResult::kOk);
    EXPECT_EQ(ReadBinary(third.path), bytes);
  }
  std::fclose(file);  // the caller's, after the document
}

// The first n values of two arrays of a frame.
void ExpectSameValues(const std::vector<float>& a, const std::vector<float>& b, int32_t n, double t, const char* what) {
  // A negative count is taken as zero, since converted to size_t it would become huge. Only the
  // first n values are compared, so arrays may be longer than the count and differ beyond it.
  const auto count = static_cast<size_t>(std::max(n, 0));
  ASSERT_TRUE(a.size() >= count && b.size() >= count) << t << " " << what;
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(count), b.begin())) << t << " " << what;
}

// What a lookup by time gives, to compare exactly.
void ExpectSameFrame(const AnalysisFrame& a, const AnalysisFrame& b, double t) {
  EXPECT_EQ(a.contentMask, b.contentMask) << t;
  EXPECT_EQ(a.time, b.time) << t;
  EXPECT_EQ(a.pitch, b.pitch) << t;
  EXPECT_EQ(a.peakLevel, b.peakLevel) << t;
  EXPECT_EQ(a.peakCount, b.peakCount) << t;
  // With unequal counts the arrays are skipped: the count check has already failed, and comparing
  // them would only add noise.
  if (a.peakCount == b.peakCount) {
    ExpectSameValues(a.peakFrequencies, b.peakFrequencies, a.peakCount, t, "peak frequencies");
    ExpectSameValues(a.peakMagnitudes, b.peakMagnitudes, a.peakCount, t, "peak magnitudes");
    ExpectSameValues(a.peakPhases, b.peakPhases, a.peakCount, t, "peak phases");
  }
  EXPECT_EQ(a.residualCount, b.residualCount) << t;
  if (a.residualCount == b.residualCount) {
    ExpectSameValues(a.residualMagnitudes, b.residualMagnitudes, a.residualCount, t, "residual levels");
    ExpectSameValues(a.residualPhases, b.residualPhases, a.residualCount, t, "residual phases");
  }
  EXPECT_EQ(a.waveform, b.waveform) << t;
  EXPECT_EQ(a.codeIndices, b.codeIndices) << t;
}

TEST(SmsDocument, AKeptOpenDocumentHoldsItsFramesByPlaceAndLooksThemUpFromTheFile) {
  TempPath path;
  {
    SmsDocument document;
    BuildDocument(document);
    ASSERT_EQ(SaveAll(document, path), ChunkResult::kOk);
  }
  SmsDocument whole;
  ASSERT_EQ(whole.Load(path.c_str(), false, nullptr), ChunkResult::kOk);
  std::FILE* file = nullptr;
  {
    SmsDocument kept;
    ASSERT_EQ(kept.Load(path.c_str(), true, &file), ChunkResult::kOk);
    // Counts the entries still held as time and place, without asking for a frame, because asking
    // would turn them into objects and change the number being measured.
    const auto storedFrames = [&kept](int32_t g, int32_t t) {
      int32_t stored = 0;
      const TrackChunk& track = *kept.GetTrack(g, t);
      for (int32_t r = 0; r < track.GetRegionCount(); ++r) stored += track.GetRegion(r)->GetStoredFrameCount();
      return stored;
    };
    for (const auto& [g, t] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}}) {
      const TrackChunk& a = *whole.GetTrack(g, t);
      const TrackChunk& b = *kept.GetTrack(g, t);
      // Times and places only: no frame object is made by the load or by the lookups.
      ASSERT_EQ(storedFrames(g, t), a.TotalFrameCount());
      ASSERT_DOUBLE_EQ(b.endTime, a.endTime);
      const auto lookUp = [](const TrackChunk& track, double time, AnalysisFrame& out) {
        // 128 and 22050 are the numbers kPeriod is made of, so the lookup and the fixture agree on
        // the frame spacing.
        return GetFrameAtTime(track, time, out, LowWord(FC::Known), HighWord(FC::Known), nullptr, 128, 22050, 1.0f,
                              nullptr, 1);
      };
      for (int32_t pass = 0; pass < 2; ++pass) {
        // On frames, between them and across the regions' boundaries; in the second pass
        // from frame objects without contents.
        for (double time = 0.0; time < a.endTime + kPeriod; time += kPeriod / 3.0) {
          AnalysisFrame x;
          AnalysisFrame y;
          EXPECT_EQ(lookUp(a, time, x), lookUp(b, time, y));
          ExpectSameFrame(x, y, time);
        }
        // The first pass must leave the stored entries untouched. By the second they have become
        // frame objects, so none remain, and the lookups must still give the same results.
        EXPECT_EQ(storedFrames(g, t), pass == 0 ? a.TotalFrameCount() : 0);
        EXPECT_EQ(b.FailedReads(), 0);
        // Asking for one frame converts the entries of its whole region, just as GetFrames does
        // for the others; the second pass relies on both ways.
        b.GetRegion(0)->GetFrame(0);
        for (int32_t r = 1; r < b.GetRegionCount(); ++r) b.GetRegion(r)->GetFrames();
      }
    }
  }
  std::fclose(file);
}

// A frame chunk written into a sparse file at a place past 2 GiB, which the 32-bit chunk
// positions of a document hold as unsigned values.
TEST(SmsDocument, FramesPastTwoGibibytesAreReadBackFromTheFile) {
  TempPath path;
  std::FILE* file = std::fopen(path.c_str(), "wb+");
  ASSERT_NE(file, nullptr);
  // The place is 2147483712, just past the largest signed 32-bit value. Read as signed it is
  // -2147483584, so a seek that used the signed number would fail.
  constexpr uint32_t kPlace = 0x80000000u + 64u;
  const std::unique_ptr<AnalysisFrame> written(Full(0.0, 5));
  {
    ChunkStream stream(file, kPlace);
    // The stream's mask decides which contents Write stores, so it has to be set before the frame
    // is written.
    stream.contentMask = FC::Known;
    ASSERT_EQ(written->Write(stream), ChunkResult::kOk);
  }
  // The same stream is read next, and C requires a flush or a repositioning between writing and
  // reading on an update stream.
  std::fflush(file);
  // The first pass looks frames up from stored entries, the second from frame objects, as both
  // carry the position in their own form.
  for (bool asObjects : {false, true}) {
    RegionChunk region;
    region.backingFile = file;
    region.AddStoredFrame(0.0, kPlace, 0);
    region.AddStoredFrame(kPeriod, kPlace + 4, 0);  // no chunk starts there
    if (asObjects) {
      ASSERT_LT(region.GetFrame(0)->GetChunkPosition(), 0);  // the same 32 bits as a signed value
      EXPECT_EQ(FrameList::BackingPosition(*region.GetFrame(0)), kPlace);
    }
    AnalysisFrame out;
    ASSERT_EQ(GetFrameAtTime(region, 0.0, out, LowWord(FC::Known), HighWord(FC::Known), nullptr, 128, 22050, 1.0f,
                             nullptr, 1),
              ChunkResult::kOk);
    ExpectSameFrame(out, *written, 0.0);
    EXPECT_EQ(region.FailedReads(), 0);
    GetFrameAtTime(region, kPeriod, out, LowWord(FC::Known), HighWord(FC::Known), nullptr, 128, 22050, 1.0f, nullptr,
                   1);
    // The result of the lookup is left unchecked; what matters is that the failed read raises the
    // counter from 0 to 1, so a caller can notice it.
    EXPECT_EQ(region.FailedReads(), 1) << "a damaged frame is counted";
  }
  std::fclose(file);
}

TEST(SmsDocument, SavingWithTheFileKeptOpenReleasesTheContents) {
  SmsDocument document;
  BuildDocument(document);
  const auto original = Frames(document);
  TempPath path;
  std::FILE* file = nullptr;
  ASSERT_EQ(SaveAll(document, path, 1, &file), ChunkResult::kOk);
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(document.GetTrack(0, 0)->GetRegion(0)->GetFrame(0)->Has(FC::PeakFrequencies));
  ExpectSameFrames(Frames(document, true), original);
  // Drops the frames that refer to the file before it is closed, since the document itself lives
  // on to the end of the test.
  document.Clear(true);
  std::fclose(file);
}

TEST(SmsDocument, LoadingTwiceDoublesTheGenericTracks) {
  SmsDocument document;
  BuildDocument(document);
  TempPath path;
  ASSERT_EQ(SaveAll(document, path), ChunkResult::kOk);
  SmsDocument loaded;
  ASSERT_EQ(loaded.Load(path.c_str(), false, nullptr), ChunkResult::kOk);
  // Load appends to what the document holds and does not clear it first. The second copy of track
  // (1, 1) is therefore found at (3, 1).
  ASSERT_EQ(loaded.Load(path.c_str(), false, nullptr), ChunkResult::kOk);
  EXPECT_EQ(loaded.GetGenericTrackCount(), 4);
  EXPECT_EQ(loaded.GetTrack(3, 1)->TotalFrameCount(), document.GetTrack(1, 1)->TotalFrameCount());
  EXPECT_EQ(loaded.Load("/nonexistent/voice.sms", false, nullptr), ChunkResult::kCannotOpen);
}

TEST(SmsDocument, ASelectionWritesOneGenericTrackAndFrequenciesCanBeLeftOut) {
  SmsDocument document;
  BuildDocument(document);
  TempPath path;
  // Picks the generic track at index 1. It has two tracks where the other has one, so the track
  // count below tells which of them was written.
  DocumentSelection selection{GenericTrack::kTypeCode, 0, 1};
  ASSERT_EQ(document.Save(path.c_str(), false, nullptr, 0, &selection, false, LowWord(FC::Known), HighWord(FC::Known)),
            ChunkResult::kOk);
  const auto lines = Oracle("document", {path.path});
  EXPECT_EQ(Named(lines, "tracks")[0].values[0], 2);
  EXPECT_EQ(Named(lines, "generic")[0].values[0], 1);
  SmsDocument loaded;
  ASSERT_EQ(loaded.Load(path.c_str(), false, nullptr), ChunkResult::kOk);
  ASSERT_EQ(loaded.GetGenericTrackCount(), 1);
  const AnalysisFrame* frame = loaded.GetTrack(0, 1)->GetRegion(0)->GetFrame(0);
  EXPECT_FALSE(frame->Has(FC::PeakFrequencies));
  EXPECT_TRUE(frame->Has(FC::PeakMagnitudes));
}

TEST(SmsDocument, ATrackSavedAloneStaysTheCallers) {
  // The track lives on the stack, so the temporary document must let go of it without deleting it;
  // otherwise this test would end in an invalid delete.
  TrackChunk track;
  Fill(track, {0.03}, 3);
  TempPath path;
  ASSERT_EQ(SaveTrackAsDocument(path.c_str(), &track, LowWord(FC::Known), HighWord(FC::Known), false, nullptr),
            ChunkResult::kOk);
  EXPECT_EQ(SaveTrackAsDocument(path.c_str(), nullptr, 0, 0, false, nullptr), ChunkResult::kBadIndex);
  SmsDocument loaded;
  ASSERT_EQ(loaded.Load(path.c_str(), false, nullptr), ChunkResult::kOk);
  EXPECT_EQ(loaded.GetTrack(0, 0)->TotalFrameCount(), track.TotalFrameCount());
}

// An older "FORM" file: a skipped word, one GEN chunk, then the frames in sequence, as "FRM "
// or "FRM2" chunks; no index.
TEST(SmsDocument, AFormFileReadsAsAnSmsDocument) {
  GenericTrack generic;
  generic.layout = 1;
  TrackChunk* track = generic.AddTrack(-1);
  auto* region = new RegionChunk();
  // Long enough to cover both frames, at 0.02 and 0.05 s. The file has no index, so the frames
  // must find their region by time.
  region->duration = 0.1;
  track->AddRegion(region, -1);
  std::vector<uint8_t> body(4, 0);
  const std::vector<uint8_t> gen = voice_test::ChunkBytes(generic);
  body.insert(body.end(), gen.begin(), gen.end());
  // An "FRM " chunk: word, time, 32-bit mask (pitch in Hz), pitch.
  std::vector<uint8_t> old(8 + 4 + 8 + 4 + 4);
  std::memcpy(old.data(), "FRM ", 4);
  const uint32_t oldSize = static_cast<uint32_t>(old.size());
  const double time = 0.02;
  const uint32_t mask = LowWord(FC::Pitch);
  const float hz = 220.0f;
  std::memcpy(old.data() + 4, &oldSize, 4);
  std::memcpy(old.data() + 12, &time, 8);
  std::memcpy(old.data() + 20, &mask, 4);
  std::memcpy(old.data() + 24, &hz, 4);
  body.insert(body.end(), old.begin(), old.end());
  std::unique_ptr<AnalysisFrame> pitched(Pitched(0.05, 440.0f));
  const std::vector<uint8_t> frm2 = voice_test::ChunkBytes(*pitched);
  body.insert(body.end(), frm2.begin(), frm2.end());
  std::vector<uint8_t> bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0};
  bytes.insert(bytes.end(), body.begin(), body.end());
  // Taken once the body is in place, because the outer size, too, covers its own 8-byte header.
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data() + 4, &size, 4);
  TempPath path;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  SmsDocument loaded;
  ASSERT_EQ(loaded.Load(path.c_str(), false, nullptr), ChunkResult::kOk);
  EXPECT_EQ(loaded.GetTypeCode(), SmsDocument::kOldTypeCode);
  ASSERT_EQ(loaded.GetGenericTrackCount(), 1);
  const RegionChunk* read = loaded.GetTrack(0, 0)->GetRegion(0);
  ASSERT_EQ(read->GetFrameCount(), 2);
  EXPECT_DOUBLE_EQ(read->FrameTime(0), 0.02);
  EXPECT_NEAR(read->GetFrame(0)->GetPitchHz(), 220.0, 1e-3);
  EXPECT_NEAR(read->GetFrame(1)->GetPitchHz(), 440.0, 1e-3);
}

TEST(SmsDocument, DamagedFilesLoadAsFarAsTheyMakeSense) {
  SmsDocument document;
  BuildDocument(document);
  TempPath path;
  ASSERT_EQ(SaveAll(document, path), ChunkResult::kOk);
  const std::vector<uint8_t> bytes = ReadBinary(path.path);
  const uint32_t indexSize = document.IndexSize();
  struct Patch {
    size_t at;
    uint32_t value;
  };
  // Each patch spoils one field and leaves the rest intact. In the index a frame record starts
  // with its one-byte kind, so the position follows unaligned at offset 33 and has to be written
  // with memcpy.
  const Patch patches[] = {
      {8, 0x7FFFFFF0},                 // index size
      {12 + indexSize, 0x40000000},    // generic-track count
      {12 + 4 + 12, 0x0FFFFFFF},       // first track's frame count in the index
      {12 + 4 + 17, 0xFFFFFF00},       // first frame's position
      {12 + 4 + 16, 0xFFFFFFFF},       // first frame's record kind (the byte only)
  };
  for (const Patch& p : patches) {
    std::vector<uint8_t> damaged = bytes;
    // The record kind is one byte; a frame record of another kind is no frame record.
    std::memcpy(damaged.data() + p.at, &p.value, p.at == 12 + 4 + 16 ? 1 : 4);
    TempPath broken;
    std::FILE* f = std::fopen(broken.c_str(), "wb");
    std::fwrite(damaged.data(), 1, damaged.size(), f);
    std::fclose(f);
    for (int32_t keep : {0, 1}) {
      SmsDocument loaded;
      std::FILE* file = nullptr;
      EXPECT_EQ(loaded.Load(broken.c_str(), keep, &file), ChunkResult::kMalformedBody) << p.at;
      // A load that reports a malformed body may still have kept frames and the file, so the
      // document is cleared first and the file closed afterwards, if there is one.
      loaded.Clear(true);
      if (file != nullptr) std::fclose(file);
    }
  }
  // Every truncation loads without reading past what is there.
  for (size_t length = 0; length < bytes.size(); length += 97) {
    TempPath cut;
    std::FILE* f = std::fopen(cut.c_str(), "wb");
    std::fwrite(bytes.data(), 1, length, f);
    std::fclose(f);
    SmsDocument loaded;
    // The result is ignored, because a cut may or may not leave something usable; the check is
    // that Load returns.
    loaded.Load(cut.c_str(), false, nullptr);
  }
}

TEST(GenericTrack, ListOperationsKeepOrderAndRefuseBadIndices) {
  GenericTrack generic;
  generic.layout = 2;
  TrackChunk* a = generic.AddTrack(-1);
  TrackChunk* b = generic.AddTrack(-1);
  // An index of -1 appends, while 5 lies beyond the two tracks present and yields null without
  // adding anything.
  EXPECT_EQ(generic.AddTrack(5), nullptr);
  EXPECT_EQ(generic.SetTrack(2, nullptr), ChunkResult::kBadIndex);
  EXPECT_EQ(generic.RemoveTrack(-1, true), ChunkResult::kBadIndex);
  // RemoveTrack with false takes the track out of the list without deleting it, so ownership
  // passes to this pointer.
  std::unique_ptr<TrackChunk> removed(a);
  EXPECT_EQ(generic.RemoveTrack(0, false), ChunkResult::kOk);
  EXPECT_EQ(generic.GetTrack(0), b);
  EXPECT_EQ(generic.LastTrack(), b);
  EXPECT_EQ(generic.TracksForLayout(), 2);
  generic.layout = 3;
  EXPECT_EQ(generic.TracksForLayout(), 4);
  generic.layout = 9;
  EXPECT_EQ(generic.TracksForLayout(), 0);

  SmsDocument document;
  EXPECT_EQ(document.GetGenericTrack(0), nullptr);
  // In an empty document an insert at 1 would leave a gap and is refused, while 0, equal to the
  // count, is a valid place to append.
  EXPECT_EQ(document.AddGenericTrack(1), nullptr);
  GenericTrack* g = document.AddGenericTrack(0);
  EXPECT_EQ(document.LastGenericTrack(), g);
  EXPECT_EQ(document.GetGenericTrack(1), nullptr);
  EXPECT_EQ(document.RemoveGenericTrack(1, true), ChunkResult::kBadIndex);
  EXPECT_EQ(document.SetGenericTrack(0, new GenericTrack()), ChunkResult::kOk);
  EXPECT_EQ(document.GetGenericTrackCount(), 1);
}

TEST(SmsDocument, IndexCursorCopiesStopAtTheEndOfTheIndex) {
  SmsDocument document;
  GenericTrack* generic = document.AddGenericTrack(-1);
  generic->layout = 1;
  Fill(*generic->AddTrack(-1), {0.01}, 0);
  TempPath path;
  ASSERT_EQ(SaveAll(document, path), ChunkResult::kOk);
  // After a write the cursor stands where the last record ended; 3 spare bytes per frame
  // (16 reserved, 1 + 4 + 8 used) and 0 for the track remain.
  const int64_t left = document.IndexBytesLeft();
  EXPECT_EQ(left, 3 * document.GetTrack(0, 0)->TotalFrameCount());
  double value = 1.5;
  // The 0.01 s region holds two frames, so 32 bytes are reserved and 26 used. The 6 left are fewer
  // than the 8 a double needs, and the read must fail.
  EXPECT_EQ(document.GetIndex64(value), left >= 8);
  uint8_t big[64] = {};
  EXPECT_FALSE(document.GetIndexBytes(big, 64));
  EXPECT_FALSE(document.PutIndexBytes(big, 64));
  // A copy of zero bytes fits whatever space is left, so it succeeds where 64 bytes did not.
  EXPECT_TRUE(document.PutIndexBytes(big, 0));
}

}  // namespace

namespace {

// The golden files that also seed the fuzzers.
TEST(SmsDocument, GoldenFilesLoadAndSaveAgainToTheSameBytes) {
  const std::string current = voice_test::DataPath("two-generic.sms");
  SmsDocument document;
  ASSERT_EQ(document.Load(current.c_str(), false, nullptr), ChunkResult::kOk);
  const auto lines = Oracle("document", {current});
  const auto tracks = Named(lines, "track");
  ASSERT_EQ(tracks.size(), 3u);
  // Lists the tracks in the order the file numbers them, across both generic tracks, to match the
  // oracle's lines by position.
  const TrackChunk* inOrder[3] = {document.GetTrack(0, 0), document.GetTrack(1, 0), document.GetTrack(1, 1)};
  for (int32_t t = 0; t < 3; ++t) {
    EXPECT_EQ(inOrder[t]->TotalFrameCount(), tracks[static_cast<size_t>(t)].values[2]) << t;
    EXPECT_DOUBLE_EQ(inOrder[t]->endTime, tracks[static_cast<size_t>(t)].values[1]) << t;
  }
  EXPECT_EQ(document.GetTrack(1, 1)->GetRegion(0)->markerCount, 1);
  TempPath again;
  ASSERT_EQ(SaveAll(document, again), ChunkResult::kOk);
  // Comparing with a stored file catches a change of layout that Save and Load make together,
  // which a round trip within one build would not notice.
  EXPECT_EQ(ReadBinary(again.path), ReadBinary(current));

  const std::string older = voice_test::DataPath("older-form.sms");
  SmsDocument form;
  ASSERT_EQ(form.Load(older.c_str(), false, nullptr), ChunkResult::kOk);
  // The document remembers the type it was read from, so callers can tell an older file from a
  // current one.
  EXPECT_EQ(form.GetTypeCode(), SmsDocument::kOldTypeCode);
  ASSERT_EQ(form.GetGenericTrackCount(), 1);
  EXPECT_EQ(form.GetTrack(0, 0)->TotalFrameCount(), 3);
  EXPECT_NEAR(form.GetTrack(0, 0)->GetRegion(0)->GetFrame(2)->GetPitchHz(), 660.0, 1e-3);
}

}  // namespace
