/*
 * Sets up a single gate whose three parameters all follow just two user parameters, with nothing
 * fixed.
 */
#include "audio/effects/AutoMute.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/NoiseGate.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kMinLevel = 0;
constexpr int kDecay = 1;
// The 1 in the Decay row shows the second listed control, the release.
constexpr UserParameterSpec kUserParameters[] = {
    {"Min Level", "dB", 0, 0.74f, {CNoiseGate::kThreshold}},
    {"Decay", "ms", 1, 0.195f, {CNoiseGate::kAttack, CNoiseGate::kRelease}},
};
static_assert(TableFitsChain(kCompactChain, {CNoiseGate::kParameterCount}, kUserParameters));
}  // namespace

CAutoMute::CAutoMute() {
  SetName("Quarlith Auto Mute");
  SetClassId(ClassId("QLgt"));

  CNoiseGate gate;
  // Release stretches far more than attack: at Decay 0 they are 0.015 and 0.005, at 1 they are
  // 0.175 and 0.03.
  AddBlock(*this, gate, kStage,
           {Driven(kMinLevel, 0.0f, 1.0f), Driven(kDecay, 0.005f, 0.03f), Driven(kDecay, 0.015f, 0.175f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Conversation", {0.74f, 0.195f}},
                         {"Minimal", {0.665f, 0.39f}},
                         {"Extreme", {0.91f, 0.35f}},
                     });
}
