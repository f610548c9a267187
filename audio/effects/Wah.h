// Wah (QuarlithWah): the multi filter as a resonant low pass at 1400 Hz swept by a sine LFO;
// Wee Factor sets the resonance, Speed and Range the sweep, Mix the wet share.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CWah : public CConstructAFilter {
 public:
  CWah();
};
