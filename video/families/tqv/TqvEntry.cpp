// The two exports of every TQV deliverable (the host's `_registerEffects@8` and
// `_createEffect@4`, exported as plain C symbols; see video/host/HostInterfaces.h).
// The deliverable's effect file supplies DeliverableEffect().
#include "video/families/tqv/EffectBase.h"
#include "video/families/tqv/EffectInfo.h"
#include "video/host/EffectInterfaces.h"

namespace {

// Fixed registration values the host expects of this family.
constexpr char16_t kVersion[] = u"1.0";
constexpr double kRegistrationNumber = 1.0;
constexpr int32_t kRegistrationPairFirst = 1;
constexpr int32_t kRegistrationPairSecond = 4;
constexpr int32_t kRegistrationInteger = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) video::Status registerEffects(video::IEffectRegistry* registry,
                                                                                video::IEffectDescriptor* descriptor) {
  if (registry == nullptr || descriptor == nullptr) return video::kNoInterface;
  const video::tqv::EffectInfo& effect = video::tqv::DeliverableEffect();
  descriptor->SetCategory(effect.category);
  descriptor->SetName(effect.name);
  descriptor->SetClassId(effect.classId);
  descriptor->SetVersion(kVersion);
  descriptor->SetNumber(kRegistrationNumber);
  descriptor->SetIntegerPair(kRegistrationPairFirst, kRegistrationPairSecond);
  descriptor->SetInteger(kRegistrationInteger);
  return registry->RegisterEffect(descriptor);
}

// The class id is not checked: the file has one effect.
extern "C" __attribute__((visibility("default"))) video::IEffect* createEffect(const video::Guid*) {
  return video::tqv::DeliverableEffect().create();
}
