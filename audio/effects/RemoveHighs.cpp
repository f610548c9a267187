/*
 * Wraps one biquad, fixed as a low pass, and gives its frequency and Q to the host over their full
 * ranges.
 */
#include "audio/effects/RemoveHighs.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kFrequency = 0;
constexpr int kResonance = 1;
// First control of the one block.
constexpr int kLowPass = 0;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.642f, {kLowPass + CBiQuadFilter::kFrequency}},
    {"Resonance", "", 0, 0.5f, {kLowPass + CBiQuadFilter::kQ}},
};
static_assert(TableFitsChain(kFullChain, {CBiQuadFilter::kParameterCount}, kUserParameters));
}  // namespace

CRemoveHighs::CRemoveHighs() {
  SetName("Quarlith Remove Highs");
  SetClassId(ClassId("QLlp"));

  CBiQuadFilter lowPass;
  // Without the guard a strong resonance passes as it is, which matters for high Q values such as
  // the 0.888 of Resonating. It is switched off before the block is added.
  lowPass.SetRunawayGuard(false);
  // By GraphicEQ's frequency scale, the default of 0.642 puts the corner near 1.5 kHz.
  AddBlock(*this, lowPass, kStage,
           {Fixed(0.0f), Driven(kFrequency, 0.0f, 1.0f), Driven(kResonance, 0.0f, 1.0f), Fixed(0.5f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Lose Highs", {0.642f, 0.5f}},
                         {"Rumble", {0.299f, 0.649f}},
                         {"Muted", {0.843f, 0.0f}},
                         {"Resonating", {0.612f, 0.888f}},
                     });
}
