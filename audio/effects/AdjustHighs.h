// Adjust Highs (QuarlithAdjustHighs): one high-shelf biquad whose corner is held below
// fs / 2.01, with the runaway guard kept.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CAdjustHighs : public CConstructAFilter {
 public:
  CAdjustHighs();
};
