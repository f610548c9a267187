// Codebook, HMM and scene chunks: their bodies as the layout tables give them, the
// one-dimensional sort, the sizes the tables imply, and bodies whose counts do not fit.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <vector>

#include "tests/voice/VoiceTestSupport.h"
#include "voice/model/CodebookChunk.h"
#include "voice/model/HmmChunk.h"
#include "voice/model/SceneItemArray.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

using voice_test::ChunkBytes;
using voice_test::File;
using voice_test::FileWith;

// Bytes of a chunk: the type code, the total size, then the body.
struct Bytes {
  // Holds the body alone. Chunk() puts the code and the size in front of a copy, so one body can
  // be wrapped and also nested in another.
  std::vector<uint8_t> data;
  // Appends the value as it lies in memory, so the type decides the width: Put<int32_t>(0) adds 4
  // bytes and Put(1.0) adds 8. Counts name their type to keep the layout explicit.
  template <typename T>
  Bytes& Put(T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    data.insert(data.end(), b, b + sizeof(T));
    return *this;
  }
  // Adds neither a length nor a closing zero. Where the layout has a length, the caller puts it
  // first, and it may be false on purpose.
  Bytes& Text(const char* s) {
    data.insert(data.end(), s, s + std::strlen(s));
    return *this;
  }
  // The parameter type admits only a literal of four characters and its closing zero, and the zero
  // is not copied. The size includes the 8 header bytes, so ten int32_t counts give 48.
  std::vector<uint8_t> Chunk(const char (&code)[5]) const {
    Bytes out;
    out.data.assign(code, code + 4);
    out.Put<uint32_t>(static_cast<uint32_t>(8 + data.size()));
    out.data.insert(out.data.end(), data.begin(), data.end());
    return out.data;
  }
};

// Besides returning the result, this checks that the stream stands at the end of the chunk. That
// holds for failed reads too: a refused body must not leave the position in its middle.
template <typename T>
ChunkResult ReadFrom(T& chunk, const std::vector<uint8_t>& bytes) {
  File file = FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  const ChunkResult result = chunk.Read(stream);
  EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(bytes.size()));
  return result;
}

// Five codebooks with two counts each, dimension and number of vectors. An unused one is written
// as two zeros.
TEST(CodebookChunk, AnEmptyCodebookChunkWritesTenZeroCounts) {
  CodebookChunk books;
  EXPECT_EQ(ChunkBytes(books), Bytes().Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0)
                                   .Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0)
                                   .Chunk("CODB"));
}

TEST(CodebookChunk, OneDimensionalCodebooksAreWrittenSortedAndStaySorted) {
  CodebookChunk books;
  // The arguments are the codebook's index, its dimension and its number of vectors. Indices 0 to
  // 4 exist, so 5 and -1 are refused with 1.
  ASSERT_EQ(books.SetupCodebook(2, 1, 3), 0);
  EXPECT_EQ(books.SetupCodebook(5, 1, 3), 1);
  EXPECT_EQ(books.SetupCodebook(-1, 1, 3), 1);
  auto& book = books.GetCodebook(2);
  book.header[0] = 0.5;
  *book.Vector(0) = 3.0;
  *book.Vector(1) = 1.0;
  *book.Vector(2) = 2.0;
  Bytes body;
  // Codebooks 0 and 1 are empty. Codebook 2 then has its dimension, one header double per
  // dimension, the vector count and the vectors in rising order, and codebooks 3 and 4 are empty
  // again.
  body.Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0);
  body.Put<int32_t>(1).Put(0.5).Put<int32_t>(3).Put(1.0).Put(2.0).Put(3.0);
  body.Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0).Put<int32_t>(0);
  EXPECT_EQ(ChunkBytes(books), body.Chunk("CODB"));
  // Writing sorts the codebook itself and not a copy, so vector 0 now holds the 1.0 that was set
  // as vector 1. An index noted before a write may mean another vector after it.
  EXPECT_EQ(*book.Vector(0), 1.0);
  EXPECT_EQ(*book.Vector(2), 3.0);

  CodebookChunk read;
  ASSERT_EQ(ReadFrom(read, body.Chunk("CODB")), ChunkResult::kOk);
  EXPECT_EQ(read.GetCodebook(2).dimension, 1);
  EXPECT_EQ(read.GetCodebook(2).vectorCount, 3);
  EXPECT_EQ(*read.GetCodebook(2).Vector(1), 2.0);
  EXPECT_EQ(read.GetCodebook(2).header[0], 0.5);
  // Free takes a bit mask, not an index: bit 2 selects codebook 2.
  books.Free(1u << 2);
  EXPECT_EQ(books.GetCodebook(2).dimension, 0);
  std::unique_ptr<ChunkObject> made(ChunkTypeRegistry::Library().Create(CodebookChunk::kTypeCode));
  EXPECT_NE(dynamic_cast<CodebookChunk*>(made.get()), nullptr);
}

