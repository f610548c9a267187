/*
 * Uses only the expander half of a compander: Threshold decides where the fade begins and Fade how
 * strong it is, while the other seven settings stay put.
 */
#include "audio/effects/BackgroundFader.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kThreshold = 0;
constexpr int kFade = 1;
constexpr UserParameterSpec kUserParameters[] = {
    {"Threshold", "dB", 0, 0.59f, {CCompander::kExpandThreshold}},
    {"Fade", "", kDisplayPercent, 0.335f, {CCompander::kExpand}},
};
static_assert(TableFitsChain(kCompactChain, {CCompander::kParameterCount}, kUserParameters));
}  // namespace

CBackgroundFader::CBackgroundFader() {
  SetName("Quarlith Background Fader");
  SetClassId(ClassId("QLdn"));

  // Pure downward expansion below the Threshold; nothing is compressed.
  CCompander compander;
  // Fade maps 0 to 0 and 1 to 1, but Threshold covers only 0.52 to 1.0 of the block's own range,
  // so a user value of 0 becomes 0.52 in the block.
  AddBlock(*this, compander, kStage,
           {Fixed(0.52f), Fixed(0.0f), Fixed(1.0f), Driven(kFade, 0.0f, 1.0f), Driven(kThreshold, 0.52f, 1.0f),
            Fixed(0.03f), Fixed(0.235f), Fixed(0.635f), Fixed(0.505f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Moderate", {0.59f, 0.335f}},
                         {"Stronger", {0.76f, 0.42f}},
                         {"Noise Gate", {0.725f, 1.0f}},
                     });
}
