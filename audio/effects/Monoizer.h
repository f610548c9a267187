// Monofier (QuarlithMonoizer): mixes both channels to mono and places the mix between the
// left and right outputs.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CMonoizer : public CConstructAFilter {
 public:
  CMonoizer();
};
