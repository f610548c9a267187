// A video deliverable loaded by the test host: the library at an absolute path and its
// two exports. Registration runs the export against a recording registry and descriptor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hosts/video/EffectDescriptorRecorder.h"
#include "platform/win32/DynamicLibrary.h"
#include "video/host/EffectInterfaces.h"

namespace videohost {

struct RegistrationResult {
  Status status = video::kOk;
  std::vector<EffectRecord> effects;    // one per RegisterEffect call
  std::vector<std::string> calls;       // every call on the descriptor, in order
  int foreignDescriptors = 0;
  int32_t registryReferences = 0;       // still held by the plug-in afterwards
  int32_t descriptorReferences = 0;
};

class VideoPlugin {
 public:
  // Loads `path` (made absolute); null with `error` set when the file or an export is missing.
  static std::unique_ptr<VideoPlugin> Load(const std::string& path, std::string& error);

  // Calls the registration export once; the registry answers `registryAnswer`, and the
  // descriptor refuses IEffectDescriptorExt when `refuseExtension` is set.
  RegistrationResult Register(Status registryAnswer = video::kOk, bool refuseExtension = false) const;
  // Calls the creation export: a new object with count 0, or null.
  video::IEffect* CreateEffect(const Guid& classId) const;
  const std::string& Path() const { return path_; }

 private:
  VideoPlugin() = default;

  std::string path_;
  platform::DynamicLibrary library_;
  video::RegisterEffectsFunction registerEffects_ = nullptr;
  video::CreateEffectFunction createEffect_ = nullptr;
};

}  // namespace videohost
