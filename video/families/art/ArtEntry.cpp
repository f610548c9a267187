// The two exports of every art-family deliverable (the host's `_registerEffects@8` and
// `_createEffect@4`, exported as plain C symbols; see video/host/HostInterfaces.h).
// The deliverable's effect file supplies DeliverableEffect().
#include "video/families/art/ArtEffect.h"
#include "video/families/common/Registration.h"

namespace {

constexpr char16_t kCategory[] = u"Quarlith";
constexpr char16_t kVersion[] = u"1.0";
constexpr int32_t kRegistrationInteger = 0;
constexpr int32_t kPairSecond = 4;

}  // namespace

extern "C" __attribute__((visibility("default"))) video::Status registerEffects(video::IEffectRegistry* registry,
                                                                                video::IEffectDescriptor* descriptor) {
  if (registry == nullptr || descriptor == nullptr) return video::kNoInterface;
  const video::art::EffectInfo& effect = video::art::DeliverableEffect();
  descriptor->SetCategory(kCategory);
  descriptor->SetName(effect.name);
  descriptor->SetClassId(effect.classId);
  descriptor->SetVersion(kVersion);
  if (effect.setsInteger) descriptor->SetInteger(kRegistrationInteger);
  return video::FinishRegistration(registry, descriptor, effect.kind, kPairSecond);
}

// The class id is not checked: the file has one effect.
extern "C" __attribute__((visibility("default"))) video::IEffect* createEffect(const video::Guid*) {
  return video::art::DeliverableEffect().create();
}
