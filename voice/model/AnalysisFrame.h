// The record of one analysis instant of a voice: sinusoidal peaks, a residual spectrum, a
// waveform excerpt, pitch, levels, spectral shapes, feature values and the EpR model of two
// channels. Analysis stages fill it, the engine transforms and resynthesises it, tracks and
// regions keep lists of it, and it is stored as the chunk "FRM2". Every content is optional:
// the content mask says which are present, and allocation, release, copying and storage all
// go by it.
//
// Allocates in AllocContent, CopyContent and the body reader, and only there (the EpR and
// coding operations allocate through AllocContent too); a frame made new again by
// ResetKeepingStorage reuses what it held instead. Owns everything it points to.
// One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "voice/model/FrameContentMask.h"
#include "voice/model/ResonanceChunk.h"
#include "voice/model/ResonanceTemplates.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/Envelope.h"

class CodebookChunk;
class PhonemeDictionary;
class SoundChunk;
struct EnvelopePeakSearch;
struct FrequencyLinks;
struct FrequencyWarp;
struct PeakFillSettings;
struct ResidualWarpState;

// The counts that go with a content request (passed by value). Only the counts of the
// groups the mask names are looked at.
struct FrameContentSizes {
  uint32_t maskLow = 0;
  uint32_t maskHigh = 0;
  int32_t peakCount = 0;
  int32_t residualCount = 0;
  int32_t waveformCount = 0;
  int32_t codeCount = 0;
  int32_t arrayACount = 0;
  int32_t arrayPairCount = 0;
  int32_t arrayBCount = 0;
  int32_t resonanceCount[2] = {0, 0};
  int32_t excitationCount[2] = {0, 0};
  int32_t spare = 0;
};

// 138 words: word 0 says which of the values 1..137 are set.
struct FeatureBlock {
  static constexpr int32_t kWords = 138;
  static constexpr int32_t kLastValue = kWords - 1;
  uint32_t setMask = 0;
  float values[kWords - 1] = {};
  // Value n, 1..137.
  float Value(int32_t n) const { return values[n - 1]; }
  float& Value(int32_t n) { return values[n - 1]; }
};
static_assert(sizeof(FeatureBlock) == FeatureBlock::kWords * 4);

struct TripleBlock {
  float first[93] = {};
  float second[19] = {};
  float third[19] = {};
};

// Seven weights and seven bytes, copied as one record of nine words (the last weights of
// the nine-float view share the bytes' words and stay 0).
struct VoiceTypeWeights {
  static constexpr int32_t kWeights = 7;
  float weights[kWeights] = {};
  uint8_t bytes[kWeights] = {};
  uint8_t spare = 0;
};
static_assert(sizeof(VoiceTypeWeights) == 9 * 4);

