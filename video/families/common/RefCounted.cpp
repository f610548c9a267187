/*
 * Interlocked counting ensures that, of several threads releasing together, just one sees 0 and
 * deletes.
 */
#include "video/families/common/RefCounted.h"

namespace video {

int32_t RefCounted::AddRef() { return platform::InterlockedIncrement(count_); }

int32_t RefCounted::Release() {
  // Kept in a local because count_ is gone after the delete.
  const int32_t count = platform::InterlockedDecrement(count_);
  if (count == 0) delete this;
  return count;
}

bool RefCounted::IsShared() const { return count_.load() > 1; }

}  // namespace video
