// The scene items a track's regions refer to ("SCNA"): an owned list of SceneItem chunks,
// stored as a count followed by every item as a complete chunk. Not in the chunk-type
// registry: the track creates its array and the array its items.
//
// Allocates on Append and in the body reader; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "voice/model/SceneItem.h"
#include "voice/base/ChunkObject.h"

class SceneItemArray : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("SCNA");

  SceneItemArray();

  // Takes ownership of the item and appends it.
  void Append(SceneItem* item);
  int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  SceneItem* GetItem(int32_t i) const { return items_[static_cast<size_t>(i)].get(); }

  ChunkResult WriteBody(ChunkStream& stream) override;
  // Items read are appended after those already held.
  ChunkResult ReadBody(ChunkStream& stream) override;

 private:
  std::vector<std::unique_ptr<SceneItem>> items_;
};
