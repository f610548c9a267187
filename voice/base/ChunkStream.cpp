#include "voice/base/ChunkStream.h"

#include <algorithm>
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

void ChunkStream::Seek(int64_t position) { std::fseek(file_, static_cast<long>(position), SEEK_SET); }

void ChunkStream::SetPosition(int64_t position) {
  position_ = position;
  if (file_ != nullptr) Seek(position);
}

int64_t ChunkStream::ReadBytes(void* buffer, size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  int64_t moved = static_cast<int64_t>(std::fread(buffer, 1, count, file_));
  position_ += moved;
  return moved;
}

int64_t ChunkStream::WriteBytes(const void* buffer, size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  if (position_ < 0 || position_ > kLargestFile || count > static_cast<uint64_t>(kLargestFile - position_)) {
    tooLarge_ = true;
    return 0;
  }
  int64_t moved = static_cast<int64_t>(std::fwrite(buffer, 1, count, file_));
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
