// The layout of the two band dynamics effects: stage 0 a notch at the centre frequency (all
// but the band), stage 1 a band pass at the same frequency followed by a compander. Both
// filters follow Frequency; Width 1 gives both the widest band (Q 0.03), Width 0 the
// narrowest (Q 32).
#pragma once

#include <initializer_list>

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Compander.h"

namespace toneband {

// User parameters of both effects.
constexpr int kFrequency = 0;
constexpr int kWidth = 1;
constexpr int kAmount = 2;  // Compression or Expansion
constexpr int kThreshold = 3;

// First control of each block: the notch, the band pass, the compander.
constexpr int kNotchFilter = 0;
constexpr int kBandFilter = kNotchFilter + CBiQuadFilter::kParameterCount;
constexpr int kCompander = kBandFilter + CBiQuadFilter::kParameterCount;

// The blocks' parameter counts in slot order, for the builders' table checks.
constexpr std::initializer_list<int> kBlockParameterCounts = {
    CBiQuadFilter::kParameterCount, CBiQuadFilter::kParameterCount, CCompander::kParameterCount};

// Adds the notch, the band pass and the compander with `compander` settings.
void AddToneBand(CConstructAFilter& chain, std::initializer_list<BlockSetting> compander);

}  // namespace toneband
