/*
 * Splits sound into two parallel stages, then filters and expands each separately. The stage
 * number decides which band a block joins, while its controls are numbered by the order of the
 * AddBlock calls over both stages. Within a band the filter is added before the compander, so the
 * dynamics respond to that band alone.
 */
#include "audio/effects/DualExpander.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Compander.h"

namespace {
// The two parallel bands.
constexpr int kHigh = 0;
constexpr int kLow = 1;
// User parameters.
constexpr int kFrequency = 0;
constexpr int kExpandLow = 1;
constexpr int kExpandHigh = 2;
constexpr int kLowLevel = 3;
constexpr int kHighLevel = 4;
// First control of each block.
constexpr int kHighPass = 0;
constexpr int kLowPass = kHighPass + CBiQuadFilter::kParameterCount;
// Rows of 4, 4, 9 and 9 settings start at 0, 4, 8 and 17, so the high band owns controls 0 to 3
// and 8 to 16.
constexpr int kHighDynamics = kLowPass + CBiQuadFilter::kParameterCount;
constexpr int kLowDynamics = kHighDynamics + CCompander::kParameterCount;

// Frequency lists both corners so that the bands move together, and its 1 displays the second of
// them, the low pass.
constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 1, 0.351f, {kHighPass + CBiQuadFilter::kFrequency, kLowPass + CBiQuadFilter::kFrequency}},
    {"Expand Low", "", 0, 1.0f, {kLowDynamics + CCompander::kExpand, kLowDynamics + CCompander::kExpandThreshold}},
    {"Expand High", "", 0, 1.0f, {kHighDynamics + CCompander::kExpand, kHighDynamics + CCompander::kExpandThreshold}},
    {"Low Level", "dB", 0, 0.709f, {kLowDynamics + CCompander::kPreGain}},
    {"High Level", "dB", 0, 0.806f, {kHighDynamics + CCompander::kPreGain}},
};
static_assert(TableFitsChain(kFullChain,
                             {CBiQuadFilter::kParameterCount, CBiQuadFilter::kParameterCount,
                              CCompander::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));
}  // namespace

CDualExpander::CDualExpander() {
  SetName("Quarlith Dual Expander");
  SetClassId(ClassId("QLde"));

  CBiQuadFilter highPass, lowPass;
  AddBlock(*this, highPass, kHigh, {Fixed(0.197f), Driven(kFrequency, 0.0f, 0.949f), Fixed(0.489f), Fixed(0.0f)});
  // The low-pass setting stays above the high-pass one at both ends, 0.058 against 0 and 1.0
  // against 0.949, so the bands overlap slightly around the split.
  AddBlock(*this, lowPass, kLow, {Fixed(0.0f), Driven(kFrequency, 0.058f, 1.0f), Fixed(0.489f), Fixed(0.0f)});
  CCompander highDynamics, lowDynamics;
  // High Level drives the input gain, so raising it also lifts the band towards and past its
  // expand threshold; the output gain is fixed.
  AddBlock(*this, highDynamics, kHigh,
           {Driven(kHighLevel, 0.5018f, 0.739f), Fixed(0.825f), Fixed(1.0f), Driven(kExpandHigh, 0.0f, 0.891f),
            Driven(kExpandHigh, 0.854f, 0.971f), Fixed(0.029f), Fixed(0.051f), Fixed(0.825f), Fixed(0.496f)});
  AddBlock(*this, lowDynamics, kLow,
           {Driven(kLowLevel, 0.482f, 0.745f), Fixed(0.825f), Fixed(1.0f), Driven(kExpandLow, 0.0f, 0.891f),
            Driven(kExpandLow, 0.854f, 0.971f), Fixed(0.029f), Fixed(0.058f), Fixed(0.847f), Fixed(0.423f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"ExpandHighs", {0.388f, 0.0f, 0.866f, 0.0f, 0.955f}},
                         {"Explosive", {0.351f, 1.0f, 1.0f, 0.709f, 0.806f}},
                         {"Expand Lows", {0.41f, 1.0f, 0.0f, 0.791f, 0.0f}},
                     });
}
