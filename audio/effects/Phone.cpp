#include "audio/effects/Phone.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/ChainWiring.h"
#include "audio/framework/Compander.h"
#include "audio/framework/Gain.h"

namespace {
constexpr int kStage = 0;  // band-pass, gain and compander in series
// User parameters.
constexpr int kSize = 0;
constexpr int kMute = 1;
// First control of each block.
constexpr int kBandControls = 0;
constexpr int kGainControls = kBandControls + CBiQuadFilter::kParameterCount;
constexpr int kCompanderControls = kGainControls + CGain::kParameterCount;
constexpr UserParameterSpec kUserParameters[] = {
    {"Size",
     "",
     kDisplayPercent,
     0.395f,
     {kBandControls + CBiQuadFilter::kFrequency, kBandControls + CBiQuadFilter::kQ, kGainControls + CGain::kGain}},
    {"Mute", "dB", 0, 0.195f, {kCompanderControls + CCompander::kExpandThreshold}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CBiQuadFilter::kParameterCount, CGain::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));
}  // namespace

CPhone::CPhone() {
  SetName("Quarlith Phone");
  SetClassId(ClassId("QLtp"));

  CBiQuadFilter band;
  SetPrototypeParameters(band, {0.36f, 0.78f, 0.81f, 0.46f});
  AddFilter(&band, false, kStage);
  FixControl(*this, kBandControls + CBiQuadFilter::kFilter, 0.36f);  // band pass
  DriveControl(*this, kBandControls + CBiQuadFilter::kFrequency, kSize, 0.78f, 0.635f);
  DriveControl(*this, kBandControls + CBiQuadFilter::kQ, kSize, 0.81f, 0.6f);
  FixControl(*this, kBandControls + CBiQuadFilter::kGain, 0.46f);

  CGain level;
  AddFilter(&level, false, kStage);
  DriveControl(*this, kGainControls + CGain::kGain, kSize, 0.665f, 0.52f);

  const float squash[] = {0.5f, 0.91f, 0.81f, 0.65f, 0.0f, 0.02f, 0.04f, 0.36f, 0.505f};
  CCompander compander;
  SetPrototypeParameters(
      compander, {squash[0], squash[1], squash[2], squash[3], squash[4], squash[5], squash[6], squash[7], squash[8]});
  AddFilter(&compander, false, kStage);
  for (int i = 0; i < CCompander::kParameterCount; ++i) FixControl(*this, kCompanderControls + i, squash[i]);
  DriveControl(*this, kCompanderControls + CCompander::kExpandThreshold, kMute, 0.0f, 1.0f);

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Desk Phone", {0.395f, 0.195f}},
                         {"Cel Phone", {0.135f, 0.14f}},
                         {"Speaker", {0.805f, 0.62f}},
                     });
}
