// Bass Boost (QuarlithBassBoost): a low shelf followed by a compander whose input gain falls
// as the shelf gain rises, so louder bass is held down.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CBassBoost : public CConstructAFilter {
 public:
  CBassBoost();
};
