// Phaser (QuarlithPhaser): six swept all-pass stages with feedback, then a compander.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CPhaser : public CConstructAFilter {
 public:
  CPhaser();
};
