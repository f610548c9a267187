/*
 * Wraps one mono filter and hands its pan control to the host as the only parameter.
 */
#include "audio/effects/Monoizer.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/MonoFilter.h"

namespace {
constexpr int kPan = 0;  // the one user parameter

constexpr UserParameterSpec kUserParameters[] = {{"Pan", "", 0, 0.5f, {CMonoFilter::kPan}}};
static_assert(TableFitsChain(kFullChain, {CMonoFilter::kParameterCount}, kUserParameters));
}  // namespace

CMonoizer::CMonoizer() {
  SetName("Quarlith Monofier");
  SetClassId(ClassId("QLmf"));

  CMonoFilter mono;
  // Pan covers the control's whole range, so the presets are plain positions: 0 is left, 0.5 the
  // centre and 1 right.
  AddBlock(*this, mono, 0, {Driven(kPan, 0.0f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Center", {0.5f}},
                         {"Left", {0.0f}},
                         {"Right", {1.0f}},
                     });
}
