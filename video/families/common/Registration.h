// The end of registration shared by the families that describe a kind to the host: the
// kind through IEffectDescriptorExt when the host has it, the integer pair (1, second),
// then the registry's answer, which is returned.
#pragma once

#include <cstdint>

#include "video/families/common/InterfacePtr.h"
#include "video/host/HostInterfaces.h"

namespace video {

inline Status FinishRegistration(IEffectRegistry* registry, IEffectDescriptor* descriptor, int32_t kind,
                                 int32_t pairSecond) {
  constexpr int32_t kPairFirst = 1;
  InterfacePtr<IEffectDescriptorExt> extension;
  if (descriptor->QueryInterface(IEffectDescriptorExt::kIid, extension.Out()) == kOk && extension)
    extension->SetKind(kind, 0, 0);
  descriptor->SetIntegerPair(kPairFirst, pairSecond);
  return registry->RegisterEffect(descriptor);
}

}  // namespace video
