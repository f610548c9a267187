// Audio Polish (QuarlithAudioPolish): a general clean-up: noise reduction and levelling,
// a high shelf for brightness, compression and a touch of room, in series.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CAudioPolish : public CCompactConstructAFilter {
 public:
  CAudioPolish();
};
