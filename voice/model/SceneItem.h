// A named scene item ("SCNT"): a name of its own (which may be absent), two doubles and an
// integer, stored and copied without being interpreted. Regions refer to scene items by
// their index in the track's SceneItemArray.
//
// Allocates its name. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "voice/base/ChunkObject.h"

class SceneItem : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("SCNT");
  static constexpr int32_t kMalformedBody = 2;  // a name longer than the chunk

  SceneItem();
  SceneItem(const char* name, double first, double second, int32_t integer);

  const char* GetItemName() const { return itemName_.get(); }

  int32_t WriteBody(ChunkStream& stream) override;
  int32_t ReadBody(ChunkStream& stream) override;

  double firstValue = 0.0;
  double secondValue = 0.0;
  int32_t integer = 0;

 private:
  std::unique_ptr<char[]> itemName_;
};
