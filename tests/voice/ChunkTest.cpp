/*
 * Tests a file format of nested chunks, where a chunk is a four-character type, a 32-bit total
 * size and a body, along with the type registry, name escaping and path building around it. Small
 * chunk classes with known bodies go through ChunkObject's Write and Read over a ChunkStream on a
 * temporary file, and the resulting bytes are compared with bytes laid out by hand. Damaged input
 * is fed to the same readers to see where they stop. Several plain offsets depend on the data file
 * several.chunks, whose three chunks start at 0, 52 and 65 and end at 117.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "tests/voice/VoiceTestSupport.h"
#include "voice/base/ChunkNames.h"
#include "voice/base/ChunkObject.h"
#include "voice/base/ChunkStream.h"
#include "voice/base/ChunkTypeRegistry.h"
#include "voice/base/Envelope.h"
#include "voice/base/UnknownChunk.h"

namespace {

using voice_test::FileBytes;
using voice_test::FileWith;

// A chunk whose body is `bodySize` bytes of 0xAB, and whose reader takes only `readSize`.
class BlobChunk : public ChunkObject {
 public:
  // bodySize leaves out the 8-byte header, so BlobChunk(20) takes 28 bytes in a file. The two
  // sizes are independent, which lets a test read less than was written.
  explicit BlobChunk(size_t bodySize = 0, size_t readSize = 0)
      : ChunkObject(MakeChunkType("BLOB")), bodySize_(bodySize), readSize_(readSize) {}
  ChunkResult WriteBody(ChunkStream& stream) override {
    std::vector<uint8_t> body(bodySize_, 0xAB);
    stream.WriteBytes(body.data(), body.size());
    return ChunkResult::kOk;
  }
  // Drops the data and ignores how much arrived, so a failure seen by a test comes from the Read
  // around this call, not from here.
  ChunkResult ReadBody(ChunkStream& stream) override {
    std::vector<uint8_t> body(readSize_);
    stream.ReadBytes(body.data(), body.size());
    return ChunkResult::kOk;
  }

 private:
  size_t bodySize_;
  size_t readSize_;
};

// Copies instead of casting, since the offset may be unaligned. The caller makes sure that four
// bytes exist at that offset.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

TEST(ChunkStream, CountsEveryByteItMovesFromItsStartOffset) {
  auto file = FileWith(std::vector<uint8_t>(64, 1));
  ChunkStream stream(file.get(), 20);
  EXPECT_EQ(stream.GetPosition(), 20);
  int32_t a;
  uint32_t b;
  float c;
  stream.ReadInt32(a);
  stream.ReadUInt32(b);
  stream.ReadFloat(c);
  // The start offset 20 plus three values of 4 bytes.
  EXPECT_EQ(stream.GetPosition(), 32);
  int64_t wide;
  EXPECT_EQ(stream.ReadInt64(wide), 8);
  EXPECT_EQ(stream.GetPosition(), 40);
}

TEST(ChunkStream, FourCharacterCodesMoveInReadingOrder) {
  // The bytes spell F, R, M, 2, so a code read as one integer equals MakeChunkType of its letters
  // as they stand in the file.
  auto file = FileWith({0x46, 0x52, 0x4D, 0x32});
  ChunkStream in(file.get(), 0);
  uint32_t code = 0;
  in.ReadUInt32(code);
  EXPECT_EQ(code, MakeChunkType("FRM2"));
  auto out = voice_test::File(std::tmpfile());
  ChunkStream writer(out.get(), 0);
  writer.WriteUInt32(MakeChunkType("SMS2"));
  EXPECT_EQ(FileBytes(out.get()), (std::vector<uint8_t>{0x53, 0x4D, 0x53, 0x32}));
}

TEST(ChunkStream, StringsCarryTheirLengthAndAnEmptyOneComesBackNull) {
  auto file = voice_test::File(std::tmpfile());
  ChunkStream writer(file.get(), 0);
  // Four length bytes and three characters, with no terminator stored. Null and empty text both
  // become a bare length of 0.
  EXPECT_EQ(writer.WriteString("abc"), 7);
  EXPECT_EQ(writer.WriteString(""), 4);
  EXPECT_EQ(writer.WriteString(nullptr), 4);
  auto bytes = FileBytes(file.get());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0}));
  std::rewind(file.get());
  ChunkStream reader(file.get(), 0);
  std::unique_ptr<char[]> text;
  EXPECT_EQ(reader.ReadString(text), 7);
  EXPECT_STREQ(text.get(), "abc");
  // text still holds "abc" here, so the null afterwards shows that an empty string replaces the
  // old result.
  reader.ReadString(text);
  EXPECT_EQ(text, nullptr);
}

TEST(ChunkStream, AStringLongerThanWhatIsLeftIsRefused) {
  // The length is 0x7FFFFFFF, or 2147483647, with two characters behind it. The reader has to
  // answer kMalformed and hand out no buffer.
  auto file = FileWith({0xFF, 0xFF, 0xFF, 0x7F, 'x', 'y'});
  ChunkStream reader(file.get(), 0);
  std::unique_ptr<char[]> text;
  EXPECT_EQ(reader.ReadString(text), ChunkStream::kMalformed);
  EXPECT_EQ(text, nullptr);
}

TEST(ChunkStream, WithoutAFileNothingMovesAndWritersFinish) {
  ChunkStream stream;
  // A value other than 0 shows that the read leaves its argument untouched.
  int32_t v = 5;
  EXPECT_EQ(stream.ReadInt32(v), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(stream.WriteString("abc"), 0);
  EXPECT_EQ(stream.GetPosition(), 0);
  Envelope e(0);
  // Whole-chunk calls report success without a file, although the single reads and writes above
  // report 0 bytes moved.
  EXPECT_EQ(e.Write(stream), ChunkResult::kOk);
  EXPECT_EQ(e.Read(stream), ChunkResult::kOk);
  EXPECT_EQ(stream.SkipChunk(), ChunkResult::kOk);
}

TEST(ChunkObject, EmptyBodyIsEightBytesWithoutTheName) {
  BlobChunk chunk;
  chunk.SetName("not stored");
  auto bytes = voice_test::ChunkBytes(chunk);
  // The size counts its own header, hence 8 for an empty body. The name is stored in sequential
  // mode, tested further down, but not here.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'B', 'L', 'O', 'B', 8, 0, 0, 0}));
}

TEST(ChunkObject, SizeIsBackPatchedAtTheChunksOwnOffset) {
  auto file = FileWith(std::vector<uint8_t>(1000, 0));
  // The filler puts the chunk at 1000: type at 1000, size at 1004, body from 1008 to the end at
  // 1028. A size patched relative to the file's start would land in the zeros instead.
  ChunkStream stream(file.get(), 1000);
  BlobChunk chunk(20);
  chunk.Write(stream);
  EXPECT_EQ(stream.GetPosition(), 1028);
  auto bytes = FileBytes(file.get());
  ASSERT_EQ(bytes.size(), 1028u);
  EXPECT_EQ(U32At(bytes, 1000), MakeChunkType("BLOB"));
  EXPECT_EQ(U32At(bytes, 1004), 28u);
  EXPECT_EQ(chunk.GetChunkPosition(), 1000);
}

// Chunk sizes and positions are 32-bit: a chunk file ends at 4 GiB - 1. The file is sparse,
// so only the chunk's own bytes are stored.
TEST(ChunkObject, AChunkReachingPastTheLargestFileIsRefusedNotWrapped) {
  constexpr int64_t kLast = ChunkStream::kLargestFile;
  struct Case {
    int64_t start;
    bool fits;
  };
  // The chunk is 28 bytes long. From kLast - 28 it ends exactly on the limit, and from kLast - 27
  // one byte past it. From kLast - 16 the header and 8 body bytes would still fit, so the limit
  // falls inside the body.
  for (const Case& c : {Case{kLast - 28, true}, Case{kLast - 27, false}, Case{kLast - 16, false}}) {
    SCOPED_TRACE(c.start);
    auto file = voice_test::File(std::tmpfile());
    ChunkStream stream(file.get(), c.start);
    BlobChunk chunk(20);
    chunk.Write(stream);
    EXPECT_EQ(stream.TooLarge(), !c.fits);
    ASSERT_EQ(std::fseek(file.get(), 0, SEEK_END), 0);
    // Offsets near 4 GiB need a 64-bit long.
    const long length = std::ftell(file.get());
    // Checked for refused chunks too: a refusal must not leave the file longer than the limit.
    EXPECT_LE(length, kLast);
    if (!c.fits) continue;
    EXPECT_EQ(length, kLast);
    EXPECT_EQ(stream.GetPosition(), kLast);
    ChunkStream reader(file.get(), c.start);
    BlobChunk back(0, 20);
    EXPECT_EQ(back.Read(reader), ChunkResult::kOk);
    EXPECT_EQ(back.GetSize(), 28u);
    EXPECT_EQ(reader.GetPosition(), kLast);
  }
}

TEST(ChunkObject, ReadingEndsAtTheChunkEndWhateverTheBodyReaderTook) {
  BlobChunk written(20);
  auto bytes = voice_test::ChunkBytes(written);
  // One byte after the chunk makes the chunk's end, 28, differ from the file's end, 29.
  bytes.push_back(0x11);
  auto file = FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  // Takes 3 of the 20 body bytes, so Read itself has to move the stream over the other 17.
  BlobChunk reader(0, 3);
  EXPECT_EQ(reader.Read(stream), ChunkResult::kOk);
  EXPECT_EQ(stream.GetPosition(), 28);
  EXPECT_EQ(reader.GetSize(), 28u);
}

TEST(ChunkObject, SequentialModeCarriesSerialAndName) {
  auto file = voice_test::File(std::tmpfile());
  ChunkStream writer(file.get(), 0);
  writer.sequential = true;
  BlobChunk chunk(2);
  // In sequential mode this word is stored ahead of the type and comes back as the position,
  // rather than being the offset of the chunk.
  chunk.SetChunkPosition(77);
  chunk.SetName("ab");
  chunk.Write(writer);
  auto bytes = FileBytes(file.get());
  // The order is position word, type, a size left at 0, the body, then name length and name.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{77, 0, 0, 0, 'B', 'L', 'O', 'B', 0, 0, 0, 0, 0xAB, 0xAB, 2, 0, 0, 0, 'a', 'b'}));
  std::rewind(file.get());
  ChunkStream reader(file.get(), 0);
  reader.sequential = true;
  // The body reader must take exactly the two bytes written, because the size of 0 does not tell
  // where the body ends and the name follows directly.
  BlobChunk back(0, 2);
  EXPECT_EQ(back.Read(reader), ChunkResult::kOk);
  EXPECT_STREQ(back.GetName(), "ab");
  EXPECT_EQ(back.GetChunkPosition(), 77);
}

TEST(ChunkObject, SequentialNameLongerThanTheFileFails) {
  // The name length is 0x40, or 64, and one character follows. The body is empty, so the length is
  // the next thing read after the header.
  auto file = FileWith({1, 0, 0, 0, 'B', 'L', 'O', 'B', 0, 0, 0, 0, 0x40, 0, 0, 0, 'a'});
  ChunkStream reader(file.get(), 0);
  reader.sequential = true;
  BlobChunk back;
  EXPECT_EQ(back.Read(reader), ChunkResult::kReadFailed);
}

// Reads chunks in a loop, as a container's body reader does, until the data ends or a
// chunk fails; the number read.
int ReadAll(const std::vector<uint8_t>& bytes, int limit = 100) {
  auto file = FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  int count = 0;
  // A reader stuck on a size that does not advance would go round forever; the limit ends it with
  // a count of 100, which matches none of the expected counts.
  while (stream.GetPosition() < static_cast<int64_t>(bytes.size()) && count < limit) {
    // The caller owns the object returned. The stream still stands at the header afterwards, so
    // either Read or SkipChunk can take the chunk from its start; null means the type is not
    // registered.
    std::unique_ptr<ChunkObject> chunk(ChunkTypeRegistry::Library().CreateForNextChunk(stream));
    if (!chunk) {
      if (stream.SkipChunk() != ChunkResult::kOk) break;
    } else if (chunk->Read(stream) != ChunkResult::kOk) {
      break;
    }
    ++count;
  }
  return count;
}

TEST(ChunkObject, DamagedSizesStopTheReaderInsteadOfLoopingOrOverrunning) {
  auto good = voice_test::ReadBinary(voice_test::DataPath("several.chunks"));
  EXPECT_EQ(ReadAll(good), 3);
  struct Case {
    const char* what;
    size_t offset;  // of a size field
    uint32_t value;
    int readable;
  };
  // Size fields lie 4 bytes into their chunks, so 4, 56 and 69 belong to the chunks at 0, 52 and
  // 65. A last size of 53 ends at 118, one byte past the file. The wrapping size would give 52 +
  // 0xFFFFFFF8 = 44 in 32 bits, back inside the first chunk, and a reader trusting that sum could
  // loop. The last column is the number of chunks before the damaged one.
  const Case cases[] = {
      {"first size zero", 4, 0, 0},
      {"unknown chunk size below the header", 56, 3, 1},
      {"unknown chunk past the file", 56, 1000, 1},
      {"last size past the file", 69, 53, 2},
      {"size wrapping the 32-bit range", 56, 0xFFFFFFF8u, 1},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    std::memcpy(bytes.data() + c.offset, &c.value, 4);
    EXPECT_EQ(ReadAll(bytes), c.readable) << c.what;
  }
}

TEST(ChunkObject, ANestedChunkCannotReachPastItsParent) {
  // A parent whose body holds one child that claims more than the parent holds.
  class Parent : public ChunkObject {
   public:
    Parent() : ChunkObject(MakeChunkType("PRNT")) {}
    // Passing on the child's result is what makes a bad child fail the parent's Read as well.
    ChunkResult ReadBody(ChunkStream& stream) override { return child.Read(stream); }
    BlobChunk child;
  };
  // The parent's 20 bytes are its header of 8 and a child of 12, itself a header of 8 and 4 body
  // bytes.
  std::vector<uint8_t> bytes = {'P', 'R', 'N', 'T', 20, 0, 0, 0, 'B', 'L', 'O', 'B', 12, 0, 0, 0, 1, 2, 3, 4};
  bytes.insert(bytes.end(), 8, 0);  // room after the parent that the child must not claim
  Parent ok;
  auto file = FileWith(bytes);
  ChunkStream stream(file.get(), 0);
  EXPECT_EQ(ok.Read(stream), ChunkResult::kOk);
  EXPECT_EQ(stream.GetPosition(), 20);
  // Low byte of the child's size. The child now ends at 8 + 16 = 24, past the parent's end at 20
  // but inside the 28-byte file, so a check against the file's length alone would let it through.
  bytes[12] = 16;
  Parent bad;
  auto file2 = FileWith(bytes);
  ChunkStream stream2(file2.get(), 0);
  EXPECT_EQ(bad.Read(stream2), ChunkResult::kReadFailed);
  // Even after the failure the stream stands at the parent's own end.
  EXPECT_EQ(stream2.GetPosition(), 20);
}

TEST(ChunkStream, SkipAndCopyMoveWholeChunks) {
  auto good = voice_test::ReadBinary(voice_test::DataPath("several.chunks"));
  auto file = FileWith(good);
  ChunkStream source(file.get(), 0);
  EXPECT_EQ(source.SkipChunk(), ChunkResult::kOk);
  EXPECT_EQ(source.GetPosition(), 52);
  auto out = voice_test::File(std::tmpfile());
  ChunkStream target(out.get(), 0);
  EXPECT_EQ(target.CopyChunk(source), ChunkResult::kOk);
  // The copy is the 13 bytes of the second chunk, header included, and it moves the source on to
  // 65.
  EXPECT_EQ(FileBytes(out.get()), std::vector<uint8_t>(good.begin() + 52, good.begin() + 65));
  EXPECT_EQ(source.GetPosition(), 65);

  auto damaged = good;
  // Replaces the low byte of the size field, so the chunk claims to end at 252 or later in a file
  // of 117 bytes.
  damaged[56] = 200;  // the unknown chunk now runs past the file
  auto file2 = FileWith(damaged);
  ChunkStream source2(file2.get(), 52);
  auto out2 = voice_test::File(std::tmpfile());
  ChunkStream target2(out2.get(), 0);
  EXPECT_EQ(target2.CopyChunk(source2), ChunkResult::kReadFailed);
  // The source's size has to be checked before output starts; half a chunk must not reach the
  // target.
  EXPECT_TRUE(FileBytes(out2.get()).empty());
}

// A chunk holding blobs of the given body sizes, so that its size is patched after theirs.
class NestChunk : public ChunkObject {
 public:
  explicit NestChunk(std::vector<size_t> children) : ChunkObject(MakeChunkType("NEST")), children_(std::move(children)) {}
  ChunkResult WriteBody(ChunkStream& stream) override {
    // Each blob goes through its own Write on the same stream, so headers nest and the inner sizes
    // are settled while the outer one is still open.
    for (size_t size : children_) BlobChunk(size).Write(stream);
    return ChunkResult::kOk;
  }

 private:
  std::vector<size_t> children_;
};

// Low byte first on any host: 18 becomes 0x12, 0, 0, 0.
void PutU32(std::vector<uint8_t>& bytes, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The array type accepts four letters and their terminator; the terminator is left out.
void PutCode(std::vector<uint8_t>& bytes, const char (&code)[5]) { bytes.insert(bytes.end(), code, code + 4); }

// What a NestChunk of these blobs is in a file, from the chunk layout: a header of type
// and total size, then the body.
std::vector<uint8_t> NestBytes(const std::vector<size_t>& children) {
  // The body is built first because the outer size depends on it. For {20} the blob takes 28 bytes
  // and the nest 36. ChunkStream has no part in this, so a writer's mistake cannot hide in the
  // expected bytes.
  std::vector<uint8_t> body;
  for (size_t size : children) {
    PutCode(body, "BLOB");
    PutU32(body, static_cast<uint32_t>(8 + size));
    body.insert(body.end(), size, 0xAB);
  }
  std::vector<uint8_t> bytes;
  PutCode(bytes, "NEST");
  PutU32(bytes, static_cast<uint32_t>(8 + body.size()));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Chunks collect in the stream's own buffer and their sizes are patched there when they can
// be: a chunk bigger than the buffer, or one whose header the buffer has long passed, still
// has its size at its own offset, whatever offset the stream started from.
TEST(ChunkStream, EverySizeLandsAtItsChunksOffsetHoweverFarTheBufferHasMoved) {
  // Several sizes sit close to 262144 bytes. With 262128 the two headers bring the first blob's
  // end to exactly 262144 from the nest's start; with 262136 the blob and its own header make
  // 262144; then the body alone has that length. The last case has many small chunks, 3000 * 158 +
  // 8 = 474008 bytes, so the outer header is left far behind.
  const std::vector<std::vector<size_t>> cases = {
      {20},
      {300000},
      {100000, 100000, 100000},
      {262128, 7},
      {262136, 1},
      {262144},
      {3, 262152, 5},
      std::vector<size_t>(3000, 150),
  };
  // Starting at 1001 makes offsets in the file differ from offsets counted from the stream's first
  // byte, so mixing them up shows.
  for (const int64_t start : {0, 1001}) {
    for (const auto& children : cases) {
      SCOPED_TRACE(std::to_string(start) + " " + std::to_string(children.size()) + " " + std::to_string(children[0]));
      auto file = FileWith(std::vector<uint8_t>(static_cast<size_t>(start), 0x11));
      ChunkStream stream(file.get(), start);
      NestChunk(children).Write(stream);
      std::vector<uint8_t> expected(static_cast<size_t>(start), 0x11);
      const auto nest = NestBytes(children);
      expected.insert(expected.end(), nest.begin(), nest.end());
      EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(expected.size()));
      EXPECT_EQ(FileBytes(file.get()), expected);
    }
  }
}

// Once a chunk is written, the file holds it and stands at its end: bytes written straight to
// the file follow it, and a chunk written after another reader moved the file follows too.
TEST(ChunkStream, AfterAChunkTheFileHoldsItAndStandsAtItsEnd) {
  auto file = voice_test::File(std::tmpfile());
  ChunkStream writer(file.get(), 0);
  NestChunk({300, 300000}).Write(writer);
  // Goes past the stream, straight to the file. It lands behind the chunk because Write has
  // already put its bytes out and left the file at the chunk's end.
  ASSERT_EQ(std::fwrite("TAIL", 1, 4, file.get()), 4u);
  // The stream did not see those 4 bytes. Without this step the next chunk would be written over
  // them.
  writer.SetPosition(writer.GetPosition() + 4);
  {
    // Shares the file handle with writer and moves its position, so writer has to return to its
    // own offset before the next chunk.
    ChunkStream reader(file.get(), 0);
    UnknownChunk header;
    EXPECT_EQ(header.Read(reader), ChunkResult::kOk);
    EXPECT_EQ(header.GetTypeCode(), MakeChunkType("NEST"));
  }
  BlobChunk(10).Write(writer);
  auto expected = NestBytes({300, 300000});
  expected.insert(expected.end(), {'T', 'A', 'I', 'L'});
  PutCode(expected, "BLOB");
  PutU32(expected, 18);
  expected.insert(expected.end(), 10, 0xAB);
  EXPECT_EQ(FileBytes(file.get()), expected);
}

// Inside a chunk being written, a read through the stream, or the file handed out, sees every
// byte written before it; the chunk may leave a gap past its end and fill it afterwards, as
// a document does with its index.
class GapChunk : public ChunkObject {
 public:
  GapChunk() : ChunkObject(MakeChunkType("GAPS")) {}
  ChunkResult WriteBody(ChunkStream& stream) override {
    const int64_t gap = stream.GetPosition();
    // Leaves 4 bytes unwritten. In the test the gap is at 8, the body runs from 12 to 1012, and
    // end is 1012.
    stream.SetPosition(gap + 4);
    const std::vector<uint8_t> body(1000, 0x5A);
    stream.WriteBytes(body.data(), body.size());
    const int64_t end = stream.GetPosition();
    // Six bytes into the body, where 994 bytes remain. Reading 990 of them stops 4 short of the
    // end, so the position has to be set back to end before more is written.
    stream.SetPosition(gap + 10);
    std::vector<uint8_t> again(990);
    seenByStream = stream.ReadBytes(again.data(), again.size()) == 990 && again == std::vector<uint8_t>(990, 0x5A);
    stream.SetPosition(end);
    const std::vector<uint8_t> more(8, 0x77);
    stream.WriteBytes(more.data(), more.size());
    std::vector<uint8_t> seen(1008);
    // A second stream on the same file cannot see bytes held in the first one's buffer, so they
    // must have reached the file by the time GetFile hands it out.
    ChunkStream other(stream.GetFile(), gap + 4);
    auto written = body;
    written.insert(written.end(), more.begin(), more.end());
    seenByOther = other.ReadBytes(seen.data(), seen.size()) == 1008 && seen == written;
    stream.SetPosition(gap);
    stream.WriteUInt32(0x01020304);
    // Leaves the stream behind the last body byte, not behind the filled gap. The size expected in
    // the file, 8 + 4 + 1008 = 1020, covers the whole body.
    stream.SetPosition(end + 8);
    return ChunkResult::kOk;
  }
  // Set inside WriteBody, so they mean something once Write has run.
  bool seenByOther = false;
  bool seenByStream = false;
};

TEST(ChunkStream, InsideAChunkReadsSeeEveryByteWrittenAndAGapCanBeFilledLater) {
  auto file = voice_test::File(std::tmpfile());
  ChunkStream stream(file.get(), 0);
  GapChunk chunk;
  chunk.Write(stream);
  EXPECT_TRUE(chunk.seenByOther);
  EXPECT_TRUE(chunk.seenByStream);
  std::vector<uint8_t> expected;
  PutCode(expected, "GAPS");
  PutU32(expected, 8 + 4 + 1008);
  PutU32(expected, 0x01020304);
  expected.insert(expected.end(), 1000, 0x5A);
  expected.insert(expected.end(), 8, 0x77);
  EXPECT_EQ(FileBytes(file.get()), expected);
}

// Ownership of the new object passes to the caller.
ChunkObject* MakeBlob() { return new BlobChunk(); }

TEST(ChunkTypeRegistry, FindsTheFirstRegistrationOfACode) {
  ChunkTypeRegistry registry;
  ChunkTypeNode blob{MakeBlob, MakeChunkType("BLOB"), nullptr};
  // Registered under the blob's code on purpose, so that two nodes compete for one type.
  ChunkTypeNode envelope{Envelope::Create, MakeChunkType("BLOB"), nullptr};
  registry.Register(blob);
  registry.Register(envelope);
  // The address is that of the registered node itself, so the registry holds nodes rather than
  // copies, and they must live as long as it is searched.
  EXPECT_EQ(registry.Find(MakeChunkType("BLOB")), &blob);
  std::unique_ptr<ChunkObject> made(registry.Create(MakeChunkType("BLOB")));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTypeCode(), MakeChunkType("BLOB"));
  EXPECT_EQ(registry.Create(MakeChunkType("NONE")), nullptr);
}

TEST(ChunkTypeRegistry, EnvelopesRegisterThemselvesWithTheLibrary) {
  // The code has four characters, so the trailing space is part of it. Nothing in this test
  // registers the type beforehand.
  std::unique_ptr<ChunkObject> made(ChunkTypeRegistry::Library().Create(MakeChunkType("ENV ")));
  ASSERT_NE(dynamic_cast<Envelope*>(made.get()), nullptr);
  EXPECT_EQ(ChunkTypeRegistry::Library().Create(MakeChunkType("XXXX")), nullptr);
}

TEST(ChunkTypeRegistry, PeekingAtTheNextChunkLeavesTheStreamWhereItWas) {
  auto bytes = voice_test::ReadBinary(voice_test::DataPath("several.chunks"));
  auto file = FileWith(bytes);
  // 65 is the start of the third chunk, an envelope of 52 bytes, which is why the read below ends
  // at 117.
  ChunkStream stream(file.get(), 65);
  std::unique_ptr<ChunkObject> made(ChunkTypeRegistry::Library().CreateForNextChunk(stream));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(stream.GetPosition(), 65);
  EXPECT_EQ(made->Read(stream), ChunkResult::kOk);
  auto* e = dynamic_cast<Envelope*>(made.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetValue(0.5), 0.75);
  EXPECT_EQ(stream.GetPosition(), 117);
}

TEST(ChunkNames, EscapeKeepsLowerCaseAndCodesTheRest) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"abc", "abc"}, {"a b", "a%32%b"}, {"Cat", "%67%at"}, {"\xC8", "%-56%"}, {"", ""},
  };
  for (const auto& c : cases) {
    // Other characters become their decimal code between percent signs: a space is %32% and C is
    // %67%. The code is taken from a signed char, so 0xC8, or 200, becomes 200 - 256 = -56, and
    // unescaping has to accept the minus sign.
    auto escaped = EscapeChunkName(c.text);
    EXPECT_STREQ(escaped.get(), c.escaped);
    EXPECT_STREQ(UnescapeChunkName(escaped.get()).get(), c.text);
  }
  // A percent sign without a closing partner is ordinary text and stays.
  EXPECT_STREQ(UnescapeChunkName("50%").get(), "50%");
}

// A root, a child and a grandchild; each id word names its parent in `byId`.
struct ChunkTree {
  ChunkObject root{MakeChunkType("ROOT")}, child{MakeChunkType("NODE")}, grandchild{MakeChunkType("NODE")};
  // Keyed by the word a child carries, not by an id of the object found: the child holds 7 and so
  // has the root as its parent. The map keeps addresses of the members above, so a tree should not
  // be copied.
  std::map<int32_t, const ChunkObject*> byId{{7, &root}, {8, &child}};
  ChunkTree() {
    root.SetName("C:\\Voices\\");
    child.SetName("lead");
    child.SetId(7);
    grandchild.SetName("Take 2");
    grandchild.SetId(8);
  }
  std::string Path(const ChunkObject& object, bool expectBuilt = true) const {
    // Starts with old text, so a test sees whether BuildPath replaces it on success and empties it
    // on failure.
    std::string path = "stale";
    ChunkObject::IdLookup lookup = [this](int32_t id) -> const ChunkObject* {
      auto found = byId.find(id);
      return found == byId.end() ? nullptr : found->second;
    };
    EXPECT_EQ(object.BuildPath(path, lookup), expectBuilt);
    return path;
  }
};

TEST(ChunkPath, ARootGivesItsNameAndEachObjectBelowAddsItsEscapedNameAndABackslash) {
  ChunkTree tree;
  // The root's name is used as it stands; its capitals, colon and backslashes are not escaped as
  // the names below it are.
  EXPECT_EQ(tree.Path(tree.root), "C:\\Voices\\");
  EXPECT_EQ(tree.Path(tree.child), "C:\\Voices\\lead\\");
  // 'T' is 84, ' ' 32 and '2' 50.
  EXPECT_EQ(tree.Path(tree.grandchild), "C:\\Voices\\lead\\%84%ake%32%%50%\\");
  // A position word of 0 is not positive: the name is still added.
  tree.grandchild.SetChunkPosition(0);
  EXPECT_EQ(tree.Path(tree.grandchild), "C:\\Voices\\lead\\%84%ake%32%%50%\\");
  // A nameless root gives an empty text; a nameless object below adds only its backslash.
  tree.root.SetName(nullptr);
  tree.child.SetName(nullptr);
  EXPECT_EQ(tree.Path(tree.root), "");
  EXPECT_EQ(tree.Path(tree.child), "\\");
}

TEST(ChunkPath, APositivePositionWordGivesTheParentsPathLessItsFinalCharacter) {
  ChunkTree tree;
  tree.grandchild.SetChunkPosition(1028);
  // The grandchild's own name is left out: its parent's path ends in "lead\\" and loses that final
  // backslash.
  EXPECT_EQ(tree.Path(tree.grandchild), "C:\\Voices\\lead");
  tree.child.SetChunkPosition(1);
  EXPECT_EQ(tree.Path(tree.child), "C:\\Voices");
  // The rule applies at both levels. The child's path is already "C:\\Voices", so the character
  // removed here is the s, not a separator.
  EXPECT_EQ(tree.Path(tree.grandchild), "C:\\Voice");
  // Nothing to remove from an empty path.
  tree.root.SetName("");
  EXPECT_EQ(tree.Path(tree.child), "");
}

TEST(ChunkPath, AnIdWordThatNamesNoObjectOrComesBackOnItselfBuildsNoPath) {
  ChunkTree tree;
  tree.child.SetId(99);
  // The unknown id belongs to the child, one level up, and still fails the whole path instead of
  // giving a partial one.
  EXPECT_EQ(tree.Path(tree.grandchild, false), "");
  std::string path;
  // An empty lookup offers no way to reach a parent, so the answer is false.
  EXPECT_FALSE(tree.child.BuildPath(path, nullptr));
  // root -> child -> grandchild -> root: a loop, never a path.
  tree.child.SetId(7);
  // Id 9 now leads from the root back to the grandchild. All three ids resolve, so a lookup that
  // finds nothing cannot end the walk; the repetition itself has to be noticed.
  tree.byId[9] = &tree.grandchild;
  tree.root.SetId(9);
  EXPECT_EQ(tree.Path(tree.grandchild, false), "");
  tree.child.SetId(8);  // its own parent
  EXPECT_EQ(tree.Path(tree.child, false), "");
}

}  // namespace
