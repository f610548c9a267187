// Five vector codebooks, one per observation stream of the phoneme models ("CODB"). Each
// holds its dimension d, a header vector of d per-dimension divisors and k code vectors of d
// values. The frame quantisation measures a feature vector against them.
//
// Allocates in SetupCodebook and the body reader; the reader never allocates more than the
// chunk holds. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "voice/base/ChunkObject.h"

class CodebookChunk : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("CODB");
  static constexpr int32_t kCodebooks = 5;

  struct Codebook {
    int32_t dimension = 0;
    std::vector<double> header;  // dimension values
    int32_t vectorCount = 0;
    std::vector<double> vectors;  // vectorCount rows of dimension values
    const double* Vector(int32_t i) const { return vectors.data() + static_cast<size_t>(i) * dimension; }
    double* Vector(int32_t i) { return vectors.data() + static_cast<size_t>(i) * dimension; }
  };

  CodebookChunk();
  ~CodebookChunk() override;
  // The factory registered for "CODB"; null when memory runs out.
  static ChunkObject* Create();

  // Frees codebook `index`, then gives it d zero divisors and k vectors of d values. 1 for an
  // index outside 0..4 (nothing changes), else 0.
  int32_t SetupCodebook(int8_t index, int32_t dimension, int32_t vectorCount);
  // Frees and empties every codebook whose bit (bit i for codebook i) is set. Returns 0.
  int32_t Free(uint8_t mask);

  const Codebook& GetCodebook(int32_t index) const { return codebooks_[static_cast<size_t>(index)]; }
  Codebook& GetCodebook(int32_t index) { return codebooks_[static_cast<size_t>(index)]; }

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

 private:
  Codebook codebooks_[kCodebooks];
};
