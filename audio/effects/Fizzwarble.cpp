/*
 * Runs a ring modulator, a tone remover, a fade and a chorus in series and steers six of their
 * controls from two host parameters. The control offsets are running sums of the blocks' parameter
 * counts, so they hold only while the constructor adds the blocks in that same order. A Driven
 * setting there needs its matching entry in the parameter table.
 */
#include "audio/effects/Fizzwarble.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Chorus.h"
#include "audio/framework/Fade.h"
#include "audio/framework/RingMod.h"
#include "audio/framework/ToneRemover.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kFrabbleFactor = 0;
constexpr int kPain = 1;
// First control of each block.
constexpr int kRing = 0;
constexpr int kTone = kRing + CRingMod::kParameterCount;
constexpr int kLevel = kTone + CToneRemover::kParameterCount;
constexpr int kSmear = kLevel + CFade::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frabble Factor", "FF", kDisplayPercent, 1.0f, {kRing + CRingMod::kFrequency, kTone + CToneRemover::kFrequency}},
    {"Pain", "Arghs", kDisplayPercent, 0.858f,
     {kRing + CRingMod::kAmount, kTone + CToneRemover::kCut, kLevel + CFade::kFade, kSmear + CChorus::kMix}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CRingMod::kParameterCount, CToneRemover::kParameterCount, CFade::kParameterCount,
                              CChorus::kParameterCount},
                             kUserParameters));
}  // namespace

CFizzwarble::CFizzwarble() {
  SetName("Quarlith Fizzwarble");
  SetClassId(ClassId("QLgl"));

  CRingMod ring;
  // A range may run backwards: Frabble Factor takes the ring frequency from 0.861 down to 0, while
  // it takes the tone remover's frequency from 0.168 up to 0.737, so the two move against each
  // other.
  AddBlock(*this, ring, kStage, {Driven(kFrabbleFactor, 0.861f, 0.0f), Driven(kPain, 0.131f, 1.0f)});

  // This tone remover's sections keep any output within -1000 .. 1000 and drop the rest.
  CToneRemover tone;
  // Chosen before AddBlock, so the block is handed over with this step already in place.
  tone.SetSectionStep(SectionStep::kWindow);
  AddBlock(*this, tone, kStage,
           {Driven(kFrabbleFactor, 0.168f, 0.737f), Fixed(0.095f), Driven(kPain, 0.504f, 0.876f), Fixed(0.876f)});

  CFade level;
  // Pain lowers this control from 1.0 to 0.62 while it raises its three other targets in the ring
  // modulator, tone remover and chorus.
  AddBlock(*this, level, kStage, {Driven(kPain, 1.0f, 0.62f)});

  CChorus smear;
  AddBlock(*this, smear, kStage,
           {Fixed(0.415f), Fixed(0.455f), Fixed(0.585f), Fixed(0.48f), Fixed(0.925f), Fixed(0.82f), Fixed(0.79f),
            Fixed(0.5f), Driven(kPain, 0.504f, 0.92f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Tremolo", {1.0f, 0.873f}},
                         {"Pipes", {0.201f, 1.0f}},
                         {"Shrill", {0.664f, 1.0f}},
                     });
}
