/*
 * Looks up a declared parameter by id and passes the interface query to it, clearing the caller's
 * pointer before the lookup.
 */
#include "hosts/video/HostRenderContext.h"

namespace videohost {

Status HostRenderContext::GetParameter(int32_t id, const Guid& iid, void** out) {
  if (out == nullptr) return video::kNoInterface;
  *out = nullptr;
  HostParameter* parameter = parameters_.Find(id);
  if (parameter == nullptr) return kNotServed;
  return parameter->QueryInterface(iid, out);
}

}  // namespace videohost
