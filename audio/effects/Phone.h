// Phone (QuarlithPhone): a telephone or small speaker. A band-pass, a gain and a compander
// in series; Size moves the band down and widens it while lowering the gain, and Mute
// raises the compander's expansion threshold so quiet passages are pushed down.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CPhone : public CCompactConstructAFilter {
 public:
  CPhone();
};
