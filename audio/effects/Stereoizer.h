// Stereoizer (QuarlithStereoizer): widens a stereo image by delaying the high band on one
// side and the low band on the other. Expansion lengthens both delays and raises both mixes
// from dry to fully delayed; at full Expansion each side carries the other's input, so the
// channels swap. Built on the compact chain.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CStereoizer : public CCompactConstructAFilter {
 public:
  CStereoizer();
};
