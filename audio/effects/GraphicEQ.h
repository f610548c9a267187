// Graphic EQ (QuarlithGraphicEQ): nine biquads in series at fixed frequencies (a low shelf,
// seven peaking sections, a high shelf), each band's gain spanning -24 dB to +24 dB.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CGraphicEQ : public CConstructAFilter {
 public:
  CGraphicEQ();
};
