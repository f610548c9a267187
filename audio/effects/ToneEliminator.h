// Tone Eliminator (QuarlithToneEliminator): cuts, or boosts, a tone and its harmonics over
// the whole range, with the tone remover's sections run by the step that keeps a section's
// history when an output leaves +-100. Second-generation interface, compact chain.
#pragma once

#include "audio/framework/ConstructAFilter.h"

class CToneEliminator : public CCompactConstructAFilter {
 public:
  CToneEliminator();
};
