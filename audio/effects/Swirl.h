// Swirl (QuarlithSwirl): the signal through two resonant filters whose frequencies wander
// at random, a low pass and a high pass in parallel, each followed by a hard compressor.
// Movement makes both sweeps faster and narrower.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CSwirl : public CConstructAFilter {
 public:
  CSwirl();
};
