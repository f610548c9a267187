/*
 * Builds a small-speaker sound from a band pass, a gain and a compander in series. Size drives
 * three controls across the first two blocks, and Mute drives one in the third. Each offset adds
 * the previous block's control count, so the constructor has to add the blocks in the order the
 * offsets assume.
 */
#include "audio/effects/Phone.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/effects/BlockSettings.h"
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

  CBiQuadFilter band;  // band pass
  // Both driven ranges run downwards as Size grows. On the frequency scale of GraphicEQ's band
  // table, 0.78 is about 4.3 kHz and 0.635 about 1.4 kHz, so the largest size sits some 1.6
  // octaves lower.
  AddBlock(*this, band, kStage, {Fixed(0.36f), Driven(kSize, 0.78f, 0.635f), Driven(kSize, 0.81f, 0.6f), Fixed(0.46f)});
  CGain level;
  AddBlock(*this, level, kStage, {Driven(kSize, 0.665f, 0.52f)});
  CCompander compander;
  // Mute has the whole range of the expansion threshold, and the other eight settings stay
  // constant.
  AddBlock(*this, compander, kStage,
           {Fixed(0.5f), Fixed(0.91f), Fixed(0.81f), Fixed(0.65f), Driven(kMute, 0.0f, 1.0f), Fixed(0.02f), Fixed(0.04f),
            Fixed(0.36f), Fixed(0.505f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Desk Phone", {0.395f, 0.195f}},
                         {"Cel Phone", {0.135f, 0.14f}},
                         {"Speaker", {0.805f, 0.62f}},
                     });
}
