// Sound Expander (QuarlithSoundExpander): one compander in pure downward expansion below
// -1.5 dB with a make-up gain; Expansion deepens the expansion, lengthens the release and
// trims the input together.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CSoundExpander : public CCompactConstructAFilter {
 public:
  CSoundExpander();
};