TEST(CodebookChunk, CountsThatDoNotFitTheChunkEndTheRead) {
  // In turn: a negative dimension, a dimension far beyond the chunk, a million vectors with one
  // double behind them, and a negative vector count.
  const std::vector<std::vector<uint8_t>> bodies = {
      Bytes().Put<int32_t>(-1).Chunk("CODB"),
      Bytes().Put<int32_t>(0x7fffffff).Chunk("CODB"),
      Bytes().Put<int32_t>(2).Put(1.0).Put(1.0).Put<int32_t>(1000000).Put(0.0).Chunk("CODB"),
      Bytes().Put<int32_t>(1).Put(1.0).Put<int32_t>(-5).Chunk("CODB"),
  };
  for (const auto& bytes : bodies) {
    CodebookChunk books;
    EXPECT_NE(ReadFrom(books, bytes), ChunkResult::kOk);
    // Storage must stay within what the bytes could hold, even after a failure. The third body has
    // 40 bytes, so no codebook may keep more than 5 doubles.
    for (int32_t q = 0; q < 5; ++q)
      EXPECT_LE(books.GetCodebook(q).vectors.size(), bytes.size() / 8) << q;
  }
  // A dimension of 0 with many vectors holds nothing and costs nothing.
  CodebookChunk books;
  Bytes body;
  // With dimension 0 there are no header doubles, so the vector count follows at once. The loop
  // fills in the other four codebooks.
  body.Put<int32_t>(0).Put<int32_t>(0x7fffffff);
  for (int32_t q = 1; q < 5; ++q) body.Put<int32_t>(0).Put<int32_t>(0);
  EXPECT_EQ(ReadFrom(books, body.Chunk("CODB")), ChunkResult::kOk);
  EXPECT_TRUE(books.GetCodebook(0).vectors.empty());
}

TEST(HmmChunk, ATwoStateModelWritesTheSizesItsTablesImply) {
  const int32_t sizes[] = {3};
  HmmChunk model(2, 1, sizes);
  // A new model starts in state 0 with certainty.
  EXPECT_EQ(model.initialProbabilities, (std::vector<double>{1.0, 0.0}));
  model.Transition(0, 1) = 0.25;
  // The emissions of a stream are one flat table of states times stream size, here 2 * 3 = 6, so 5
  // is the last entry.
  model.emissions[0][5] = 0.75;
  const std::vector<uint8_t> bytes = ChunkBytes(model);
  // Header 8, state count 4, stream count 4, one stream size 4, transitions 2 * 2 * 8 = 32,
  // emissions 6 * 8 = 48 and initial probabilities 2 * 8 = 16.
  EXPECT_EQ(bytes.size(), 8u + 4 + 4 + 4 + 32 + 48 + 16);

  HmmChunk read(0, nullptr);
  ASSERT_EQ(ReadFrom(read, bytes), ChunkResult::kOk);
  EXPECT_EQ(read.stateCount, 2);
  EXPECT_EQ(read.streamSizes, (std::vector<int32_t>{3}));
  EXPECT_EQ(read.Transition(0, 1), 0.25);
  EXPECT_EQ(read.emissions[0][5], 0.75);
  EXPECT_EQ(read.initialProbabilities, (std::vector<double>{1.0, 0.0}));

  HmmChunk* clone = nullptr;
  ASSERT_EQ(model.CloneTo(clone), 0);
  std::unique_ptr<HmmChunk> owned(clone);
  EXPECT_EQ(clone->Transition(0, 1), 0.25);
  EXPECT_EQ(clone->emissions[0][5], 0.75);

  // The stream keeps its place in the list with size 0; only its table goes.
  model.FreeStream(0);
  EXPECT_EQ(model.streamSizes[0], 0);
  EXPECT_TRUE(model.emissions[0].empty());
}

TEST(HmmChunk, AModelWithoutStatesWritesOnlyItsSizes) {
  // With 0 states every table is empty whatever the stream sizes are, yet the sizes are still
  // written, including the 0 in the middle.
  const int32_t sizes[] = {4, 0, 2};
  HmmChunk model(0, 3, sizes);
  EXPECT_EQ(ChunkBytes(model), Bytes().Put<int32_t>(0).Put<int32_t>(3).Put<int32_t>(4).Put<int32_t>(0).Put<int32_t>(2)
                                   .Chunk("HMM "));
  CodebookChunk books;
  books.SetupCodebook(1, 2, 7);
  // A model shaped by codebooks gets one stream per codebook, sized by its vector count and not
  // its dimension: 7, not 2. Three states then give 3 * 7 = 21 emissions.
  HmmChunk shaped(3, &books);
  EXPECT_EQ(shaped.streamCount, 5);
  EXPECT_EQ(shaped.streamSizes, (std::vector<int32_t>{0, 7, 0, 0, 0}));
  EXPECT_EQ(shaped.emissions[1].size(), 21u);
}

