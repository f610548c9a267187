// The reference-counting part that every video effect object carries: an interlocked
// count, 0 at creation; the release that brings it to 0 deletes the whole object.
// Any thread may add and release references.
#pragma once

#include <cstdint>

#include "platform/win32/Sync.h"

namespace video {

class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // The count after an interlocked increment.
  virtual int32_t AddRef();
  // The count after an interlocked decrement; at 0 the object is deleted before the
  // value is returned.
  virtual int32_t Release();
  virtual bool IsShared() const;
  virtual ~RefCounted() = default;

  int32_t Count() const { return count_.load(); }

 protected:
  RefCounted() = default;

 private:
  platform::InterlockedCount count_{0};
};

}  // namespace video