class AnalysisFrame : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("FRM2");
  static constexpr uint32_t kLegacyTypeCode = MakeChunkType("FRM ");
  static constexpr int32_t kChannels = 2;
  static constexpr int32_t kMaxResonances = 25;
  static constexpr int32_t kMaxExcitationResonances = 1;
  static constexpr int32_t kVoiceFeatureCount = 13;
  static constexpr int32_t kArrayPairBlockWords = 24;
  static constexpr float kInitialLevel = -200.0f;
  static constexpr uint8_t kNoWindowType = 0xFF;
  static constexpr float kNoPitchMark = -1.0f;

  AnalysisFrame();
  ~AnalysisFrame() override;

  // Factories registered for "FRM2" and for the older "FRM ", which reads as "FRM2".
  static ChunkObject* Create();

  // ---- contents ----
  // Allocates the requested contents not yet present (and grows present peak arrays asked
  // for with a larger count). kOk, or kNoMemory with the groups completed so far in place.
  ChunkResult AllocContent(FrameContentSizes sizes, bool initialise);
  // Releases every named and present content (with keepStorage, arrays, blocks and
  // resonance objects stay allocated and the shapes are reset instead). Bits 20 and 28-31
  // are left as they are. Returns kOk.
  ChunkResult FreeContent(uint32_t maskLow, uint32_t maskHigh, bool keepStorage);
  // Makes the frame read as a newly made one (no content, every value unset) while keeping
  // its storage: the arrays keep their capacity, and the owned blocks and envelopes are set
  // aside for AllocContent, NewFeatureBlock and NewEnvelope to hand out again, so that a
  // frame used over and over stops allocating. Resonance objects are released. Returns kOk.
  ChunkResult ResetKeepingStorage();
  // A zeroed feature block, and a new (unconfigured) envelope: the ones set aside by
  // ResetKeepingStorage when there are, else newly allocated.
  std::unique_ptr<FeatureBlock> NewFeatureBlock();
  std::unique_ptr<Envelope> NewEnvelope();
  // Sets aside an envelope with room for `points` points (when fewer than one of each owned
  // envelope are aside already), for NewEnvelope or AllocContent to hand out first.
  void ReserveEnvelope(int32_t points);
  // Copies the named contents this frame has into the destination, allocating there first.
  // Returns the destination's AllocContent result (nothing copied when it is not kOk), else kOk.
  ChunkResult CopyContent(AnalysisFrame& destination, uint32_t maskLow, uint32_t maskHigh, bool copyTime);

  // Group forms of AllocContent.
  ChunkResult AllocPeaks(int32_t count, uint32_t maskLow, uint32_t maskHigh, bool initialise);
  ChunkResult AllocResidual(int32_t count, uint32_t maskLow, uint32_t maskHigh, bool initialise);
  ChunkResult AllocExcitation(int32_t channel, int32_t count, bool initialise);
  ChunkResult AllocResonances(int32_t channel, int32_t count, bool initialise);
  ChunkResult AllocResidualEnvelope(int32_t channel, bool initialise);
  // Fixed sets: spectral shape, pitch, peak level, pitch-normalised value and the EpR model
  // (bits 7, 9, 10, 20, 21-26); residual shape and level (8, 11); waveform level (12); window
  // type and length (18, 19); codebook indices (16). Counted contents get a count of 0.
  ChunkResult AllocShapeContent(uint32_t maskLow, bool initialise);
  ChunkResult AllocResidualShapeContent(uint32_t maskLow, bool initialise);
  ChunkResult AllocWaveformLevel(uint32_t maskLow, bool initialise);
  ChunkResult AllocWindowContent(uint32_t maskLow, bool initialise);
  ChunkResult AllocCodeIndices(uint32_t maskLow, bool initialise);

  // Removes resonance `index` of the channel; the later ones move down by value and the last
  // object stays in its slot for reuse. kBadIndex for an index outside the list. The
  // resonance bit clears with the last resonance; the excitation form leaves the mask alone.
  ChunkResult RemoveResonance(int32_t channel, int32_t index);
  ChunkResult RemoveExcitationResonance(int32_t channel, int32_t index);

  bool Has(FrameContentMask bits) const { return (contentMask & bits) != 0; }
  bool HasAll(FrameContentMask bits) const { return (contentMask & bits) == bits; }

  // ---- pitch and the excitation ----
  // The pitch in Hz whatever its unit (0 for the unset cents value).
  double GetPitchHz() const;
  // The pitch in cents relative to 440 Hz whatever its unit (-FLT_MAX for 0 Hz or below).
  float GetPitchCents() const;
  // (exp(f * slope) - 1) * slope depth of the channel: its excitation curve without the
  // gain; 0 without excitation content.
  double ExcitationLevelDb(int32_t channel, float f) const;
  // Gives every resonance of the channel its absolute level (the excitation curve at its
  // centre added to its gain), then releases the channel's excitation content.
  ChunkResult FoldExcitationIntoResonances(int32_t channel);
  ChunkResult FreeResonances(int32_t channel);

  // ---- frame operations ----
  // A new list of the channel's excitation resonances, then its resonances, each without the
  // entry at the index to leave out; the positions of two entries in it come back through
  // the in/out indices (-1 when left out). The pointers stay owned by the frame.
  void CollectResonances(int32_t channel, std::vector<ResonanceChunk*>& out, int32_t& count,
                         int32_t excitationToLeaveOut, int32_t resonanceToLeaveOut, int32_t* excitationIndex,
                         int32_t* resonanceIndex) const;
  // 15000 Hz, or the midpoint of the first pair of the channel's resonances that straddles
  // 15000 Hz. Returns kOk.
  ChunkResult GetResonanceSplitFrequency(float& frequency, int32_t channel) const;
  // Tremolo and vibrato of the peaks, tremolo of the residual; the phases advance by one
  // frame at the given frame rate. Frames without the contents are left alone. Return kOk.
  ChunkResult ApplyPeakModulation(float depthA, float rateA, float depthF, float rateF, float frameRate, float& phaseA,
                                  float& phaseF);
  ChunkResult ApplyResidualModulation(float depth, float rate, float frameRate, float& phase);
  // CopyContent's second form: never copies the time, replaces the shapes by new copies,
  // keeps the destination's pitch unit and compact flags. kNoDestination for null, else kOk.
  ChunkResult CopyContentInto(AnalysisFrame* destination, uint32_t maskLow, uint32_t maskHigh);
  // Quantises the feature block against the five codebooks into five codebook indices (-1
  // where no code vector qualifies), then releases the contents named by the mask.
  ChunkResult QuantizeFeatures(const CodebookChunk* codebooks, uint32_t maskLow, uint32_t maskHigh);

  // ---- the chunk body (AnalysisFrameBody.cpp) ----
  // The contents the frame has and the stream's content mask lets through (the flags of bits
  // 28-31 always), peaks and residual in one-byte form when the compact flags ask. The
  // envelopes are quantised to 8 bits for the write only. kNoFile without a file.
  ChunkResult WriteBody(ChunkStream& stream) override;
  // Releases every content, then reads a "FRM2" or "FRM " body; a pitch stored in Hz is read
  // as cents. kMalformedBody, with what was read so far kept, when a stored count does not
  // fit the chunk or an envelope in it is damaged.
  ChunkResult ReadBody(ChunkStream& stream) override;

  // ---- analysis helpers ----
  // Band energies of a power spectrum of n bins (bin n at binNFrequency) into feature
  // entries 11..18 (eight rectangular bands, edges[5b] to edges[5b + 5]) or 11..50 (forty
  // triangular bands with corners edges[b], edges[b + 1], edges[b + 2]); entries 11..50 are
  // zeroed first and, with dB set, become 10 log10(v 2^-30) (-100 for v <= 0). Return kOk.
  ChunkResult ComputeBandEnergies(const float* power, int32_t n, float binNFrequency, const float* edges, bool dB);
  ChunkResult ComputeTriangularBandEnergies(const float* power, int32_t n, float binNFrequency, const float* edges,
                                            bool dB);
  // The residual phase at a fractional bin, interpolated the short way round, in 0..2pi;
  // 0 without residual phases.
  double ResidualPhaseAt(double x) const;
  // Moves each voiced peak towards (i slope + a c) f + offset by the weight of the curves
  // (c the odd or even factor); with keepShape the magnitudes are re-read from the old
  // spectral outline at the new frequencies. Returns kOk.
  ChunkResult WarpPeakFrequencies(float a, float oddFactor, float evenFactor, float slope, float offset,
                                  const Envelope* curveA, const Envelope* curveB, int32_t sampleRate, bool keepShape);
  // Scales the set peak magnitudes by gain and the odd or even factor, and by the curves
  // when either has been touched. Returns kOk.
  ChunkResult ScaleOddEvenHarmonics(float gain, float oddFactor, float evenFactor, const Envelope* curveA,
                                    const Envelope* curveB, float frequencyScale);
  ChunkResult ScaleResidual(float gain, const Envelope* curve);
  // Rescales the set sinusoid amplitudes (linear at that moment) of a frame with peak
  // magnitudes: by gain x level x emphasis x (1 + boost), shaped over frequency by the two
  // curves, each read at x = (f + shift) / (sampleRate / 2), limited to 0..1 (a curve left
  // untouched reads as 1). The last argument is not read. Returns kOk.
  ChunkResult ShapeSinusoids(float gain, float level, float emphasis, float boost, float shift, const Envelope* curveA,
                             const Envelope* curveB, int32_t sampleRate, int32_t unused);
  ChunkResult EnsureFeatureBlock(bool clear);
  // The excitation (bit 22 or 25) and resonance (21 or 24) bits of EpR channel 0 or 1.
  FrameContentMask HasChannelContentA(int32_t channel) const;
  FrameContentMask HasChannelContentB(int32_t channel) const;
  ChunkResult MarkPitchPresent(bool zero);

  // ---- fields ----
  uint32_t frameWord = 0;
  double time = 0.0;
  FrameContentMask contentMask = 0;
  int32_t peakCount = 0;
  std::vector<float> peakFrequencies;  // Hz, or multiples of the pitch while bit 20 is set
  std::vector<float> peakMagnitudes;   // dB; kUnsetValue for none
  std::vector<float> peakPhases;       // radians
  int32_t residualCount = 0;
  std::vector<float> residualMagnitudes;
  std::vector<float> residualPhases;
  int32_t waveformCount = 0;
  std::vector<int16_t> waveform;
  float pitch = 0.0f;  // Hz, or cents re 440 Hz while bit 31 is set
  float pitchNormalisedValue = 0.0f;
  // Cents from the nearest semitone of the pitch-class profile (array A); not stored.
  float tuningOffset = 0.0f;
  // The fraction of a period by which the frame's time follows the voice's last pitch mark
  // (0..1); kNoPitchMark when no mark is known. Not stored.
  float pitchMarkPhase = kNoPitchMark;
  float peakLevel = kInitialLevel;
  float residualLevel = kInitialLevel;
  float waveformLevel = kInitialLevel;
  std::unique_ptr<Envelope> spectralShape;
  std::unique_ptr<Envelope> residualShape;
  std::unique_ptr<FeatureBlock> featureBlock;
  std::unique_ptr<std::array<float, kVoiceFeatureCount>> voiceFeatures;
  std::unique_ptr<Envelope> wideRangeEnvelope;
  std::unique_ptr<TripleBlock> tripleBlock;
  std::unique_ptr<VoiceTypeWeights> voiceTypeWeights;
  int32_t codeCount = 0;
  std::vector<int32_t> codeIndices;
  std::unique_ptr<Envelope> alignmentCurve;
  uint8_t windowType = kNoWindowType;
  uint32_t windowLength = 0;
  // Per EpR channel.
  int32_t resonanceCount[kChannels] = {0, 0};
  std::array<std::unique_ptr<ResonanceChunk>, kMaxResonances> resonances[kChannels];
  float excitationGain[kChannels] = {kUnsetValue, kUnsetValue};        // dB
  float excitationSlopeDepth[kChannels] = {kUnsetValue, kUnsetValue};  // dB
  float excitationSlope[kChannels] = {0.0f, 0.0f};                    // per Hz
  int32_t excitationResonanceCount[kChannels] = {0, 0};
  std::array<std::unique_ptr<ResonanceChunk>, kMaxExcitationResonances> excitationResonance[kChannels];
  std::unique_ptr<Envelope> residualEnvelope[kChannels];
  int32_t arrayACount = 0;
  std::vector<float> arrayA;
  int32_t arrayPairCount = 0;
  std::vector<float> arrayPairFirst;
  std::vector<float> arrayPairSecond;
  std::unique_ptr<std::array<uint32_t, kArrayPairBlockWords>> arrayPairBlock;
  uint32_t arrayPairWordA = 0;
  uint32_t arrayPairWordB = 0;
  int32_t arrayBCount = 0;
  std::vector<float> arrayB;

 private:
  // One of each owned envelope: the shapes, the wide-range envelope, the alignment curve and
  // the residual envelopes of both channels.
  static constexpr int32_t kOwnedEnvelopes = 4 + kChannels;
  // What ResetKeepingStorage took off the frame, waiting to be handed out again.
  struct SetAside {
    std::array<std::unique_ptr<Envelope>, kOwnedEnvelopes> envelopes;
    std::unique_ptr<FeatureBlock> featureBlock;
    std::unique_ptr<std::array<float, kVoiceFeatureCount>> voiceFeatures;
    std::unique_ptr<TripleBlock> tripleBlock;
    std::unique_ptr<VoiceTypeWeights> voiceTypeWeights;
    std::unique_ptr<std::array<uint32_t, kArrayPairBlockWords>> arrayPairBlock;
  };

  ChunkResult AllocContentGroups(const FrameContentSizes& sizes, bool initialise);
  // A new envelope configured as the preset kind (or by Configure's arguments).
  std::unique_ptr<Envelope> NewEnvelopeOfKind(int32_t kind);
  std::unique_ptr<Envelope> NewConfiguredEnvelope(EnvelopeInterpolation interpolation, float min, float max);
  // The value-by-value copy of CopyContent (`second` selects CopyContentInto's rules).
  ChunkResult CopyInto(AnalysisFrame& destination, FrameContentMask mask, bool copyTime, bool second);

  SetAside setAside_;
};
