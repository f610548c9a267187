/*
 * Wraps one biquad, fixed as a high pass, and gives its frequency and Q to the host over their
 * full ranges.
 */
#include "audio/effects/RemoveLows.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kFrequency = 0;
constexpr int kResonance = 1;
// First control of the one block.
constexpr int kHighPass = 0;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.65f, {kHighPass + CBiQuadFilter::kFrequency}},
    {"Resonance", "", 0, 0.36f, {kHighPass + CBiQuadFilter::kQ}},
};
static_assert(TableFitsChain(kFullChain, {CBiQuadFilter::kParameterCount}, kUserParameters));
}  // namespace

CRemoveLows::CRemoveLows() {
  SetName("Quarlith Remove Lows");
  SetClassId(ClassId("QLhp"));

  CBiQuadFilter highPass;
  // Switched off before the block is added, so resonant settings such as the 0.86 of Cheesy Radio
  // are not held back.
  highPass.SetRunawayGuard(false);
  // The type 0.19 lies in the high-pass range, as does the 0.175 in Flange. The default frequency
  // of 0.65 is near 1.6 kHz on GraphicEQ's scale.
  AddBlock(*this, highPass, kStage,
           {Fixed(0.19f), Driven(kFrequency, 0.0f, 1.0f), Driven(kResonance, 0.0f, 1.0f), Fixed(0.5f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Bright", {0.65f, 0.36f}},
                         {"Cheesy Radio", {0.595f, 0.86f}},
                         {"Lose Lows", {0.343f, 0.0f}},
                     });
}
