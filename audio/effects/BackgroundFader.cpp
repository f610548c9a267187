#include "audio/effects/BackgroundFader.h"

#include "audio/framework/ChainWiring.h"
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
  const float fader[] = {0.52f, 0.0f, 1.0f, 0.0f, 0.52f, 0.03f, 0.235f, 0.635f, 0.505f};
  CCompander compander;
  SetPrototypeParameters(compander,
                         {fader[0], fader[1], fader[2], fader[3], fader[4], fader[5], fader[6], fader[7], fader[8]});
  AddFilter(&compander, false, kStage);
  for (int i = 0; i < CCompander::kParameterCount; ++i) FixControl(*this, i, fader[i]);
  DriveControl(*this, CCompander::kExpand, kFade, 0.0f, 1.0f);
  DriveControl(*this, CCompander::kExpandThreshold, kThreshold, 0.52f, 1.0f);

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Moderate", {0.59f, 0.335f}},
                         {"Stronger", {0.76f, 0.42f}},
                         {"Noise Gate", {0.725f, 1.0f}},
                     });
}
