/*
 * Resolves a plug-in library's two exports and calls them for the host; each registration runs
 * against fresh recorders on the stack, whose contents are gathered into one result. Load returns
 * an object only when both pointers are set, so the later calls don't test them.
 */
#include "hosts/video/VideoPlugin.h"

#include <filesystem>

#include "hosts/video/EffectRegistryRecorder.h"

namespace videohost {

std::unique_ptr<VideoPlugin> VideoPlugin::Load(const std::string& path, std::string& error) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<VideoPlugin> plugin(new VideoPlugin);
  std::error_code ec;
  plugin->path_ = std::filesystem::absolute(path, ec).string();
  // A failed path conversion skips the load; the message quotes the caller's path, not the
  // absolute one.
  if (ec || !plugin->library_.Load(plugin->path_)) {
    error = "cannot load " + path;
    return nullptr;
  }
  plugin->registerEffects_ =
      reinterpret_cast<video::RegisterEffectsFunction>(plugin->library_.Symbol(video::kRegisterEffectsExport));
  plugin->createEffect_ =
      reinterpret_cast<video::CreateEffectFunction>(plugin->library_.Symbol(video::kCreateEffectExport));
  if (plugin->registerEffects_ == nullptr || plugin->createEffect_ == nullptr) {
    error = path + " lacks the exports " + video::kRegisterEffectsExport + " and " + video::kCreateEffectExport;
    return nullptr;
  }
  return plugin;
}

RegistrationResult VideoPlugin::Register(Status registryAnswer, bool refuseExtension) const {
  EffectDescriptorRecorder descriptor;
  descriptor.refuseExtension = refuseExtension;
  // Takes the descriptor, which is therefore declared first and destroyed last.
  EffectRegistryRecorder registry(descriptor);
  registry.SetAnswer(registryAnswer);
  RegistrationResult result;
  result.status = registerEffects_(&registry, &descriptor);
  result.effects = registry.Registered();
  result.calls = descriptor.Calls();
  result.foreignDescriptors = registry.ForeignDescriptors();
  // Counts are read after the export returns, while both recorders still exist.
  result.registryReferences = registry.RefCount();
  result.descriptorReferences = descriptor.RefCount();
  return result;
}

video::IEffect* VideoPlugin::CreateEffect(const Guid& classId) const { return createEffect_(&classId); }

}  // namespace videohost
