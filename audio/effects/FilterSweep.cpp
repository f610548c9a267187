/*
 * Builds a plug-in from one multi filter, with six host parameters that each move a single control
 * of it. The table names the control a parameter reaches, while Driven in the constructor gives
 * the range it covers there, so both places have to agree. Blocks are added first, then the host
 * parameters, then the presets.
 */
#include "audio/effects/FilterSweep.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/MultiFilter.h"

namespace {
constexpr int kStage = 0;
// User parameters.
enum User { kFilter, kCentre, kResonance, kShape, kRate, kRange };
// First control of the one block.
constexpr int kSweep = 0;

constexpr UserParameterSpec kUserParameters[] = {
    {"Filter", "", 0, 0.0f, {kSweep + CMultiFilter::kFilter}},
    {"Center Frequency", "Hz", 0, 0.649f, {kSweep + CMultiFilter::kFrequency}},
    {"Resonance", "", 0, 0.522f, {kSweep + CMultiFilter::kQ}},
    {"Sweep Shape", "", 0, 0.567f, {kSweep + CMultiFilter::kLfo}},
    {"Sweep Rate", "Hz", 0, 0.276f, {kSweep + CMultiFilter::kRate}},
    {"Sweep Range", "", 0, 0.851f, {kSweep + CMultiFilter::kMagnitude}},
};
static_assert(TableFitsChain(kFullChain, {CMultiFilter::kParameterCount}, kUserParameters));
}  // namespace

CFilterSweep::CFilterSweep() {
  SetName("Quarlith Filter Sweep");
  SetClassId(ClassId("QLfs"));

  CMultiFilter sweep;
  // Settings follow the block's control order, not the User order, so fixed values sit between
  // driven ones. Filter ends at 0.482, which covers the four types on offer. Shape ends at 0.774,
  // short of the 1.0 that Radio uses on the same control for a random sweep.
  AddBlock(*this, sweep, kStage,
           {Driven(kFilter, 0.0f, 0.482f), Driven(kCentre, 0.0f, 1.0f), Driven(kResonance, 0.0f, 1.0f), Fixed(0.5f),
            Driven(kShape, 0.0f, 0.774f), Driven(kRate, 0.0f, 1.0f), Driven(kRange, 0.0f, 1.0f), Fixed(0.0f),
            Fixed(1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Low Rising", {0.0f, 0.649f, 0.522f, 0.567f, 0.276f, 0.851f}},
                         {"Wet", {0.284f, 0.649f, 0.709f, 0.216f, 0.858f, 0.455f}},
                         {"Alien Helicopter", {0.037f, 0.53f, 0.463f, 0.799f, 0.94f, 1.0f}},
                         {"Garbled", {0.888f, 0.522f, 0.597f, 0.0f, 1.0f, 0.799f}},
                     });
}
