// The layout of the two band dynamics effects: stage 0 a notch at the centre frequency (all
// but the band), stage 1 a band pass at the same frequency followed by a compander. Both
// filters follow Frequency; Width 1 gives both the widest band (Q 0.03), Width 0 the
// narrowest (Q 32).
#pragma once

#include <initializer_list>

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"

namespace toneband {

// User parameters of both effects.
constexpr int kFrequency = 0;
constexpr int kWidth = 1;
constexpr int kAmount = 2;  // Compression or Expansion
constexpr int kThreshold = 3;

// The filters' controls the user parameters drive: the notch's come first.
constexpr int kNotchFrequency = CBiQuadFilter::kFrequency;
constexpr int kBandFrequency = CBiQuadFilter::kParameterCount + CBiQuadFilter::kFrequency;
constexpr int kNotchQ = CBiQuadFilter::kQ;
constexpr int kBandQ = CBiQuadFilter::kParameterCount + CBiQuadFilter::kQ;

// Adds the notch, the band pass and the compander with `compander` settings; returns the
// compander's first control.
int AddToneBand(CConstructAFilter& chain, std::initializer_list<BlockSetting> compander);

}  // namespace toneband
