// Frame operations shared by the analysis, EpR, track and transformation code: resonance
// lists of one channel, the resonance split frequency, tremolo and vibrato, and the vector
// quantisation of the features.
#include <cmath>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/CodebookChunk.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;

// Both the boundary that a pair of resonances must straddle and the result when no pair does.
constexpr float kSplitFrequency = 15000.0f;
constexpr float kPercent = 0.01f;
// Starting distance for the codebook search, just under the largest float. A vector must come in
// below it to be chosen, so an infinite or NaN distance never yields an index.
constexpr double kFarthest = 3e38;

// Flooring rather than truncating also brings negative phases up into the turn: -1 becomes about
// 5.28. Keeping the phase small preserves float precision in the sine over long runs.
float WrapTurn(float p) { return p - std::floor(p / kTwoPiFloat) * kTwoPiFloat; }

// The feature value that dimension j of codebook q reads; 0 when it lies beyond the block.
int32_t FeatureIndex(int32_t q, int32_t j) {
  // Codebooks 0 and 1 read one fixed value whatever j is, while 2 and 3 read a run, so j = 5 in
  // codebook 2 gives 97. Nothing is range-checked here; QuantizeFeatures compares the result with
  // the last valid index.
  switch (q) {
    case 0:
      return 91;
    case 1:
      return 111;
    case 2:
      return 92 + j;
    case 3:
      return 112 + j;
    default:
      return j == 0 ? 1 : 9;
  }
}

}  // namespace

// Excitation resonances come first in the list, then the ordinary ones. The two index pointers
// work both ways: on entry a slot number, on return that slot's position in the list, or -1 if it
// is not there. With two excitation resonances and nothing left out, resonance slot 1 returns as
// 3. The pointers handed out still belong to the frame.
void AnalysisFrame::CollectResonances(int32_t channel, std::vector<ResonanceChunk*>& out, int32_t& count,
                                      int32_t excitationToLeaveOut, int32_t resonanceToLeaveOut,
                                      int32_t* excitationIndex, int32_t* resonanceIndex) const {
  out.clear();
  count = 0;
  // The wishes are read before the same integers are reset to -1, so that the early return for a
  // bad channel already reports "not found".
  const int32_t wantedExcitation = excitationIndex != nullptr ? *excitationIndex : -1;
  const int32_t wantedResonance = resonanceIndex != nullptr ? *resonanceIndex : -1;
  if (excitationIndex != nullptr) *excitationIndex = -1;
  if (resonanceIndex != nullptr) *resonanceIndex = -1;
  if (channel < 0 || channel >= kChannels) return;

  auto gather = [&](bool present, int32_t n, const auto& slots, int32_t leaveOut, int32_t wanted, int32_t* position) {
    if (!present) return;
    for (int32_t i = 0; i < n; ++i) {
      // Tested before the wanted slot, so a slot that is both wanted and left out reports -1.
      if (i == leaveOut) continue;
      if (i == wanted && position != nullptr) *position = static_cast<int32_t>(out.size());
      out.push_back(slots[static_cast<size_t>(i)].get());
    }
  };
  gather(Has(FC::Excitation[channel]), excitationResonanceCount[channel], excitationResonance[channel],
         excitationToLeaveOut, wantedExcitation, excitationIndex);
  gather(Has(FC::Resonances[channel]), resonanceCount[channel], resonances[channel], resonanceToLeaveOut,
         wantedResonance, resonanceIndex);
  count = static_cast<int32_t>(out.size());
}

// Takes the midpoint of the first pair of neighbours lying on either side of the boundary: 14000
// and 17000 give 15500. Neighbours are compared in stored order without sorting. A resonance
// exactly on the boundary forms no pair, because both tests are strict.
ChunkResult AnalysisFrame::GetResonanceSplitFrequency(float& frequency, int32_t channel) const {
  frequency = kSplitFrequency;
  if (channel < 0 || channel >= kChannels || !Has(FC::Resonances[channel])) return ChunkResult::kOk;
  for (int32_t i = 1; i < resonanceCount[channel]; ++i) {
    const double below = resonances[channel][static_cast<size_t>(i - 1)]->centreFrequency;
    const double above = resonances[channel][static_cast<size_t>(i)]->centreFrequency;
    if (below < kSplitFrequency && above > kSplitFrequency) {
      frequency = static_cast<float>((below + above) / 2.0);
      break;
    }
  }
  return ChunkResult::kOk;
}

