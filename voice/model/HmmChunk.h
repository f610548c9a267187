// A hidden Markov model with discrete observations in several streams ("HMM "): N states, M
// streams of K[m] symbols each, an N x N transition table, per stream an N x K[m] emission
// table, and N initial probabilities. A model can be shaped after a codebook: one stream per
// codebook, as many symbols as that codebook has vectors.
//
// Allocates in Allocate and the body reader; the reader never allocates more than the chunk
// holds. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/base/ChunkObject.h"

class CodebookChunk;

class HmmChunk : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("HMM ");

  HmmChunk(int32_t stateCount, int32_t streamCount, const int32_t* streamSizes);
  // One stream per codebook of the set, sized by its vector counts (all 0 without one).
  HmmChunk(int32_t stateCount, const CodebookChunk* codebooks);
  ~HmmChunk() override;
  // The factory registered for "HMM ": a model with no states; null when memory runs out.
  static ChunkObject* Create();

  // Frees everything, then sizes the tables for N states and M streams and resets them.
  void Allocate(int32_t stateCount, int32_t streamCount, const int32_t* streamSizes);
  // Every transition and emission value 0, the initial probabilities 1 for state 0, else 0.
  void Reset();
  void FreeStream(int32_t stream);
  void FreeAll();
  // A new model of the same shape with this one's transition and emission tables (its
  // initial probabilities as Reset leaves them), owned by the caller. Returns 0.
  int32_t CloneTo(HmmChunk*& out) const;

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  int32_t stateCount = 0;
  int32_t streamCount = 0;
  std::vector<int32_t> streamSizes;
  std::vector<double> transitions;                 // row i: from state i to each state
  std::vector<std::vector<double>> emissions;      // per stream: row i holds K[m] values
  std::vector<double> initialProbabilities;

  double& Transition(int32_t from, int32_t to) {
    return transitions[static_cast<size_t>(from) * static_cast<size_t>(stateCount) + static_cast<size_t>(to)];
  }
};
