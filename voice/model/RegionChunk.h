// One region of a voice track ("RGN "): a stretch of consecutive analysis frames (a note, a
// syllable, a stationary vowel) with running statistics of those frames, phoneme, scene and
// marker attributes, descriptors, voice features and a set of envelopes. A region is at once
// the FrameList that owns its frames (times relative to the region's start, uniform spacing
// on) and a chunk object with its own body.
//
// Owns its frames, records, descriptor and voice-feature blocks and envelopes. The backing
// file of its FrameList part is borrowed: the region never closes it (see FrameList).
// Allocates on insertion (statistics envelopes, storage growth), on reading and in copies;
// one thread at a time.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "voice/model/FrameList.h"
#include "voice/base/ChunkObject.h"
#include "voice/base/Envelope.h"

class AnalysisFrame;
class CodebookChunk;

// Running statistics of a region's frames, stored member by member under the statistics
// mask (bit n: the n-th member below).
struct RegionStatistics {
  static constexpr int32_t kBandMeansA = 20;  // feature values 91..110
  static constexpr int32_t kBandMeansB = 40;  // feature values 11..50
  static constexpr int32_t kExtraMeans = 7;   // values 0..6 of the voice-type weights record
  static constexpr int32_t kMeanFloats = 7;   // bits 1..7

  uint32_t word = 0;  // kept as read
  // Bits 1..7: mean pitch (cents re 440 Hz), then the means of feature values 9, 6, 8, 1, 5, 7.
  float means[kMeanFloats] = {};
  double endTransitionStart = -1.0;  // s
  double endTransitionEnd = -1.0;    // s
  float bandMeansA[kBandMeansA] = {};
  float bandMeansB[kBandMeansB] = {};
  float extraMeans[kExtraMeans] = {};

  float& MeanPitch() { return means[0]; }
  float MeanPitch() const { return means[0]; }
};

struct FormantCandidate {
  float frequency = 0.0f;  // Hz
  float level = 0.0f;      // dB
  float density = 0.0f;    // shape peaks per frame near the frequency
};

