// Sharpener (QuarlithSharpener): the signal split at a crossover; the noise-reduced low
// band plus the high band after compression and hard clipping.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CSharpener : public CCompactConstructAFilter {
 public:
  CSharpener();
};
