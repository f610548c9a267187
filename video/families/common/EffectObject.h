// The part every family's effect object shares with the host's interface conventions: one
// reference count (RefCounted) behind the AddRef, Release and GetRefCount of each interface
// the object offers, and the body of its QueryInterface, which answers from a short table.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "video/families/common/RefCounted.h"
#include "video/host/EffectInterfaces.h"

namespace video {

// One row of a QueryInterface table: an identifier and the object seen as that interface;
// a null pointer is an interface this object does not offer.
struct InterfaceAnswer {
  const Guid& iid;
  void* pointer;
};

template <class... Interfaces>
class EffectObject : public Interfaces..., public RefCounted {
 public:
  int32_t AddRef() override { return RefCounted::AddRef(); }
  int32_t Release() override { return RefCounted::Release(); }
  int32_t GetRefCount() override { return Count(); }

 protected:
  EffectObject() = default;
  ~EffectObject() override = default;

  // The first row with identifier `iid` and a pointer goes to *out, with a reference added:
  // kOk. Otherwise *out becomes null: kNoInterface. A null `out` is refused.
  Status AnswerInterface(const Guid& iid, void** out, std::initializer_list<InterfaceAnswer> table) {
    if (out == nullptr) return kNoInterface;
    for (const InterfaceAnswer& row : table) {
      if (row.pointer != nullptr && row.iid == iid) {
        *out = row.pointer;
        AddRef();
        return kOk;
      }
    }
    *out = nullptr;
    return kNoInterface;
  }
};

}  // namespace video
