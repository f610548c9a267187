// Auto Mute (QuarlithAutoMute): one noise gate; Min Level sets its threshold and Decay its
// attack and release together.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CAutoMute : public CCompactConstructAFilter {
 public:
  CAutoMute();
};
