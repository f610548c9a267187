/*
 * Uses one tone remover the other way round, to boost a tone and its harmonics instead of cutting
 * them. Three host parameters drive its four controls, with Spread setting both the width and the
 * harmonics.
 */
#include "audio/effects/Resonator.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/ToneRemover.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kTone = 0;
constexpr int kSpread = 1;
constexpr int kStrength = 2;
constexpr UserParameterSpec kUserParameters[] = {
    {"Tone", "Hz", 0, 0.284f, {CToneRemover::kFrequency}},
    {"Spread", "", kDisplayPercent, 0.679f, {CToneRemover::kWidth, CToneRemover::kHarmonics}},
    {"Strength", "dB", 0, 0.575f, {CToneRemover::kCut}},
};
static_assert(TableFitsChain(kCompactChain, {CToneRemover::kParameterCount}, kUserParameters));
}  // namespace

CResonator::CResonator() {
  SetName("Quarlith Resonator");
  SetClassId(ClassId("QLrz"));

  CToneRemover ringing;
  // Strength starts at 0.489, about where the cut control turns from cutting to boosting, and
  // rises to the full boost at 1.0. For the Tone preset, a Spread of 0.149 gives a width of 0.029
  // + 0.149 * 0.183, about 0.056.
  AddBlock(*this, ringing, kStage,
           {Driven(kTone, 0.0f, 1.0f), Driven(kSpread, 0.029f, 0.212f), Driven(kStrength, 0.489f, 1.0f),
            Driven(kSpread, 0.0f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Pipe", {0.381f, 1.0f, 0.746f}},
                         {"Rumble", {0.082f, 0.619f, 0.537f}},
                         {"Tone", {0.522f, 0.149f, 1.0f}},
                         {"Elastic Band", {0.284f, 0.679f, 0.575f}},
                     });
}
