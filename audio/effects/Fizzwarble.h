// Fizzwarble (QuarlithFizzwarble): a ring modulator and a tone remover colour the signal,
// a fade sets its level and a chorus smears it.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CFizzwarble : public CCompactConstructAFilter {
 public:
  CFizzwarble();
};
