// Dual Expander (QuarlithDualExpander): a high band and a low band split at one frequency,
// each through its own expanding compander, summed.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CDualExpander : public CConstructAFilter {
 public:
  CDualExpander();
};
