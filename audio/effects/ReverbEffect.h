// Reverb (QuarlithReverb): two early echoes whose spacing grows with the room, then the
// reverb.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CReverbEffect : public CCompactConstructAFilter {
 public:
  CReverbEffect();
};
