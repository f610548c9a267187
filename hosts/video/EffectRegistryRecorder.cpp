/*
 * Compares descriptor addresses: the host's own gets its record copied, while others, null
 * included, are only counted.
 */
#include "hosts/video/EffectRegistryRecorder.h"

namespace videohost {

Status EffectRegistryRecorder::RegisterEffect(video::IEffectDescriptor* descriptor) {
  if (descriptor != static_cast<const video::IEffectDescriptor*>(&descriptor_)) {
    ++foreign_;
    return answer_;
  }
  registered_.push_back(descriptor_.Record());
  return answer_;
}

}  // namespace videohost
