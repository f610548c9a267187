// The two exports of every strobe-family deliverable (the host's `_registerEffects@8` and
// `_createEffect@4`, exported as plain C symbols; see video/host/HostInterfaces.h).
// The deliverable's effect file supplies DeliverableEffect().
#include "video/families/common/Registration.h"
#include "video/families/strobe/StrobeEffect.h"

namespace {

constexpr char16_t kCategory[] = u"Quarlith";
constexpr char16_t kVersion[] = u"1.0";
constexpr double kRegistrationNumber = 1.0;
constexpr int32_t kRegistrationInteger = 0;
constexpr int32_t kKind = 2;

}  // namespace

extern "C" __attribute__((visibility("default"))) video::Status registerEffects(video::IEffectRegistry* registry,
                                                                                video::IEffectDescriptor* descriptor) {
  if (registry == nullptr || descriptor == nullptr) return video::kNoInterface;
  const video::strobe::EffectInfo& effect = video::strobe::DeliverableEffect();
  descriptor->SetCategory(kCategory);
  descriptor->SetName(effect.name);
  descriptor->SetClassId(effect.classId);
  if (effect.numberBeforeVersion) {
    descriptor->SetNumber(kRegistrationNumber);
    descriptor->SetVersion(kVersion);
  } else {
    descriptor->SetVersion(kVersion);
    descriptor->SetNumber(kRegistrationNumber);
  }
  descriptor->SetInteger(kRegistrationInteger);
  if (effect.touches) descriptor->Touch();
  return video::FinishRegistration(registry, descriptor, kKind, effect.pairSecond);
}

// The class id is not checked: the file has one effect.
extern "C" __attribute__((visibility("default"))) video::IEffect* createEffect(const video::Guid*) {
  return video::strobe::DeliverableEffect().create();
}
