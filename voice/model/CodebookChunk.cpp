/*
 * Stores five codebooks as consecutive records, each made of a dimension, the header values, a
 * vector count and the vector values. SetupCodebook and ReadBody both clear old contents through
 * Free before they size the arrays from the two counts, so counts and arrays stay in step.
 * WriteBody and ReadBody must keep the same field order, because the records carry no tags.
 */
#include "voice/model/CodebookChunk.h"

#include <new>
#include <utility>

#include "voice/base/ChunkTypeRegistry.h"

namespace {

// Nothing uses this name: constructing the object during static initialisation does the
// registering, so it has to stay.
const ChunkTypeRegistration kRegistration(CodebookChunk::Create, CodebookChunk::kTypeCode);

// Binary 11111, one bit for each of the kCodebooks books; the two must change together.
constexpr uint8_t kAllCodebooks = 31;
constexpr int64_t kValueBytes = 8;

}  // namespace

CodebookChunk::CodebookChunk() : ChunkObject(kTypeCode) {}

CodebookChunk::~CodebookChunk() { Free(kAllCodebooks); }

ChunkObject* CodebookChunk::Create() { return new (std::nothrow) CodebookChunk(); }

int32_t CodebookChunk::SetupCodebook(int8_t index, int32_t dimension, int32_t vectorCount) {
  if (index < 0 || index >= kCodebooks) return 1;
  Free(static_cast<uint8_t>(1u << index));
  Codebook& book = codebooks_[static_cast<size_t>(index)];
  // A negative size counts as 0, which keeps the array sizes below valid.
  book.dimension = dimension > 0 ? dimension : 0;
  book.vectorCount = vectorCount > 0 ? vectorCount : 0;
  book.header.assign(static_cast<size_t>(book.dimension), 0.0);
  book.vectors.assign(static_cast<size_t>(book.dimension) * static_cast<size_t>(book.vectorCount), 0.0);
  return 0;
}

int32_t CodebookChunk::Free(uint8_t mask) {
  for (int32_t i = 0; i < kCodebooks; ++i)
    if (mask & (1u << i)) codebooks_[static_cast<size_t>(i)] = Codebook{};
  return 0;
}

// Writing can change the chunk: the sort works in place, so an index into a one-dimensional
// codebook may name another value afterwards.
ChunkResult CodebookChunk::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  for (Codebook& book : codebooks_) {
    const int32_t d = book.dimension;
    const int32_t k = book.vectorCount;
    // One-dimensional codebooks are kept in ascending order (a full bubble sort).
    if (d == 1 && k > 0)
      for (int32_t pass = 0; pass < k; ++pass)
        for (int32_t i = 0; i + 1 < k; ++i)
          if (book.vectors[static_cast<size_t>(i)] > book.vectors[static_cast<size_t>(i) + 1])
            std::swap(book.vectors[static_cast<size_t>(i)], book.vectors[static_cast<size_t>(i) + 1]);
    stream.WriteInt32(d);
    if (d > 0) stream.WriteDoubles(book.header.data(), static_cast<size_t>(d));
    stream.WriteInt32(k);
    if (k > 0 && d > 0) stream.WriteDoubles(book.vectors.data(), static_cast<size_t>(k) * static_cast<size_t>(d));
  }
  return ChunkResult::kOk;
}

ChunkResult CodebookChunk::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  Free(kAllCodebooks);
  for (Codebook& book : codebooks_) {
    int32_t d = 0;
    int32_t k = 0;
    stream.ReadInt32(d);
    // Every count must fit in what the chunk still holds; a damaged one ends the read.
    if (d < 0 || d > stream.Remaining() / kValueBytes) return ChunkResult::kMalformedBody;
    book.dimension = d;
    book.header.assign(static_cast<size_t>(d), 0.0);
    if (d > 0) stream.ReadDoubles(book.header.data(), static_cast<size_t>(d));
    stream.ReadInt32(k);
    // Dividing what remains avoids a product that could overflow. With d = 3 a vector takes 24
    // bytes, so 100 remaining bytes allow 4 vectors and a count of 5 is refused.
    if (k < 0 || (d > 0 && k > stream.Remaining() / (kValueBytes * d))) {
      // Empties the half-read book; the books before it keep what was read.
      book.dimension = 0;
      book.header.clear();
      return ChunkResult::kMalformedBody;
    }
    book.vectorCount = k;
    book.vectors.assign(static_cast<size_t>(k) * static_cast<size_t>(d), 0.0);
    if (d > 0 && k > 0) stream.ReadDoubles(book.vectors.data(), book.vectors.size());
  }
  return ChunkResult::kOk;
}
