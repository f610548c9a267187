// Insectoid (QuarlithInsectoid): an insect-like buzz. The rectifier's centred magnitude, then
// a band pass and a gain; Mutate raises the rectified share, the band's resonance and the gain
// together, and Pitch moves the band.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CInsectoid : public CConstructAFilter {
 public:
  CInsectoid();
};
