// Adjust Lows (QuarlithAdjustLows): one low-shelf biquad, run without the runaway guard.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CAdjustLows : public CConstructAFilter {
 public:
  CAdjustLows();
};
