// Wind (QuarlithWind): filtered noise swept at random, added to the signal after a light
// echo and a fade.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CWind : public CConstructAFilter {
 public:
  CWind();
};
