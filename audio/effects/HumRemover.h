// Hum Remover (QuarlithHumRemover): cuts a mains frequency between 40 and 75 Hz and its
// harmonics. Strength deepens the cut and widens the bands together; Hum Distortion adds
// harmonics.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CHumRemover : public CConstructAFilter {
 public:
  CHumRemover();
};
