// The descriptor the test host hands to a deliverable's registration export: it records
// every call in order, and what the calls set.
#pragma once

#include <string>
#include <vector>

#include "hosts/video/HostObject.h"

namespace videohost {

struct EffectRecord {
  std::string name;
  std::string category;
  std::string version;
  Guid classId;
  bool hasClassId = false;
  double number = 0.0;
  int32_t integer = 0;
  int32_t pairFirst = 0;
  int32_t pairSecond = 0;
  bool hasKind = false;
  int32_t kind[3] = {0, 0, 0};
  std::vector<std::string> calls;  // "SetName", "SetCategory", ... in call order
};

class EffectDescriptorRecorder final : public video::IEffectDescriptor, public video::IEffectDescriptorExt {
 public:
  VIDEOHOST_REFCOUNTED

  VIDEOHOST_UNUSED(3)
  Status SetName(const char16_t* name) override;
  Status SetCategory(const char16_t* category) override;
  VIDEOHOST_UNUSED(6)
  Status SetVersion(const char16_t* version) override;
  Status SetNumber(double value) override;
  Status SetClassId(const Guid& classId) override;
  Status SetInteger(int32_t value) override;
  VIDEOHOST_UNUSED(11)
  Status SetIntegerPair(int32_t first, int32_t second) override;
  Status Touch() override;
  Status Clear() override;
  VIDEOHOST_UNUSED(4)
  Status SetKind(int32_t first, int32_t second, int32_t third) override;

  const EffectRecord& Record() const { return record_; }
  // When set, QueryInterface for IEffectDescriptorExt is refused (a host without it).
  bool refuseExtension = false;
  // Calls that reached the descriptor, QueryInterface for the extension included.
  const std::vector<std::string>& Calls() const { return record_.calls; }

 private:
  void* Find(const Guid& iid);

  HostRefCount refs_;
  EffectRecord record_;
};

}  // namespace videohost
