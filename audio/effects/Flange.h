// Flange (QuarlithFlange): the chorus as a flanger (short delay, strong feedback), followed
// by a high pass.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CFlange : public CCompactConstructAFilter {
 public:
  CFlange();
};
