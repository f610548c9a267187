// The one stream through which every chunk file of the voice engine is written and read: a
// borrowed C-runtime file, a 64-bit byte counter that every transfer advances by what it
// moved, and the settings that chunk readers and writers consult while a document passes.
// No byte-order conversion: values move as their little-endian bytes.
//
// Writes inside a chunk being written collect in a buffer of the stream's own, so that the
// size patched into a chunk's header after its body costs no trip to the file while the
// chunk is still in the buffer. The buffered bytes go to the file when the stream moves
// outside them, when the buffer fills, before a read and when the file is handed out
// (GetFile); when the outermost chunk being written ends, the file holds every byte and
// stands at the stream's position, as it does after every transfer or move outside a chunk
// being written. So a stream may outlive its file's use (or the file itself) once it has
// finished a chunk, and others may use the file between its chunks. The file is sought only
// when it stands elsewhere than where the stream needs it.
//
// Readers are bounded: the stream knows where the innermost chunk being read ends (or, at
// the top level, where the file ends), so that no size or count taken from a file makes a
// reader run past its chunk or allocate more than the file holds.
//
// Allocates its write buffer at its first write inside a chunk (ReadString allocates the
// caller's text); one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

class SmsDocument;

// What every kind of chunk reports: its readers and writers, and the operations of the
// document model built from chunks (documents, tracks, regions, frame lists, frames).
// None of these values is stored in a file or passed to a host.
enum class ChunkResult : int32_t {
  kOk = 0,
  kReadFailed = 1,      // a damaged header, size, name or body: the read stopped within the chunk's data
  kNoFile = 2,          // the stream has no file: nothing moved
  kMalformedBody = 3,   // a body its reader rejects (a count or size past the chunk, a bad value)
  kNothingToWrite = 4,  // the object holds nothing its chunk can store: no body was written
  kNoMemory = 5,        // no memory for the body or the content asked for
  kBadIndex = 6,        // an index outside the list it names
  kCannotOpen = 7,      // the file named could not be opened
  kTooLarge = 8,        // the file would pass the largest chunk file
  kNoTracks = 9,        // a track list with no track to write or read
  kNoRegion = 10,       // no region there: none at all, a null one, a bad index, a time outside
  kNoOutput = 11,       // no place to put the answer
  kNoDestination = 12,  // no object to copy into
  kEmpty = 13,          // nothing to look up
  kNegativeTime = 14,   // a time before the start
  kBadRange = 15,       // a range that is empty or reversed
  kOuterBoundary = 16,  // the start of the first or the end of the last region: it cannot move
};

// A four-character chunk type as the 32-bit value whose bytes, in file order, spell it.
constexpr uint32_t MakeChunkType(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}

class ChunkStream {
 public:
  static constexpr uint64_t kDefaultContentMask = 0x0000002F0FFFFFFFull;

  // `file` is borrowed and may be null; when given, the file is sought to `start`.
  explicit ChunkStream(std::FILE* file = nullptr, int64_t start = 0);
  ChunkStream(const ChunkStream&) = delete;
  ChunkStream& operator=(const ChunkStream&) = delete;

  // The longest chunk file: a chunk's size and position are 32-bit, and the document chunk
  // holds the whole file. A write that would reach past it moves nothing and marks the stream.
  static constexpr int64_t kLargestFile = 0xFFFFFFFF;
  // True once a write was refused for reaching past kLargestFile.
  bool TooLarge() const { return tooLarge_; }

  bool IsOpen() const { return file_ != nullptr; }
  // The file, holding every byte written so far and standing at the stream's position.
  std::FILE* GetFile() const;
  int64_t GetPosition() const { return position_; }
  void SetPosition(int64_t position);

