#include "voice/base/ChunkStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "voice/base/SkippingChunk.h"
#include "voice/base/UnknownChunk.h"

ChunkStream::ChunkStream(std::FILE* file, int64_t start) : file_(file) {
  if (file_ == nullptr) return;
  // The file's length bounds every read at the top level of the file.
  if (std::fseek(file_, 0, SEEK_END) == 0) {
    long length = std::ftell(file_);
    if (length > 0) fileEnd_ = length;
  }
  position_ = start;
  Seek(start);
}

std::FILE* ChunkStream::GetFile() const {
  Settle();
  return file_;
}

void ChunkStream::Seek(int64_t position) const {
  // Every seek of a C-runtime file costs a system call, even one to where it stands.
  if (std::ftell(file_) != position) std::fseek(file_, static_cast<long>(position), SEEK_SET);
}

void ChunkStream::Flush() const {
  if (bufferLength_ == 0) return;
  Seek(bufferStart_);
  // A short write leaves the file's error indicator set, where the file's owner looks.
  std::fwrite(buffer_.get(), 1, bufferLength_, file_);
  bufferLength_ = 0;
}

void ChunkStream::Settle() const {
  if (file_ == nullptr) return;
  Flush();
  Seek(position_);
}

void ChunkStream::SetPosition(int64_t position) {
  position_ = position;
  if (file_ == nullptr) return;
  // Inside a chunk being written the file moves at the next flush or read.
  if (bufferLength_ != 0 && (position < bufferStart_ || position > bufferStart_ + static_cast<int64_t>(bufferLength_)))
    Flush();
  if (writeDepth_ == 0) Seek(position);
}

int64_t ChunkStream::ReadBytes(void* buffer, size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  Flush();
  Seek(position_);
  int64_t moved = static_cast<int64_t>(std::fread(buffer, 1, count, file_));
  position_ += moved;
  return moved;
}

int64_t ChunkStream::WriteThrough(const void* buffer, size_t count) {
  Seek(position_);
  return static_cast<int64_t>(std::fwrite(buffer, 1, count, file_));
}

int64_t ChunkStream::WriteBytes(const void* buffer, size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  if (position_ < 0 || position_ > kLargestFile || count > static_cast<uint64_t>(kLargestFile - position_)) {
    tooLarge_ = true;
    return 0;
  }
  int64_t moved;
  if (writeDepth_ == 0 || count >= kBufferSize) {
    Flush();
    moved = WriteThrough(buffer, count);
  } else {
    // The position lies within the buffered bytes or just past them (SetPosition flushed
    // the buffer when it went elsewhere); a buffer without room goes to the file first.
    if (bufferLength_ == 0) bufferStart_ = position_;
    if (position_ - bufferStart_ + count > kBufferSize) {
      Flush();
      bufferStart_ = position_;
    }
    if (buffer_ == nullptr) buffer_ = std::make_unique<unsigned char[]>(kBufferSize);
    const auto at = static_cast<size_t>(position_ - bufferStart_);
    std::memcpy(buffer_.get() + at, buffer, count);
    bufferLength_ = std::max(bufferLength_, at + count);
    moved = static_cast<int64_t>(count);
  }
  position_ += moved;
  fileEnd_ = std::max(fileEnd_, position_);
  return moved;
}

int64_t ChunkStream::WriteString(const char* text) {
  int32_t length = 0;
  if (text != nullptr) {
    size_t n = std::char_traits<char>::length(text);
    length = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  }
  int64_t moved = WriteInt32(length);
  return moved + WriteBytes(text, static_cast<size_t>(length));
}

int64_t ChunkStream::ReadString(std::unique_ptr<char[]>& text) {
  text.reset();
  if (file_ == nullptr) return 0;
  int32_t length = 0;
  int64_t moved = ReadInt32(length);
  if (length <= 0) return moved;
  if (length > Remaining()) return kMalformed;
  text = std::make_unique<char[]>(static_cast<size_t>(length) + 1);
  moved += ReadBytes(text.get(), static_cast<size_t>(length));
  text[static_cast<size_t>(length)] = 0;
  return moved;
}

ChunkResult ChunkStream::SkipChunk() {
  if (file_ == nullptr) return ChunkResult::kOk;
  SkippingChunk chunk;
  return chunk.Read(*this);
}

ChunkResult ChunkStream::CopyChunk(ChunkStream& source) {
  UnknownChunk header;
  header.Read(source);
  int64_t start = static_cast<uint32_t>(header.GetChunkPosition());
  int64_t size = header.GetSize();
  if (!source.IsOpen()) return ChunkResult::kOk;
  if (size < ChunkObject::kHeaderSize || start + size > source.ReadLimit()) {
    source.SetPosition(std::max(source.ReadLimit(), source.GetPosition()));
    return ChunkResult::kReadFailed;
  }
  std::vector<char> bytes(static_cast<size_t>(size));
  source.SetPosition(start);
  int64_t got = source.ReadBytes(bytes.data(), bytes.size());
  WriteBytes(bytes.data(), static_cast<size_t>(got));
  return ChunkResult::kOk;
}
