#include "audio/effects/Monoizer.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/MonoFilter.h"

CMonoizer::CMonoizer() {
  SetName("Quarlith Monofier");
  SetClassId(ClassId("QLmf"));

  constexpr int kPan = 0;
  CMonoFilter mono;
  const int c = AddBlock(*this, mono, 0, {Driven(kPan, 0.0f, 1.0f)});

  AddUserParameters(*this, {{"Pan", "", 0, 0.5f, {c + CMonoFilter::kPan}}});
  AddPrograms(*this, {
                         {"Center", {0.5f}},
                         {"Left", {0.0f}},
                         {"Right", {1.0f}},
                     });
}
