// The parameter factory and parameter list the test host gives DefineParameters: every
// parameter created is kept (the host owns it); those added to the list are the effect's
// declared parameters, in declaration order.
#pragma once

#include <memory>
#include <vector>

#include "hosts/video/HostParameter.h"

namespace videohost {

class HostParameterSet final : public video::IParameterFactory, public video::IParameterList {
 public:
  VIDEOHOST_REFCOUNTED
  VIDEOHOST_UNUSED(3)
  VIDEOHOST_UNUSED(4)
  VIDEOHOST_UNUSED(5)
  Status CreateParameter(int32_t type, const Guid& iid, void** out) override;
  Status AddParameter(video::IEffectParameter* parameter) override;

  // Makes CreateParameter fail with `status` (0 serves again).
  void RefuseCreation(Status status) { refusal_ = status; }

  // Declared parameters, in the order they were added.
  const std::vector<HostParameter*>& Declared() const { return declared_; }
  HostParameter* Find(int32_t id) const;
  // Descriptions of references the plug-in still holds, beyond the list's own; empty
  // when everything it obtained was released.
  std::vector<std::string> Unreleased() const;
  // AddParameter calls with an object the host did not create.
  int ForeignParameters() const { return foreign_; }

 private:
  void* Find(const Guid&) { return nullptr; }

  HostRefCount refs_;
  Status refusal_ = video::kOk;
  std::vector<std::unique_ptr<HostParameter>> created_;
  std::vector<HostParameter*> declared_;
  int foreign_ = 0;
};

}  // namespace videohost