class RegionChunk : public FrameList, public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("RGN ");

  // Which optional groups the body holds.
  static constexpr uint8_t kHasStatistics = 0x01;
  static constexpr uint8_t kHasPhoneme = 0x02;
  static constexpr uint8_t kHasScene = 0x04;
  static constexpr uint8_t kHasRecords = 0x08;
  static constexpr uint8_t kHasMarkers = 0x10;
  static constexpr uint8_t kHasDescriptors = 0x20;
  static constexpr uint8_t kHasVoiceFeatures = 0x40;
  static constexpr uint8_t kHasFrames = 0x80;
  static constexpr uint32_t kAllStatistics = 0x1FFF;
  // Envelope flags: bits 0..4 envelopes 1..5, bit 5 the extra envelope.
  static constexpr int32_t kStoredEnvelopes = 5;
  static constexpr uint8_t kHasExtraEnvelope = 0x20;
  // Analysis switches.
  static constexpr uint8_t kCollectShapePoints = 0x01;
  static constexpr uint8_t kCollectShapePeaks = 0x02;
  static constexpr uint8_t kRunningStatistics = 0x04;

  static constexpr int32_t kMaxMarkers = 10;
  static constexpr int32_t kRecordSize = 16;
  static constexpr int32_t kDescriptorCount = 6;
  static constexpr int32_t kFirstDescriptorId = 93;
  static constexpr int32_t kVoiceFeatureCount = 12;
  static constexpr int32_t kMaxCandidates = 10;
  static constexpr uint8_t kDefaultRegionType = 7;
  // The contents a frame keeps in memory when its region is backed by a file.
  static constexpr uint32_t kFrameContentLow = 0x0FFFFFFF;
  static constexpr uint32_t kFrameContentHigh = 47;

  using Record = std::array<uint8_t, kRecordSize>;

  RegionChunk();
  ~RegionChunk() override;

  // The factory registered for "RGN "; null when memory runs out.
  static ChunkObject* Create();

  // ---- statistics and insertion ----
  void ResetStatistics();
  // Running statistics and shape collection (as the switches ask), then the ordered insertion.
  ChunkResult InsertFrame(AnalysisFrame* frame) override;
  // Takes account of a frame as InsertFrame does (statistics, shapes, duration) without
  // keeping it, for a region whose frames are written elsewhere as they are made; the frame
  // stays the caller's. talliedFrames counts them.
  void TallyFrame(const AnalysisFrame& frame);
  // Means of the frame's features and pitch over n + 1 frames, and the level maximum.
  void AccumulateFrameStatistics(const AnalysisFrame* frame, int32_t n);
  // Every point of the frame's spectral shape into envelope 8.
  void CollectShapePoints(const AnalysisFrame* frame);
  // The vertex of the parabola through each local maximum of the frame's spectral shape and
  // its two neighbours (solved by Cramer's rule) into envelope 6.
  void CollectShapePeaks(const AnalysisFrame* frame);

  // ---- body ----
  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;
  // The frames block: a count, then every frame as a complete chunk with `offset` added to
  // its time.
  ChunkResult WriteFrames(ChunkStream& stream, double offset);
  // Replaces the frames with those of a frames block, `offset` taken from their times.
  // kMalformedBody for a count, duration or frame that does not fit the chunk.
  ChunkResult ReadFrames(ChunkStream& stream, double offset);
  // The count of the frames block stored at the frames position (0 when there is none).
  int32_t ReadStoredFrameCount(ChunkStream& stream);
  // The index-th frame (-2 = last) of the stored frames block into the target.
  ChunkResult LoadStoredFrame(ChunkStream& stream, int32_t index, AnalysisFrame* target);
  // Reads the contents of a frame whose contents were released back from the backing file;
  // its time stays. False when there is no backing file or the stored chunk is damaged.
  bool LoadFromBackingFile(AnalysisFrame& frame) const;

  // ---- copies and markers ----
  ChunkResult CopyTo(RegionChunk& destination, bool copyFrames) const;
  int32_t AddMarker(double time);
  void RemoveMarker(int32_t index);

  // ---- region analysis (RegionChunkAnalysis.cpp) ----
  ChunkResult FindEndTransition();
  ChunkResult BuildMeanShape(float span);
  ChunkResult FindFormantCandidates(float span);
  ChunkResult AddShapePeaks(const AnalysisFrame* frame);
  ChunkResult QuantizeFrames(const CodebookChunk* codebooks);
  ChunkResult LimitPeaks(int32_t channel, float frequencyScale, int32_t n);
  ChunkResult AppendRegionFrames(RegionChunk& other, bool copy);
  ChunkResult ComputeVoiceFeatures();
  ChunkResult ComputeDescriptors(double offset, int32_t first, int32_t last, int32_t id);
  ChunkResult ComputeDescriptor(int32_t id, int32_t first, int32_t last, double offset);

  // ---- fields ----
  uint32_t framesPosition = 0;  // low 32 bits of where the frames block starts in its file
  uint8_t regionType = kDefaultRegionType;
  double pitchMaximum = -1000.0;
  double pitchMinimum = 2000.0;
  double pitchMean = 0.0;
  double amplitudeMaximum = -1000.0;
  double amplitudeMinimum = 2000.0;
  double amplitudeMean = 0.0;
  uint8_t flags = kHasStatistics;
  uint32_t statisticsMask = kAllStatistics;
  RegionStatistics statistics;
  int8_t phonemeIndex = -1;
  int8_t secondPhonemeIndex = -1;
  int32_t sceneIndex = -1;
  std::vector<Record> records;  // opaque, stored byte for byte
  int32_t markerCount = 0;
  double markers[kMaxMarkers] = {};
  std::unique_ptr<std::array<float, kDescriptorCount>> descriptors;
  uint32_t descriptorWords[2] = {0, 0};
  std::unique_ptr<std::array<float, kVoiceFeatureCount>> voiceFeatures;
  uint8_t envelopeFlags = 0;
  Envelope envelopes[kStoredEnvelopes];  // envelope 1 is the mean spectral shape
  std::unique_ptr<Envelope> extraEnvelope;
  Envelope shapePeaks;   // envelope 6
  Envelope peakDensity;  // envelope 7
  int32_t candidateCount = 0;
  FormantCandidate candidates[kMaxCandidates];
  float levelMaximum = -FLT_MAX;
  Envelope shapePoints;  // envelope 8
  uint8_t analysisSwitches = kRunningStatistics;
  int32_t talliedFrames = 0;

  Envelope& MeanShape() { return envelopes[0]; }

 private:
  // The statistics and shape collection of one more frame, as the switches ask.
  void CollectFrame(const AnalysisFrame& frame);
  ChunkResult ReadStatistics(ChunkStream& stream);
  void WriteStatistics(ChunkStream& stream) const;
};