TEST(HmmChunk, CountsThatDoNotFitTheChunkEndTheRead) {
  // Two of these would pass a check done in 32 bits: 0x40000000 stream sizes of 4 bytes and
  // 0x10000 * 0x10000 transitions both come to 2^32, which wraps to 0.
  const std::vector<std::vector<uint8_t>> bodies = {
      Bytes().Put<int32_t>(-1).Put<int32_t>(0).Chunk("HMM "),
      Bytes().Put<int32_t>(0).Put<int32_t>(-3).Chunk("HMM "),
      Bytes().Put<int32_t>(0).Put<int32_t>(0x40000000).Chunk("HMM "),
      Bytes().Put<int32_t>(0x10000).Put<int32_t>(0).Chunk("HMM "),
      Bytes().Put<int32_t>(1).Put<int32_t>(1).Put<int32_t>(0x7fffffff).Put(0.5).Put(1.0).Chunk("HMM "),
      Bytes().Put<int32_t>(1).Put<int32_t>(1).Put<int32_t>(-2).Put(0.5).Put(1.0).Chunk("HMM "),
  };
  for (const auto& bytes : bodies) {
    std::unique_ptr<ChunkObject> made(ChunkTypeRegistry::Library().Create(HmmChunk::kTypeCode));
    auto* model = dynamic_cast<HmmChunk*>(made.get());
    ASSERT_NE(model, nullptr);
    EXPECT_NE(ReadFrom(*model, bytes), ChunkResult::kOk);
    EXPECT_LE(model->transitions.size(), bytes.size() / 8);
  }
}

TEST(SceneItems, AnArrayReadsItsItemsWithNamesValuesAndIntegers) {
  SceneItemArray array;
  array.Append(new SceneItem("stage left", 1.5, -2.25, 7));
  array.Append(new SceneItem(nullptr, 3.0, 4.0, -1));
  const std::vector<uint8_t> bytes = ChunkBytes(array);

  Bytes body;
  // The items are whole chunks inside the array's body. Their sizes are 42 and 32 bytes, so the
  // array's is 8 + 4 + 42 + 32 = 86.
  body.Put<int32_t>(2);
  Bytes first;
  first.Put<int32_t>(10).Text("stage left").Put(1.5).Put(-2.25).Put<int32_t>(7);
  Bytes second;
  second.Put<int32_t>(0).Put(3.0).Put(4.0).Put<int32_t>(-1);
  for (const auto& item : {first.Chunk("SCNT"), second.Chunk("SCNT")}) body.data.insert(body.data.end(), item.begin(), item.end());
  EXPECT_EQ(bytes, body.Chunk("SCNA"));

  SceneItemArray read;
  // Reading appends to what the array already holds, so this item stays first and the count
  // becomes 3.
  read.Append(new SceneItem("kept", 0, 0, 0));
  ASSERT_EQ(ReadFrom(read, bytes), ChunkResult::kOk);
  ASSERT_EQ(read.GetCount(), 3);
  EXPECT_STREQ(read.GetItem(0)->GetItemName(), "kept");
  EXPECT_STREQ(read.GetItem(1)->GetItemName(), "stage left");
  EXPECT_EQ(read.GetItem(1)->secondValue, -2.25);
  EXPECT_EQ(read.GetItem(1)->integer, 7);
  // A null name is written as length 0 and comes back as null, not as an empty string.
  EXPECT_EQ(read.GetItem(2)->GetItemName(), nullptr);
  EXPECT_EQ(read.GetItem(2)->firstValue, 3.0);
}

TEST(SceneItems, CountsAndNamesThatDoNotFitTheChunkEndTheRead) {
  Bytes longName;
  // The name claims 1000 characters, but one character and 20 bytes of values follow.
  longName.Put<int32_t>(1000).Text("x").Put(1.0).Put(2.0).Put<int32_t>(3);
  const std::vector<uint8_t> item = longName.Chunk("SCNT");
  Bytes oneBad;
  oneBad.Put<int32_t>(1);
  oneBad.data.insert(oneBad.data.end(), item.begin(), item.end());
  const std::vector<std::vector<uint8_t>> bodies = {
      Bytes().Put<int32_t>(-1).Chunk("SCNA"),
      Bytes().Put<int32_t>(0x7fffffff).Chunk("SCNA"),
      oneBad.Chunk("SCNA"),
  };
  for (const auto& bytes : bodies) {
    SceneItemArray array;
    EXPECT_NE(ReadFrom(array, bytes), ChunkResult::kOk);
    // An item that fails to read must not stay in the array, even though the array's own count of
    // 1 was plausible.
    EXPECT_EQ(array.GetCount(), 0);
  }
  // The same item is refused outside an array too, so the length check does not depend on the
  // array's reader.
  SceneItem single;
  EXPECT_NE(ReadFrom(single, item), ChunkResult::kOk);
}

}  // namespace
