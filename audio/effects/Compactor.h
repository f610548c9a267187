// Compactor (QuarlithCompactor): a one-knob compressor. Compression raises the ratio, lowers
// the threshold and trims the output of one compander together.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CCompactor : public CConstructAFilter {
 public:
  CCompactor();
};
