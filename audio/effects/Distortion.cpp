/*
 * Drives both settings of a clipper from a single user parameter.
 */
#include "audio/effects/Distortion.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Clip.h"

namespace {
constexpr int kStage = 0;
constexpr int kDistortion = 0;  // the one user parameter
constexpr UserParameterSpec kUserParameters[] = {
    {"Distortion", "", kDisplayPercent, 0.215f, {CClip::kClip, CClip::kLevel}},
};
static_assert(TableFitsChain(kCompactChain, {CClip::kParameterCount}, kUserParameters));
}  // namespace

CDistortion::CDistortion() {
  SetName("Quarlith Distortion");
  SetClassId(ClassId("QLdt"));

  CClip clip;
  // Full Distortion pairs clip 1.0 with level 0.775, since a heavily clipped wave is louder on
  // average for the same peak; at 0 the level is 1.0.
  AddBlock(*this, clip, kStage, {Driven(kDistortion, 0.0f, 1.0f), Driven(kDistortion, 1.0f, 0.775f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Slight", {0.215f}},
                         {"Moderate", {0.545f}},
                         {"Pain", {1.0f}},
                     });
}
