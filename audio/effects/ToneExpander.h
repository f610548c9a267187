// Tone Expander (QuarlithToneExpander): the Tone Compressor's layout with an expanding
// compander on the band; Threshold lowers the compander's input gain while raising its output
// gain. Built with the COM-shaped identifier query.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CToneExpander : public CConstructAFilter {
 public:
  CToneExpander();
};
