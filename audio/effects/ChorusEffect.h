// Chorus (QuarlithChorus): the chorus block with its LFO fixed at a slow, strongly jittered
// sweep of 10 ms depth, the two channels about half a turn apart. Intensity adds voices,
// turns the feedback negative and raises the wet share; Delay sets the base delay.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CChorusEffect : public CConstructAFilter {
 public:
  CChorusEffect();
};
