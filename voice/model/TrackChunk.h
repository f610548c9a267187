// One analysed voice track ("GTRK"): regions laid end to end in time, each holding the frames
// of its stretch with times relative to its own start. The real-time analyser appends
// regions and routes every finished frame here; a document stores the track as a chunk and,
// after all its chunks, the frames of every track together with a frame index.
//
// The track's "sample rate" is the analysis rate of the model: half the audio rate of the
// sound it was analysed from (22050 Hz for 44.1 kHz audio). The frame period is the hop of
// that analysis, 128 / 22050 s by default.
//
// Owns its regions, arrays, scene items and curves. Region edits wait while another thread
// holds the lock flag and keep the ready flag at 0 meanwhile (both atomic, acquire/release);
// everything else expects one caller at a time. Allocates when regions are added (index
// table growth) and when reading.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "voice/model/SceneItemArray.h"
#include "voice/base/ChunkObject.h"
#include "voice/base/Envelope.h"

class AnalysisFrame;
class CodebookChunk;
class EngineLog;
class ParameterBlock;
class PhonemeGroups;
class RegionChunk;

// The key of one stretch of a track: tonic bin, mode and the correlation that chose them.
struct KeySegment {
  int32_t tonic = 0;
  int32_t major = 0;  // 1 major, 0 minor
  float score = 0.0f;
  double start = 0.0;  // s
  double end = 0.0;    // s
};

// Level L of a track's key analysis: the track cut into L equal segments.
struct KeyLevel {
  std::vector<KeySegment> segments;
};

