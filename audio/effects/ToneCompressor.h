// Tone Compressor (QuarlithToneCompressor): compresses one band around a centre frequency
// while the rest of the signal passes a notch untouched. Width narrows or widens both filters;
// Threshold raises the compander's input gain and lowers its output gain by the same amount.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CToneCompressor : public CConstructAFilter {
 public:
  CToneCompressor();
};