  // Transfers: each returns the number of bytes moved and adds it to the position.
  int64_t ReadBytes(void* buffer, size_t count);
  int64_t WriteBytes(const void* buffer, size_t count);
  int64_t ReadByte(uint8_t& value) { return ReadBytes(&value, 1); }
  int64_t WriteByte(uint8_t value) { return WriteBytes(&value, 1); }
  int64_t ReadInt16(int16_t& value) { return ReadBytes(&value, 2); }
  int64_t WriteInt16(int16_t value) { return WriteBytes(&value, 2); }
  int64_t ReadUInt16(uint16_t& value) { return ReadBytes(&value, 2); }
  int64_t WriteUInt16(uint16_t value) { return WriteBytes(&value, 2); }
  int64_t ReadInt32(int32_t& value) { return ReadBytes(&value, 4); }
  int64_t WriteInt32(int32_t value) { return WriteBytes(&value, 4); }
  int64_t ReadUInt32(uint32_t& value) { return ReadBytes(&value, 4); }
  int64_t WriteUInt32(uint32_t value) { return WriteBytes(&value, 4); }
  int64_t ReadFloat(float& value) { return ReadBytes(&value, 4); }
  int64_t WriteFloat(float value) { return WriteBytes(&value, 4); }
  int64_t ReadInt64(int64_t& value) { return ReadBytes(&value, 8); }
  int64_t WriteInt64(int64_t value) { return WriteBytes(&value, 8); }
  int64_t ReadDouble(double& value) { return ReadBytes(&value, 8); }
  int64_t WriteDouble(double value) { return WriteBytes(&value, 8); }
  int64_t ReadArray16(int16_t* values, size_t count) { return ReadBytes(values, 2 * count); }
  int64_t WriteArray16(const int16_t* values, size_t count) { return WriteBytes(values, 2 * count); }
  int64_t ReadArray16(uint16_t* values, size_t count) { return ReadBytes(values, 2 * count); }
  int64_t WriteArray16(const uint16_t* values, size_t count) { return WriteBytes(values, 2 * count); }
  int64_t ReadArray32(int32_t* values, size_t count) { return ReadBytes(values, 4 * count); }
  int64_t WriteArray32(const int32_t* values, size_t count) { return WriteBytes(values, 4 * count); }
  int64_t ReadArray32(uint32_t* values, size_t count) { return ReadBytes(values, 4 * count); }
  int64_t WriteArray32(const uint32_t* values, size_t count) { return WriteBytes(values, 4 * count); }
  int64_t ReadArray32(float* values, size_t count) { return ReadBytes(values, 4 * count); }
  int64_t WriteArray32(const float* values, size_t count) { return WriteBytes(values, 4 * count); }
  int64_t ReadDoubles(double* values, size_t count) { return ReadBytes(values, 8 * count); }
  int64_t WriteDoubles(const double* values, size_t count) { return WriteBytes(values, 8 * count); }
  // Records of 16 bytes each.
  int64_t ReadRecords16(void* records, size_t count) { return ReadBytes(records, 16 * count); }
  int64_t WriteRecords16(const void* records, size_t count) { return WriteBytes(records, 16 * count); }

  // Length as 4 bytes, then the characters without terminator; a null text has length 0.
  int64_t WriteString(const char* text);
  // Reads a string written by WriteString. A stored length of 0 or less gives a null text.
  // Returns the bytes read, or kMalformed (reading only the length) when the stored length
  // runs past the end of the chunk being read; the text is then null.
  static constexpr int64_t kMalformed = -1;
  int64_t ReadString(std::unique_ptr<char[]>& text);

  // Moves past the next chunk, or reports kReadFailed when its header is damaged.
  ChunkResult SkipChunk();
  // Copies the next chunk of `source`, header included, byte for byte, or reports kReadFailed
  // when its header is damaged (nothing is written then).
  ChunkResult CopyChunk(ChunkStream& source);

  // The offset at which the data a reader may consume ends: the end of the innermost chunk
  // being read, else the end of the file.
  int64_t ReadLimit() const { return limit_ >= 0 ? limit_ : fileEnd_; }
  // Bytes a reader may still consume (0 when the position is at or past the limit).
  int64_t Remaining() const {
    int64_t left = ReadLimit() - position_;
    return left > 0 ? left : 0;
  }

  // Bounds the reads to [position, end) until destroyed; the previous bound comes back.
  class ChunkScope {
   public:
    ChunkScope(ChunkStream& stream, int64_t end) : stream_(stream), saved_(stream.limit_) { stream.limit_ = end; }
    ~ChunkScope() { stream_.limit_ = saved_; }
    ChunkScope(const ChunkScope&) = delete;
    ChunkScope& operator=(const ChunkScope&) = delete;

   private:
    ChunkStream& stream_;
    int64_t saved_;
  };

  // Settings the chunk readers and writers consult.
  bool loadContents = true;
  bool keepFileAttached = false;
  bool sequential = false;
  uint64_t contentMask = kDefaultContentMask;
  bool oldFormat = false;
  uint32_t documentType = MakeChunkType("SMS2");
  bool skipTemplates = false;
  int32_t serialCounter = 0;
  SmsDocument* document = nullptr;

 private:
  // A chunk's Write brackets its header, body and size patch with a WriteScope.
  friend class ChunkObject;
  class WriteScope {
   public:
    explicit WriteScope(ChunkStream& stream) : stream_(stream) { ++stream.writeDepth_; }
    ~WriteScope() {
      if (--stream_.writeDepth_ == 0) stream_.Settle();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

   private:
    ChunkStream& stream_;
  };

  // The buffer's size: many frames, and a patch back to any header within them.
  static constexpr size_t kBufferSize = 256 * 1024;

  // Moves the file to `position` unless it stands there already.
  void Seek(int64_t position) const;
  // Writes the buffered bytes at their place in the file and empties the buffer.
  void Flush() const;
  // Flushes and moves the file to the stream's position.
  void Settle() const;
  int64_t WriteThrough(const void* buffer, size_t count);

  int64_t position_ = 0;
  std::FILE* file_;
  // Bytes written but not yet in the file: bufferLength_ bytes from file offset bufferStart_.
  std::unique_ptr<unsigned char[]> buffer_;
  mutable int64_t bufferStart_ = 0;
  mutable size_t bufferLength_ = 0;
  int32_t writeDepth_ = 0;  // chunks being written
  int64_t limit_ = -1;   // end of the chunk being read; -1 outside every chunk
  int64_t fileEnd_ = 0;  // length of the file as far as this stream knows it
  bool tooLarge_ = false;
};
