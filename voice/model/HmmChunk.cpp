/*
 * Stores, clones, writes and reads the tables of a discrete hidden Markov model as one chunk body.
 * The constructors and ReadBody go through Allocate, which frees the old tables, records the shape
 * and ends in Reset, so the counts, the stream sizes and the tables change together. WriteBody and
 * ReadBody share one order: both counts, the stream sizes, the transitions, the emission tables of
 * streams with symbols, then the initial probabilities. A model without states keeps its stream
 * sizes but has no tables.
 */
#include "voice/model/HmmChunk.h"

#include <algorithm>
#include <new>

#include "voice/model/CodebookChunk.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

const ChunkTypeRegistration kRegistration(HmmChunk::Create, HmmChunk::kTypeCode);

constexpr int64_t kValueBytes = 8;
constexpr int64_t kSizeBytes = 4;

// n values of `bytes` each fit in `budget`, which shrinks by them.
bool Take(int64_t n, int64_t bytes, int64_t& budget) {
  // Dividing the budget instead of multiplying n keeps a huge count from overflowing. With 100
  // bytes left and 8 per value, 100 / 8 = 12, so 12 values pass and leave 4, while 13 fail and
  // leave the budget as it was.
  if (n < 0 || n > budget / bytes) return false;
  budget -= n * bytes;
  return true;
}

}  // namespace

HmmChunk::HmmChunk(int32_t states, int32_t streams, const int32_t* sizes) : ChunkObject(kTypeCode) {
  Allocate(states, streams, sizes);
}

HmmChunk::HmmChunk(int32_t states, const CodebookChunk* codebooks) : ChunkObject(kTypeCode) {
  int32_t sizes[CodebookChunk::kCodebooks] = {};
  if (codebooks != nullptr)
    for (int32_t i = 0; i < CodebookChunk::kCodebooks; ++i) sizes[i] = codebooks->GetCodebook(i).vectorCount;
  Allocate(states, CodebookChunk::kCodebooks, sizes);
}

HmmChunk::~HmmChunk() { FreeAll(); }

ChunkObject* HmmChunk::Create() { return new (std::nothrow) HmmChunk(0, nullptr); }

void HmmChunk::Allocate(int32_t states, int32_t streams, const int32_t* sizes) {
  // sizes must not point into this object's own streamSizes, because that is released here, before
  // the copy is made.
  FreeAll();
  stateCount = states;
  streamCount = streams;
  if (streams > 0 && sizes != nullptr) streamSizes.assign(sizes, sizes + streams);
  if (streams > 0 && sizes == nullptr) streamSizes.assign(static_cast<size_t>(streams), 0);
  if (states < 1) return;
  const size_t n = static_cast<size_t>(states);
  transitions.assign(n * n, 0.0);
  emissions.resize(static_cast<size_t>(std::max(streams, 0)));
  for (size_t m = 0; m < emissions.size(); ++m)
    if (streamSizes[m] > 0) emissions[m].assign(n * static_cast<size_t>(streamSizes[m]), 0.0);
  initialProbabilities.assign(n, 0.0);
  Reset();
}

void HmmChunk::Reset() {
  if (stateCount < 1) return;
  std::fill(transitions.begin(), transitions.end(), 0.0);
  for (auto& table : emissions) std::fill(table.begin(), table.end(), 0.0);
  std::fill(initialProbabilities.begin(), initialProbabilities.end(), 0.0);
  initialProbabilities[0] = 1.0;
}

void HmmChunk::FreeStream(int32_t stream) {
  if (stream < 0 || stream >= streamCount || stateCount <= 0) return;
  if (streamSizes[static_cast<size_t>(stream)] <= 0) return;
  // Swapping with an empty vector gives the memory back, which clear() need not do. The size of 0
  // makes WriteBody skip the table, and the other streams keep their indices.
  std::vector<double>().swap(emissions[static_cast<size_t>(stream)]);
  streamSizes[static_cast<size_t>(stream)] = 0;
}

void HmmChunk::FreeAll() {
  std::vector<double>().swap(transitions);
  std::vector<std::vector<double>>().swap(emissions);
  std::vector<double>().swap(initialProbabilities);
  std::vector<int32_t>().swap(streamSizes);
  stateCount = 0;
  streamCount = 0;
}

int32_t HmmChunk::CloneTo(HmmChunk*& out) const {
  out = new HmmChunk(stateCount, streamCount, streamSizes.empty() ? nullptr : streamSizes.data());
  out->transitions = transitions;
  out->emissions = emissions;
  return 0;
}

ChunkResult HmmChunk::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  stream.WriteInt32(stateCount);
  stream.WriteInt32(streamCount);
  if (streamCount > 0) stream.WriteArray32(streamSizes.data(), static_cast<size_t>(streamCount));
  if (stateCount < 1) return ChunkResult::kOk;
  stream.WriteDoubles(transitions.data(), transitions.size());
  for (int32_t m = 0; m < streamCount; ++m)
    if (streamSizes[static_cast<size_t>(m)] > 0)
      stream.WriteDoubles(emissions[static_cast<size_t>(m)].data(), emissions[static_cast<size_t>(m)].size());
  stream.WriteDoubles(initialProbabilities.data(), initialProbabilities.size());
  return ChunkResult::kOk;
}

ChunkResult HmmChunk::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  // Emptied first, so a body rejected below leaves a model with no states and no streams.
  FreeAll();
  int32_t states = 0;
  int32_t streams = 0;
  stream.ReadInt32(states);
  stream.ReadInt32(streams);
  // The whole body the counts describe must lie inside the chunk before anything is sized.
  int64_t budget = stream.Remaining();
  if (states < 0 || !Take(streams, kSizeBytes, budget)) return ChunkResult::kMalformedBody;
  std::vector<int32_t> sizes(static_cast<size_t>(streams));
  if (streams > 0) stream.ReadArray32(sizes.data(), sizes.size());
  if (states >= 1) {
    // Initial probabilities and transitions are charged before the emissions. For 3 states and
    // streams of 4 and 0 symbols the values need 3 * 8 + 9 * 8 + 12 * 8 = 192 bytes after the two
    // sizes. The 64-bit cast keeps the square of a large state count from overflowing.
    if (!Take(states, kValueBytes, budget) || !Take(static_cast<int64_t>(states) * states, kValueBytes, budget))
      return ChunkResult::kMalformedBody;
    for (int32_t k : sizes)
      if (k < 0 || (k > 0 && (k > budget / kValueBytes || !Take(static_cast<int64_t>(states) * k, kValueBytes, budget))))
        return ChunkResult::kMalformedBody;
  } else {
    // Without states no tables follow, yet the sizes are kept, so negative ones are still refused.
    for (int32_t k : sizes)
      if (k < 0) return ChunkResult::kMalformedBody;
  }
  Allocate(states, streams, sizes.data());
  if (states < 1) return ChunkResult::kOk;
  stream.ReadDoubles(transitions.data(), transitions.size());
  for (int32_t m = 0; m < streamCount; ++m)
    if (streamSizes[static_cast<size_t>(m)] > 0)
      stream.ReadDoubles(emissions[static_cast<size_t>(m)].data(), emissions[static_cast<size_t>(m)].size());
  stream.ReadDoubles(initialProbabilities.data(), initialProbabilities.size());
  return ChunkResult::kOk;
}
