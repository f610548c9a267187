/*
 * Puts the shared band layout to work as an expander, leaving the compander's compression at 0.0.
 * The offsets and filter settings come from the shared code, so just the table and the nine
 * compander settings belong to this effect.
 */
#include "audio/effects/ToneExpander.h"

#include "audio/effects/ToneBand.h"

using namespace toneband;

namespace {
constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.187f, {kNotchFilter + CBiQuadFilter::kFrequency, kBandFilter + CBiQuadFilter::kFrequency}},
    {"Width", "", kDisplayPercent, 0.873f, {kNotchFilter + CBiQuadFilter::kQ, kBandFilter + CBiQuadFilter::kQ}},
    {"Expansion", "", 0, 0.94f, {kCompander + CCompander::kExpand, kCompander + CCompander::kExpandThreshold}},
    {"Threshold", "dB", 1, 0.306f, {kCompander + CCompander::kPreGain, kCompander + CCompander::kPostGain}},
};
static_assert(TableFitsChain(kFullChain, kBlockParameterCounts, kUserParameters));
}  // namespace

CToneExpander::CToneExpander() {
  SetName("Quarlith Tone Expander");
  SetClassId(ClassId("QLtx"));

  // Threshold 0 gives pre gain 1.0 and post gain 0.0; Threshold 1 gives 0.438 and 0.562, the same
  // sum. Expansion raises the expand threshold from 0.803 to 1.0 along with the amount, so more of
  // the band falls under it.
  AddToneBand(*this, {Driven(kThreshold, 1.0f, 0.438f), Fixed(0.0f), Fixed(1.0f), Driven(kAmount, 0.0f, 1.0f),
                      Driven(kAmount, 0.803f, 1.0f), Fixed(0.066f), Fixed(0.197f), Fixed(0.956f),
                      Driven(kThreshold, 0.0f, 0.562f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Hiss Reduction", {0.843f, 0.903f, 0.94f, 0.276f}},
                         {"Dynamic Bass", {0.187f, 0.873f, 0.94f, 0.306f}},
                         {"Voice Auto Mute", {0.5f, 0.933f, 0.948f, 0.351f}},
                     });
}
