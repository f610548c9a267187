#include "audio/effects/SoundExpander.h"

#include "audio/framework/ChainWiring.h"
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
  const float expander[] = {0.465f, 0.0f, 1.0f, 0.0f, 0.985f, 0.03f, 0.095f, 0.71f, 0.5f};
  CCompander compander;
  SetPrototypeParameters(compander, {expander[0], expander[1], expander[2], expander[3], expander[4], expander[5],
                                     expander[6], expander[7], expander[8]});
  AddFilter(&compander, false, kStage);
  for (int i = 0; i < CCompander::kParameterCount; ++i) FixControl(*this, i, expander[i]);
  DriveControl(*this, CCompander::kPreGain, kExpansion, 0.465f, 0.555f);
  DriveControl(*this, CCompander::kExpand, kExpansion, 0.0f, 0.82f);
  DriveControl(*this, CCompander::kRelease, kExpansion, 0.095f, 0.265f);
  DriveControl(*this, CCompander::kPostGain, kGain, 0.5f, 1.0f);

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Moderate", {0.545f, 0.284f}},
                         {"Explosive", {1.0f, 0.285f}},
                         {"Subtle", {0.201f, 0.03f}},
                     });
}
