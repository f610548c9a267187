// Under Water (QuarlithUnderWater): an expander, two slow ring modulators, a randomly
// swept resonant low pass and a compander: the muffled, bubbling sound of a voice under water.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CUnderWater : public CCompactConstructAFilter {
 public:
  CUnderWater();
};
