/*
 * Creates parameters for a plug-in, records which of them it declares, and reports references left
 * over afterwards. created_ owns the objects, while declared_ holds plain pointers to them, so a
 * parameter stays valid here even after the plug-in releases it.
 */
#include "hosts/video/HostParameterSet.h"

#include <algorithm>

namespace videohost {

Status HostParameterSet::CreateParameter(int32_t type, const Guid& iid, void** out) {
  if (out == nullptr) return video::kNoInterface;
  *out = nullptr;
  // Tested before the type, so a refusal status is returned for unknown types too.
  if (refusal_ != video::kOk) return refusal_;
  switch (type) {
    case video::kNumberParameter:
    case video::kIntegerParameter:
    case video::kChoiceParameter:
    case video::kBoolParameter:
    case video::kDataParameter:
      break;
    default:
      return kNotServed;
  }
  auto parameter = std::make_unique<HostParameter>(static_cast<video::ParameterType>(type));
  const Status status = parameter->QueryInterface(iid, out);
  // Kept even when the requested interface was not found; the plug-in then gets the failure status
  // and a null pointer.
  created_.push_back(std::move(parameter));
  return status;
}

Status HostParameterSet::AddParameter(video::IEffectParameter* parameter) {
  // Matches by address, so an object from elsewhere is counted as foreign without being called.
  auto it = std::find_if(created_.begin(), created_.end(), [parameter](const auto& p) {
    return static_cast<video::IEffectParameter*>(p.get()) == parameter;
  });
  if (it == created_.end()) {
    ++foreign_;
    return kNotServed;
  }
  (*it)->AddRef();  // the list's own reference
  declared_.push_back(it->get());
  return video::kOk;
}

HostParameter* HostParameterSet::Find(int32_t id) const {
  for (HostParameter* p : declared_)
    if (p->Info().id == id) return p;
  return nullptr;
}

std::vector<std::string> HostParameterSet::Unreleased() const {
  std::vector<std::string> held;
  for (const auto& p : created_) {
    // Each AddParameter adds one reference. Creating gives count 1, adding makes it 2 and the
    // plug-in's release brings it back to 1, which equals one listing and is not reported.
    const int32_t listed = static_cast<int32_t>(std::count(declared_.begin(), declared_.end(), p.get()));
    if (p->RefCount() != listed)
      held.push_back("parameter '" + p->Info().name + "' count " + std::to_string(p->RefCount()));
    if (p->OutstandingPartReferences() != 0)
      held.push_back("range or value of '" + p->Info().name + "' count " +
                     std::to_string(p->OutstandingPartReferences()));
  }
  return held;
}

}  // namespace videohost
