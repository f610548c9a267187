/*
 * Frames the bodies that derived classes supply through WriteBody and ReadBody. Outside sequential
 * mode, Write puts down a provisional header, then the body, then goes back to fill in the size,
 * which Read uses to confine the body and find the next chunk. Sequential mode never seeks back
 * and ends with the name. BuildPath stands apart, following id words up to a root.
 */
#include "voice/base/ChunkObject.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "voice/base/ChunkNames.h"

ChunkObject::ChunkObject(uint32_t typeCode) : typeCode_(typeCode) { SetName("default"); }

ChunkObject::~ChunkObject() = default;

void ChunkObject::SetName(const char* text) {
  name_.reset();
  if (text == nullptr) return;
  size_t length = std::strlen(text);
  name_ = std::make_unique<char[]>(length + 1);
  std::memcpy(name_.get(), text, length + 1);
}

ChunkResult ChunkObject::WriteHeader(ChunkStream& stream) {
  // position_ has two roles: a serial word stored in the stream in sequential mode, otherwise the
  // chunk's own offset, which is not written.
  if (stream.sequential)
    stream.WriteInt32(position_);
  else
    position_ = static_cast<int32_t>(static_cast<uint32_t>(stream.GetPosition()));
  stream.WriteUInt32(typeCode_);
  stream.WriteUInt32(size_);
  return ChunkResult::kOk;
}

int64_t ChunkObject::ReadHeader(ChunkStream& stream) {
  int64_t moved = 0;
  if (stream.sequential)
    moved += stream.ReadInt32(position_);
  else
    position_ = static_cast<int32_t>(static_cast<uint32_t>(stream.GetPosition()));
  moved += stream.ReadUInt32(typeCode_);
  moved += stream.ReadUInt32(size_);
  return moved;
}

ChunkResult ChunkObject::Write(ChunkStream& stream) {
  // The chunk's bytes collect in the stream's buffer until the outermost chunk ends, so the
  // size patched into the header after the body is most often patched in memory.
  ChunkStream::WriteScope buffered(stream);
  if (stream.sequential) {
    WriteHeader(stream);
    WriteBody(stream);
    WriteName(stream);
    return ChunkResult::kOk;
  }
  // The stream writes nothing past the largest file, so the size fits its 32 bits.
  int64_t start = stream.GetPosition();
  // This zero only holds the place. A chunk starting at 100 with a 20-byte body ends at 128, so
  // the second header carries 28.
  size_ = 0;
  WriteHeader(stream);
  WriteBody(stream);
  int64_t end = stream.GetPosition();
  stream.SetPosition(start);
  size_ = static_cast<uint32_t>(end - start);
  WriteHeader(stream);
  // Without this return, the next chunk would overwrite the body just written.
  stream.SetPosition(end);
  return ChunkResult::kOk;
}

ChunkResult ChunkObject::Read(ChunkStream& stream) {
  if (!stream.IsOpen()) {
    // Nothing moves without a file; the readers still run and finish normally.
    ReadHeader(stream);
    ReadBody(stream);
    AfterRead(stream);
    return ChunkResult::kOk;
  }
  // Taken before the header is read, this is the end of the enclosing data, against which the
  // chunk's own end is checked.
  int64_t headerEnd = stream.ReadLimit();
  int64_t expected = stream.sequential ? kHeaderSize + 4 : kHeaderSize;
  if (ReadHeader(stream) != expected) {
    stream.SetPosition(std::max(headerEnd, stream.GetPosition()));
    return ChunkResult::kReadFailed;
  }
  if (stream.sequential) {
    ChunkResult result = ReadBody(stream);
    if (result == ChunkResult::kOk) AfterRead(stream);
    // The name is read even when the body failed, but AfterRead runs only for a body that
    // succeeded.
    if (ReadName(stream) != ChunkResult::kOk) return ChunkResult::kReadFailed;
    return result == ChunkResult::kOk ? ChunkResult::kOk : ChunkResult::kReadFailed;
  }
  // The unsigned cast restores offsets past 2 GiB: 3,000,000,000 is held as -1,294,967,296. The
  // 64-bit sum that follows cannot wrap.
  int64_t start = static_cast<uint32_t>(position_);
  int64_t end = start + size_;
  if (size_ < kHeaderSize || end > headerEnd) {
    // A damaged size would send the caller's loop backwards or past its data: stop there.
    stream.SetPosition(std::max(headerEnd, stream.GetPosition()));
    return ChunkResult::kReadFailed;
  }
  ChunkResult result;
  {
    ChunkStream::ChunkScope scope(stream, end);
    result = ReadBody(stream);
    if (result == ChunkResult::kOk) AfterRead(stream);
  }
  // Moves to the declared end however much the body consumed, so unread trailing bytes are skipped
  // and the next chunk starts in the right place.
  stream.SetPosition(end);
  return result == ChunkResult::kOk ? ChunkResult::kOk : ChunkResult::kReadFailed;
}

ChunkResult ChunkObject::BeforeWrite(ChunkStream&) { return ChunkResult::kOk; }
ChunkResult ChunkObject::AfterRead(ChunkStream&) { return ChunkResult::kOk; }

ChunkResult ChunkObject::ReadName(ChunkStream& stream) {
  std::unique_ptr<char[]> text;
  // Reading into a local keeps the old name when the string is malformed.
  if (stream.ReadString(text) == ChunkStream::kMalformed) return ChunkResult::kReadFailed;
  name_ = std::move(text);
  return ChunkResult::kOk;
}

ChunkResult ChunkObject::WriteName(ChunkStream& stream) {
  stream.WriteString(name_.get());
  return ChunkResult::kOk;
}

int32_t ChunkObject::ResetUserWord() {
  SetUserWord(0);
  return 0;
}
int32_t ChunkObject::GetUserWord() { return userWordA_; }
bool ChunkObject::HasUserWords() { return userWordA_ != 0 || userWordB_ != 0; }
int32_t ChunkObject::SetUserWord(int32_t value) {
  userWordB_ = value;
  return 0;
}
int32_t ChunkObject::SetId(int32_t value) {
  id_ = value;
  return value;
}
int32_t ChunkObject::GetId() { return id_; }
ChunkResult ChunkObject::WriteBody(ChunkStream&) { return ChunkResult::kOk; }
ChunkResult ChunkObject::ReadBody(ChunkStream&) { return ChunkResult::kOk; }

bool ChunkObject::BuildPath(std::string& path, const IdLookup& parentOf) const {
  path.clear();
  // Collected from this object up to the root, then walked in reverse to build the path from the
  // root down.
  std::vector<const ChunkObject*> chain{this};
  while (chain.back()->id_ != 0) {
    const ChunkObject* parent = parentOf ? parentOf(chain.back()->id_) : nullptr;
    // Without the search, a loop of parents would never end.
    if (parent == nullptr || std::find(chain.begin(), chain.end(), parent) != chain.end()) return false;
    chain.push_back(parent);
  }
  if (const char* rootName = chain.back()->name_.get()) path = rootName;
  for (auto object = chain.rbegin() + 1; object != chain.rend(); ++object) {
    // Below a root named "C:\", an object "ab" gives "C:\ab\"; a child of it with a positive
    // position gives "C:\ab", its own name unused.
    if ((*object)->position_ > 0) {
      if (!path.empty()) path.pop_back();
    } else {
      path += EscapeChunkName((*object)->name_.get()).get();
      path += '\\';
    }
  }
  return true;
}
