// Noise Reduction (QuarlithNoiseReduction): one spectral noise-reduction block. Its output
// is one analysis frame (1024 samples) late; the plug-in reports no latency to the host.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CNoiseReductionEffect : public CCompactConstructAFilter {
 public:
  CNoiseReductionEffect();
};
