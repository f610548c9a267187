// Remove Lows (QuarlithHighOnly): one resonant high-pass biquad, run without the runaway
// guard, with its corner frequency and resonance as the host's parameters.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CRemoveLows : public CConstructAFilter {
 public:
  CRemoveLows();
};
