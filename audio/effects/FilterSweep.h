// Filter Sweep (QuarlithFilterSweep): the multi filter with its type (low pass, high pass,
// band pass or notch), centre, resonance and LFO (sine, triangle, saw or square; rate and
// range) under the user's control.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CFilterSweep : public CConstructAFilter {
 public:
  CFilterSweep();
};
