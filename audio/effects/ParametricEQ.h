// Parametric EQ (QuarlithParametricEQ): one tone remover used as a single band that cuts or
// boosts; its Harmonics parameter is held at 0, so only the fundamental acts.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CParametricEQ : public CConstructAFilter {
 public:
  CParametricEQ();
};
