/*
 * Exposes one tone remover almost directly, each of four user parameters driving the control of
 * the same number. The numbers 0 to 3 in the settings are table rows, so reordering the table
 * would rewire the effect.
 */
#include "audio/effects/ToneEliminator.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/ToneRemover.h"

namespace {
constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.231f, {CToneRemover::kFrequency}},
    {"Width", "", kDisplayPercent, 0.261f, {CToneRemover::kWidth}},
    {"Cut/Boost", "dB", 0, 0.097f, {CToneRemover::kCut}},
    {"Harmonics", "", 0, 0.134f, {CToneRemover::kHarmonics}},
};
static_assert(TableFitsChain(kCompactChain, {CToneRemover::kParameterCount}, kUserParameters));
}  // namespace

CToneEliminator::CToneEliminator() {
  SetName("Quarlith Tone Eliminator");
  SetClassId(ClassId("QLte"));

  CToneRemover tones;
  // The section step is chosen before the block goes into the chain.
  tones.SetSectionStep(SectionStep::kHistoryKept);
  // Width alone is limited, to 0.022 at the narrow end and 0.263 at the wide end; the other three
  // cover their whole range.
  AddBlock(*this, tones, 0,
           {Driven(0, 0.0f, 1.0f), Driven(1, 0.022f, 0.263f), Driven(2, 0.0f, 1.0f), Driven(3, 0.0f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Remove 60 Hz", {0.231f, 0.261f, 0.097f, 0.134f}},
                         {"Find Tone", {0.343f, 0.112f, 1.0f, 0.022f}},
                     });
}
