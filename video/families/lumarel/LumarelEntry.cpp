// The two exports of the vextralumarel deliverable (the host's `_registerEffects@8` and
// `_createEffect@4`, exported as plain C symbols; see video/host/HostInterfaces.h): two
// effects named "Lumarel", with one input and with two.
#include <new>

#include "video/families/common/InterfacePtr.h"
#include "video/families/lumarel/LumarelAdapterEffect.h"

namespace {

using video::lumarel::LumarelAdapterEffect;

constexpr char16_t kCategory[] = u"Vextra";
constexpr char16_t kName[] = u"Lumarel";
constexpr char16_t kVersion[] = u"1.0";
constexpr int32_t kKind = 1;
constexpr int32_t kPairSecond = 13;

struct AdapterEffect {
  video::Guid classId;
  int32_t inputs;  // the first value of SetIntegerPair
};
constexpr AdapterEffect kEffects[2] = {{video::lumarel::kSingleInputClassId, 1},
                                       {video::lumarel::kTwoInputClassId, 2}};

void Describe(video::IEffectDescriptor* descriptor, const AdapterEffect& effect) {
  descriptor->SetCategory(kCategory);
  descriptor->SetName(kName);
  descriptor->SetClassId(effect.classId);
  descriptor->SetVersion(kVersion);
  video::InterfacePtr<video::IEffectDescriptorExt> extension;
  if (descriptor->QueryInterface(video::IEffectDescriptorExt::kIid, extension.Out()) == video::kOk && extension)
    extension->SetKind(kKind, 0, 0);
  extension.Reset();
  descriptor->SetIntegerPair(effect.inputs, kPairSecond);
}

}  // namespace

// Registration stops after the first effect when the host answers it with a non-zero status.
extern "C" __attribute__((visibility("default"))) video::Status registerEffects(video::IEffectRegistry* registry,
                                                                                video::IEffectDescriptor* descriptor) {
  if (registry == nullptr || descriptor == nullptr) return video::kNoInterface;
  Describe(descriptor, kEffects[0]);
  const video::Status status = registry->RegisterEffect(descriptor);
  if (status != video::kOk) return status;
  descriptor->Clear();
  Describe(descriptor, kEffects[1]);
  return registry->RegisterEffect(descriptor);
}

// Null for any other class id.
extern "C" __attribute__((visibility("default"))) video::IEffect* createEffect(const video::Guid* classId) {
  if (classId == nullptr) return nullptr;
  for (const AdapterEffect& effect : kEffects) {
    if (*classId == effect.classId) return new (std::nothrow) LumarelAdapterEffect(effect.inputs == 1);
  }
  return nullptr;
}
