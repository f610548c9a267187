// Pieces every object of the video test host shares: a reference count that records
// what a plug-in holds (the host owns the objects; a count back at its resting value
// means the plug-in released everything it obtained), the status of slots no plug-in
// should call, and wide-text conversion.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "video/host/HostInterfaces.h"

namespace videohost {

using video::Guid;
using video::Status;

// What an unused slot answers, should a plug-in call one.
constexpr Status kUnusedSlot = -1;
// The host's own status for a request it does not serve.
constexpr Status kNotServed = 1;

class HostRefCount {
 public:
  int32_t AddRefCount() { return ++count_; }
  int32_t ReleaseCount() { return --count_; }
  int32_t RefCount() const { return count_.load(); }

 private:
  std::atomic<int32_t> count_{0};
};

// Longest text the host reads from a plug-in; a longer one is cut there.
constexpr size_t kMaxWideText = 4096;

// UTF-8 of a NUL-terminated 16-bit text (null gives "").
std::string ToUtf8(const char16_t* text);

}  // namespace videohost

// The placeholder slot `n` of an interface, implemented by a host object.
#define VIDEOHOST_UNUSED(n) \
  Status Unused##n() override { return ::videohost::kUnusedSlot; }

// QueryInterface, AddRef and Release over a HostRefCount member `refs_`; the class
// defines `void* Find(const Guid&)` to answer identifiers.
#define VIDEOHOST_REFCOUNTED                                           \
  Status QueryInterface(const Guid& iid, void** out) override {        \
    if (out == nullptr) return ::video::kNoInterface;                  \
    *out = Find(iid);                                                  \
    if (*out == nullptr) return ::video::kNoInterface;                 \
    refs_.AddRefCount();                                               \
    return ::video::kOk;                                               \
  }                                                                    \
  int32_t AddRef() override { return refs_.AddRefCount(); }            \
  int32_t Release() override { return refs_.ReleaseCount(); }         \
  int32_t RefCount() const { return refs_.RefCount(); }