class TrackChunk : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("GTRK");

  // Which settings the body holds.
  static constexpr uint32_t kHasSampleRate = 0x1;
  static constexpr uint32_t kHasFramePeriod = 0x2;
  static constexpr uint32_t kHasZeroPadFactor = 0x4;
  static constexpr uint32_t kHasWindowType = 0x8;
  static constexpr uint32_t kAllSettings = 0xF;
  // Older bodies have no flags word: a word above this after the serial is their sample rate.
  static constexpr uint32_t kLargestFlagsWord = 15;

  static constexpr float kDefaultSampleRate = 22050.0f;
  static constexpr double kDefaultFramePeriod = 128.0 / 22050.0;
  static constexpr float kDefaultZeroPadFactor = 2.0f;
  static constexpr uint8_t kDefaultWindowType = 11;
  static constexpr double kDefaultIndexStep = 0.25;
  static constexpr int32_t kDefaultFrameGrowthBlock = 10;
  // A frame period below this cannot come from an analysis; files that claim one are refused.
  static constexpr double kShortestFramePeriod = 1e-4;
  // Room one frame takes in the document's frame index (13 bytes are used: the record kind,
  // the frame chunk's position and the frame's track time).
  static constexpr uint32_t kIndexBytesPerFrame = 16;
  static constexpr int32_t kIndexFrameRecord = 13;
  static constexpr uint8_t kIndexFrameKind = 3;

  struct UserData {
    std::vector<uint8_t> bytes;
  };

  TrackChunk();
  ~TrackChunk() override;

  // The factory registered for "GTRK"; null when memory runs out.
  static ChunkObject* Create();

  ChunkResult WriteBody(ChunkStream& stream) override;
  // Clears the track, then reads a current or an older (no flags word) body.
  ChunkResult ReadBody(ChunkStream& stream) override;

  // Empties the track (regions deleted when asked); settings, serial, flags, lock and ready
  // stay.
  ChunkResult Clear(bool deleteRegions);

  // ---- regions ----
  // Inserts the region at the index, or appends it for -1 or an index at or past the count;
  // the track takes it over (and deletes it when the edit switches refuse edits).
  ChunkResult AddRegion(RegionChunk* region, int32_t index);
  ChunkResult RemoveLastRegion();
  // kNoOutput without a place for the region, kNoRegion when there is none.
  ChunkResult DetachLastRegion(RegionChunk** out);
  // Number of regions overlapping [t0, t1] and the first of them.
  int32_t FindRegionsInRange(double t0, double t1, int32_t* first);
  int32_t GetRegionCount() const { return static_cast<int32_t>(regions_.size()); }
  RegionChunk* GetRegion(int32_t i) const { return regions_[static_cast<size_t>(i)]; }
  RegionChunk* LastRegion() const { return regions_.empty() ? nullptr : regions_.back(); }
  double GetRegionStart(int32_t i) const { return regionStarts_[static_cast<size_t>(i)]; }
  // Slot i holds the region containing time i * indexStep.
  const std::vector<int32_t>& GetIndexTable() const { return indexTable_; }
  int32_t TotalFrameCount() const;

  // ---- frames by time ----
  // Routes a frame with a track time into its region (time made region-relative); the track
  // owns it from then on. kNoRegion, with the frame untouched and still the caller's, when
  // no region takes it.
  ChunkResult AddFrame(AnalysisFrame* frame);
  // AddFrame for a frame whose contents wait in the backing file at the chunk position: its
  // region keeps it as a stored frame (FrameList::AddStoredFrame). kNoRegion when no region
  // takes it.
  ChunkResult AddStoredFrame(double time, uint32_t position, uint32_t frameWord);
  ChunkResult FindRegionIndex(double time, int32_t& index) const;
  // Region, region start and frame index at a track time; each output may be null. kNoRegion
  // when no region holds the time, else the region's lookup result (FindFramesAtTime).
  ChunkResult LocateTime(double time, AnalysisFrame** frame, int32_t* regionIndex, double* regionStart,
                         int32_t* frameIndex) const;

  // ---- the frames in a document ----
  // Room the track needs in the frame index: 16 bytes per frame plus 16.
  uint32_t IndexSize() const;
  ChunkResult WriteFrames(ChunkStream& stream);
  ChunkResult ReadFrames(ChunkStream& stream);
  ChunkResult SetBackingFile(std::FILE* file);
  // Frames of the track that could not be read back from the backing file (a damaged
  // document): FrameList::FailedReads over every region.
  int64_t FailedReads() const;
  ChunkResult QuantizeFrames(const CodebookChunk* codebooks);
  ChunkResult MarkRegionEnds();

  // ---- editing (TrackChunkEditing.cpp) ----
  // Side argument of MoveRegionBoundary.
  static constexpr int32_t kRegionStart = 0;
  static constexpr int32_t kRegionEnd = 1;

  // Moves the start (side 0) or the end (otherwise) of region i to time t (snapped to the
  // frame grid); frames pass between the two regions that share the boundary. kNoRegion for
  // a bad index, kOuterBoundary for the start of the first or the end of the last region.
  ChunkResult MoveRegionBoundary(int32_t i, int32_t side, double t);
  // Removes region i; with `merge` its frames first pass to a neighbour, with `deleteRegion`
  // it is deleted (otherwise the caller keeps it).
  ChunkResult DeleteRegion(int32_t i, bool merge, bool deleteRegion);
  // A new region in front of region i takes the first half of region i's frames.
  ChunkResult SplitRegion(int32_t i);
  // Leaves one region (of type 7), holding every frame when `merge` is set.
  ChunkResult MergeAllRegions(bool merge);
  // Gives the destination this track's region boundaries, phonemes and region types;
  // kNoDestination without one.
  ChunkResult CopySegmentation(TrackChunk* destination);
  // Copies the whole track (t0 and t1 both -1) region by region into a cleared destination,
  // or the frames from t0 to t1 (-1: start or end) as one region on a fresh frame grid
  // appended to the destination.
  ChunkResult CopyTrack(TrackChunk& destination, int32_t copyFlags, double t0, double t1);
  // Builds the destination region by region from this track (A) and `second` (B): B's
  // region wherever A's region, or the one before it, is a vowel, semivowel or nasal.
  // kNoRegion when the two tracks' region counts differ.
  ChunkResult CopyTrackSelecting(const TrackChunk& second, TrackChunk& destination, const PhonemeGroups& groups,
                                 int32_t copyFlags);
  // Re-shapes the spectral shapes of region i's frames as a morph from the last frame of
  // region i-1 to the first frame of region i+1; failures go to the log.
  ChunkResult MorphRegion(int32_t i, EngineLog* log);

  // ---- key analysis and feature curves (TrackChunkKeys.cpp) ----
  // The mean pitch-class profile of every frame of every region into the key bins (largest
  // bin 1).
  ChunkResult AccumulateTrackProfile(bool weighted);
  // The key content of every frame of the first region, from the profiles of the frames
  // within the half-window around it.
  ChunkResult EstimateFrameKeys(bool weighted, int32_t halfWindow, ParameterBlock& parameters);
  // Levels 1, 2, 3 ... of keys over 1, 2, 3 ... equal segments, while a segment lasts 0.5 s.
  ChunkResult EstimateKeyLevels(bool weighted, ParameterBlock& parameters);
  void FreeKeyLevels() { keyLevels.clear(); }
  // The summary curve: each frame's summary value (its level, feature value 6) averaged over
  // the half-window around it, over time / end time.
  ChunkResult BuildSummaryCurve(bool weighted, int32_t halfWindow);
  // One value per frame of all regions: the change of feature values 91..110 around it.
  ChunkResult ComputeSpectralChange(std::vector<float>& out) const;
  // Rewrites feature values 91..98 (band flux) and 111..130 (111: their compressed sum) of
  // the first region's frames.
  ChunkResult ComputeBandFlux();

  void Lock() { lockFlag_.store(true, std::memory_order_release); }
  void Unlock() { lockFlag_.store(false, std::memory_order_release); }
  bool IsLocked() const { return lockFlag_.load(std::memory_order_acquire); }
  bool IsReady() const { return readyFlag_.load(std::memory_order_acquire); }

  // ---- fields ----
  int32_t frameGrowthBlock = kDefaultFrameGrowthBlock;
  std::vector<double> beatTimes;  // s
  float tempo = 0.0f;             // BPM
  Envelope tempoCurve;            // BPM over time / end time
  std::vector<float> keyBins;
  std::vector<KeyLevel> keyLevels;
  std::unique_ptr<Envelope> summaryCurve;
  float summaryMean = 0.0f;
  int32_t tempoMode = 0;
  double indexStep = kDefaultIndexStep;  // s per slot of the region index table
  uint32_t flags = kAllSettings;
  float sampleRate = kDefaultSampleRate;  // Hz: half the audio rate
  double endTime = 0.0;                   // s
  double framePeriod = kDefaultFramePeriod;
  float zeroPadFactor = kDefaultZeroPadFactor;
  uint8_t windowType = kDefaultWindowType;
  std::unique_ptr<UserData> userData;  // never stored in the file
  int32_t editSwitches[2] = {1, 1};
  uint32_t serial = 0;
  std::unique_ptr<SceneItemArray> sceneItems;
  std::vector<float> tempoKernel;
  std::vector<float> pulseKernel;

 private:
  // Waits until no other thread holds the lock, then marks an edit under way.
  void BeginEdit();
  void EndEdit() { readyFlag_.store(true, std::memory_order_release); }
  // BeginEdit for an edit of region i: nothing while the edit goes on, else the result to
  // return (kOk when the edit is not allowed, kNoRegion for a bad index) with the edit ended
  // again.
  std::optional<ChunkResult> StartRegionEdit(int32_t i, bool allowed);
  bool EditsAllowed() const { return editSwitches[0] != 0 && editSwitches[1] != 0; }
  double RegionDuration(int32_t i) const;
  // The region AddFrame routes a track time to: the one before the first whose start lies
  // more than the tolerance above it; -1 when none.
  int32_t RegionForFrame(double time) const;
  void RebuildIndexTable();
  // Slots first..last (clamped to the table) recomputed with the rule of RebuildIndexTable.
  void RecomputeIndexSlots(int32_t first, int32_t last);
  // The region a slot at time t belongs to, searched from region `from` on.
  int32_t RegionForSlot(double t, int32_t from) const;
  void RebuildRegionStatistics(RegionChunk& region) const;
  // Frames of the giving region that pass over a boundary moved by d (see MoveRegionBoundary).
  int32_t FramesToPass(const RegionChunk& giver, double d, bool fromEnd) const;
  // trunc(end / indexStep + 1), bounded by the longest track a file may describe.
  int32_t SlotsFor(double end) const;

  std::vector<RegionChunk*> regions_;
  std::vector<double> regionStarts_;
  std::vector<int32_t> indexTable_;
  std::atomic<bool> lockFlag_{false};
  std::atomic<bool> readyFlag_{true};
};

// How far the ratio a / b lies from a whole number of octaves, 0 to 0.5.
double OctaveDistance(double a, double b);
