// Base of every serialisable object of the voice model. A chunk is an 8-byte header (type
// code, then the chunk's total size, header included) followed by a class-specific body,
// which may hold further chunks. In sequential mode the header carries a serial word and the
// chunk ends with the object's name instead.
//
// Reading trusts nothing in the file: a chunk whose size is below the header's or runs past
// the chunk (or file) that holds it, a name longer than what is left, or a body its reader
// rejects ends the read with ChunkResult::kReadFailed, never with a read outside the data.
//
// Allocates its name; one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "voice/base/ChunkStream.h"

class ChunkObject {
 public:
  static constexpr int64_t kHeaderSize = 8;

  explicit ChunkObject(uint32_t typeCode);
  virtual ~ChunkObject();
  ChunkObject(const ChunkObject&) = delete;
  ChunkObject& operator=(const ChunkObject&) = delete;

  virtual ChunkResult Write(ChunkStream& stream);
  virtual ChunkResult BeforeWrite(ChunkStream& stream);
  virtual ChunkResult Read(ChunkStream& stream);
  virtual ChunkResult AfterRead(ChunkStream& stream);
  virtual ChunkResult ReadName(ChunkStream& stream);
  virtual ChunkResult WriteName(ChunkStream& stream);
  virtual int32_t ResetUserWord();
  virtual int32_t GetUserWord();
  virtual bool HasUserWords();
  virtual int32_t SetUserWord(int32_t value);
  virtual int32_t SetId(int32_t value);
  virtual int32_t GetId();
  virtual ChunkResult WriteBody(ChunkStream& stream);
  virtual ChunkResult ReadBody(ChunkStream& stream);

  ChunkResult WriteHeader(ChunkStream& stream);
  // Returns the bytes of the header actually read.
  int64_t ReadHeader(ChunkStream& stream);

  uint32_t GetTypeCode() const { return typeCode_; }
  void SetTypeCode(uint32_t code) { typeCode_ = code; }
  uint32_t GetSize() const { return size_; }
  void SetSize(uint32_t size) { size_ = size; }
  int32_t GetChunkPosition() const { return position_; }
  void SetChunkPosition(int32_t position) { position_ = position; }

  // A null text leaves no name; otherwise a copy is kept.
  void SetName(const char* text);
  const char* GetName() const { return name_.get(); }

  // The object an id word designates, or null when there is none.
  using IdLookup = std::function<const ChunkObject*(int32_t id)>;
  // The path of this object: a root (id word 0) gives its name as it stands; below it each
  // object adds its escaped name and a backslash, except one whose position word is positive,
  // which takes its parent's path less the final character. The id word designates the
  // parent through `parentOf`. False, with an empty path, when an id word designates no
  // object or the chain of parents comes back on itself.
  bool BuildPath(std::string& path, const IdLookup& parentOf) const;

 private:
  uint32_t typeCode_;
  uint32_t size_ = 0;
  int32_t position_ = -1;
  std::unique_ptr<char[]> name_;
  int32_t id_ = 0;
  int32_t userWordA_ = 0;
  int32_t userWordB_ = 0;
};
