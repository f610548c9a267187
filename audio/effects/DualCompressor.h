// Dual Compressor (QuarlithDualCompressor): a compressor on a high band and another on a low
// band, split at one frequency by a high-pass and a low-pass biquad; each band has its own
// amount of compression and output level. Second-generation interface, compact chain.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CDualCompressor : public CCompactConstructAFilter {
 public:
  CDualCompressor();
};
