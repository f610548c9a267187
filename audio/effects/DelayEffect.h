// Delay (QuarlithDelay): the two-tap echo block with fixed, light feedback and damping; the
// user sets the two delays and the wet/dry mix.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CDelayEffect : public CConstructAFilter {
 public:
  CDelayEffect();
};
