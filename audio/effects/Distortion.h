// Distortion (QuarlithDistortion): one hard clipper; Distortion raises the drive from 0 to
// 60 dB while lowering the output level.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CDistortion : public CCompactConstructAFilter {
 public:
  CDistortion();
};
