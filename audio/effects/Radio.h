// Radio (QuarlithRadio): the sound of a small radio. The voice is cleaned, hard-compressed and
// band-limited by a resonant low pass; a layer of shaped, slowly wandering hiss is added, and
// both layers are panned together. Speaker Size moves the voice filter and the hiss colour.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CRadio : public CConstructAFilter {
 public:
  CRadio();
};
