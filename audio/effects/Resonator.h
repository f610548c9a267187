// Resonator (QuarlithResonator): the tone remover as a boost, so a tone and its harmonics
// ring out; Spread widens the bands and adds harmonics together.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CResonator : public CCompactConstructAFilter {
 public:
  CResonator();
};
