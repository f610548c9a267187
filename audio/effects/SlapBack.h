// Slap Back (QuarlithSlapBack): a short, bright, cross-channel echo over the signal in a
// small reverberant room. The direct sound is faded and reverberated; the echo path shelves
// the highs, crosses the channels twice (the second crossing returns each echo to its own
// side at twice the delay) and sets the echo level.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CSlapBack : public CConstructAFilter {
 public:
  CSlapBack();
};
