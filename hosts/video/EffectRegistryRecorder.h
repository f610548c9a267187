// The registry the test host hands to a deliverable's registration export: each
// RegisterEffect keeps a copy of what the descriptor holds at that moment.
#pragma once

#include <vector>

#include "hosts/video/EffectDescriptorRecorder.h"

namespace videohost {

class EffectRegistryRecorder final : public video::IEffectRegistry {
 public:
  explicit EffectRegistryRecorder(const EffectDescriptorRecorder& descriptor) : descriptor_(descriptor) {}

  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3)
  Status RegisterEffect(video::IEffectDescriptor* descriptor) override;

  // The status RegisterEffect answers (non-zero stops a plug-in from registering more).
  void SetAnswer(Status status) { answer_ = status; }
  const std::vector<EffectRecord>& Registered() const { return registered_; }
  // RegisterEffect calls whose descriptor was not the one the host handed out.
  int ForeignDescriptors() const { return foreign_; }

 private:
  void* Find(const Guid&) { return nullptr; }

  HostRefCount refs_;
  const EffectDescriptorRecorder& descriptor_;
  Status answer_ = video::kOk;
  std::vector<EffectRecord> registered_;
  int foreign_ = 0;
};

}  // namespace videohost