// Depths are percentages: a depth of 10 at the crest of the sine gives a gain of 1.1. The caller
// keeps the two phases between frames; they stay put when the frame lacks peak magnitudes or
// frequencies.
ChunkResult AnalysisFrame::ApplyPeakModulation(float depthA, float rateA, float depthF, float rateF, float frameRate,
                                               float& phaseA, float& phaseF) {
  if (!HasAll(FC::PeakMagnitudes | FC::PeakFrequencies)) return ChunkResult::kOk;
  const float gainA = 1.0f + depthA * kPercent * std::sin(phaseA);
  const float gainF = 1.0f + depthF * kPercent * std::sin(phaseF);
  for (int32_t i = 0; i < peakCount; ++i) {
    // A silent peak keeps its frequency as well as its magnitude.
    if (peakMagnitudes[static_cast<size_t>(i)] == 0.0f) continue;
    peakMagnitudes[static_cast<size_t>(i)] *= gainA;
    peakFrequencies[static_cast<size_t>(i)] *= gainF;
  }
  // Advanced only after use, so the first frame sounds at the caller's starting phase. A rate of 5
  // at 100 frames per second moves it by about 0.314 radians. The frame rate is a divisor and must
  // not be zero.
  phaseA = WrapTurn(phaseA + kTwoPiFloat * rateA / frameRate);
  phaseF = WrapTurn(phaseF + kTwoPiFloat * rateF / frameRate);
  return ChunkResult::kOk;
}

// Works like the magnitude half of ApplyPeakModulation, with a phase of its own.
ChunkResult AnalysisFrame::ApplyResidualModulation(float depth, float rate, float frameRate, float& phase) {
  if (!Has(FC::ResidualMagnitudes)) return ChunkResult::kOk;
  const float gain = 1.0f + depth * kPercent * std::sin(phase);
  for (int32_t i = 0; i < residualCount; ++i) residualMagnitudes[static_cast<size_t>(i)] *= gain;
  phase = WrapTurn(phase + kTwoPiFloat * rate / frameRate);
  return ChunkResult::kOk;
}

// Picks for each codebook the vector nearest to the features and stores its number, then frees the
// content named by the masks.
ChunkResult AnalysisFrame::QuantizeFeatures(const CodebookChunk* codebooks, uint32_t maskLow, uint32_t maskHigh) {
  if (codebooks == nullptr) return ChunkResult::kOk;
  FreeContent(LowWord(FC::CodeIndices), HighWord(FC::CodeIndices), 0);
  codeCount = CodebookChunk::kCodebooks;
  // Every codebook starts at -1 and keeps it if the frame has no feature block or the codebook is
  // empty.
  codeIndices.assign(static_cast<size_t>(codeCount), -1);
  contentMask |= FC::CodeIndices;

  const FeatureBlock* block = Has(FC::FeatureBlock) ? featureBlock.get() : nullptr;
  for (int32_t q = 0; q < CodebookChunk::kCodebooks && block != nullptr; ++q) {
    const CodebookChunk::Codebook& book = codebooks->GetCodebook(q);
    const int32_t d = book.dimension;
    const int32_t k = book.vectorCount;
    if (d <= 0 || k <= 0) continue;
    // Dimensions beyond the feature block and dimensions of weight 0 count for nothing; a
    // codebook none of whose dimensions counts gives no index.
    double best = kFarthest;
    for (int32_t v = 0; v < k; ++v) {
      const double* vector = book.Vector(v);
      double distance = 0.0;
      bool counted = false;
      for (int32_t j = 0; j < d; ++j) {
        const int32_t feature = FeatureIndex(q, j);
        const double weight = book.header[static_cast<size_t>(j)];
        if (feature > FeatureBlock::kLastValue || weight == 0.0) continue;
        const double difference = block->Value(feature) - vector[j];
        // The header entry divides, so a larger one makes its dimension matter less: a difference
        // of 2 adds 1 with an entry of 4, but 8 with 0.5. Skipping zero entries above also avoids
        // dividing by zero.
        distance += difference * difference / weight;
        counted = true;
      }
      // The strict comparison lets the lowest-numbered vector win a tie.
      if (counted && distance < best) {
        best = distance;
        codeIndices[static_cast<size_t>(q)] = v;
      }
    }
  }

  // Comes last because the masks may name the feature block that the search has just been reading.
  FreeContent(maskLow, maskHigh, 0);
  return ChunkResult::kOk;
}
