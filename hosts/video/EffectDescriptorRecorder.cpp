/*
 * Logs each call by name, stores its arguments in one record and answers kOk, so a caller can
 * check both the order of the calls and the values they left. A later call to the same setter
 * overwrites the value, but the log keeps both calls.
 */
#include "hosts/video/EffectDescriptorRecorder.h"

namespace videohost {

void* EffectDescriptorRecorder::Find(const Guid& iid) {
  // Logged before the decision, so refused and unknown interfaces show up in the log too.
  record_.calls.push_back("QueryInterface " + video::ToString(iid));
  // The class has two interface bases, so the cast picks the extension's own base before the
  // pointer becomes void*.
  if (iid == video::IEffectDescriptorExt::kIid && !refuseExtension) return static_cast<video::IEffectDescriptorExt*>(this);
  return nullptr;
}

Status EffectDescriptorRecorder::SetName(const char16_t* name) {
  record_.calls.push_back("SetName");
  record_.name = ToUtf8(name);
  return video::kOk;
}

Status EffectDescriptorRecorder::SetCategory(const char16_t* category) {
  record_.calls.push_back("SetCategory");
  record_.category = ToUtf8(category);
  return video::kOk;
}

Status EffectDescriptorRecorder::SetVersion(const char16_t* version) {
  record_.calls.push_back("SetVersion");
  record_.version = ToUtf8(version);
  return video::kOk;
}

Status EffectDescriptorRecorder::SetNumber(double value) {
  record_.calls.push_back("SetNumber");
  record_.number = value;
  return video::kOk;
}

Status EffectDescriptorRecorder::SetClassId(const Guid& classId) {
  record_.calls.push_back("SetClassId");
  record_.classId = classId;
  record_.hasClassId = true;
  return video::kOk;
}

Status EffectDescriptorRecorder::SetInteger(int32_t value) {
  record_.calls.push_back("SetInteger");
  record_.integer = value;
  return video::kOk;
}

Status EffectDescriptorRecorder::SetIntegerPair(int32_t first, int32_t second) {
  record_.calls.push_back("SetIntegerPair");
  record_.pairFirst = first;
  record_.pairSecond = second;
  return video::kOk;
}

Status EffectDescriptorRecorder::Touch() {
  record_.calls.push_back("Touch");
  return video::kOk;
}

Status EffectDescriptorRecorder::Clear() {
  // The log is moved out before the record is reset, so it survives with "Clear" at its end, while
  // hasClassId, hasKind and the values return to their defaults.
  std::vector<std::string> calls = std::move(record_.calls);
  calls.push_back("Clear");
  record_ = {};
  record_.calls = std::move(calls);
  return video::kOk;
}

Status EffectDescriptorRecorder::SetKind(int32_t first, int32_t second, int32_t third) {
  record_.calls.push_back("SetKind");
  record_.hasKind = true;
  record_.kind[0] = first;
  record_.kind[1] = second;
  record_.kind[2] = third;
  return video::kOk;
}

}  // namespace videohost
