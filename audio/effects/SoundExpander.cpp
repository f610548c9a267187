/*
 * Sets up a single compander as an expander under two user parameters. With one block in the
 * chain, the control numbers are the compander's own, so the table adds no block offset.
 */
#include "audio/effects/SoundExpander.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kExpansion = 0;
constexpr int kGain = 1;
constexpr UserParameterSpec kUserParameters[] = {
    {"Expansion", "", 1, 0.545f, {CCompander::kPreGain, CCompander::kExpand, CCompander::kRelease}},
    {"Gain", "dB", 0, 0.284f, {CCompander::kPostGain}},
};
static_assert(TableFitsChain(kCompactChain, {CCompander::kParameterCount}, kUserParameters));
}  // namespace

CSoundExpander::CSoundExpander() {
  SetName("Quarlith Sound Expander");
  SetClassId(ClassId("QLex"));

  // Pure expansion below -1.5 dB; nothing is compressed (threshold at 0 dB, ratio 1:1).
  CCompander compander;
  // Expansion 0 gives pre gain 0.465, expand 0.0 and release 0.095; Expansion 1, as in Explosive,
  // gives 0.555, 0.82 and 0.265. Gain covers just the upper half of the post gain, 0.5 to 1.0.
  AddBlock(*this, compander, kStage,
           {Driven(kExpansion, 0.465f, 0.555f), Fixed(0.0f), Fixed(1.0f), Driven(kExpansion, 0.0f, 0.82f), Fixed(0.985f),
            Fixed(0.03f), Driven(kExpansion, 0.095f, 0.265f), Fixed(0.71f), Driven(kGain, 0.5f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Moderate", {0.545f, 0.284f}},
                         {"Explosive", {1.0f, 0.285f}},
                         {"Subtle", {0.201f, 0.03f}},
                     });
}
