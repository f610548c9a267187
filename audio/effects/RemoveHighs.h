// Remove Highs (QuarlithLowOnly): one resonant low-pass biquad, run without the runaway
// guard, with its corner frequency and resonance as the host's parameters.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CRemoveHighs : public CConstructAFilter {
 public:
  CRemoveHighs();
};
