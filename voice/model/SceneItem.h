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

  SceneItem();
  SceneItem(const char* name, double first, double second, int32_t integer);

  const char* GetItemName() const { return itemName_.get(); }

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  double firstValue = 0.0;
  double secondValue = 0.0;
  int32_t integer = 0;

 private:
  std::unique_ptr<char[]> itemName_;
};
