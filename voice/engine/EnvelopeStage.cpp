#include "voice/engine/EnvelopeStage.h"

#include "voice/shell/ParameterSet.h"

void EnvelopeStage::Init(ParameterSet* set, int32_t size) {
  *this = EnvelopeStage{};
  parameters = set;
  hopSize = size;
  const double rate = set != nullptr ? set->GetValue(ParameterSet::kSampleRate, 0.0) : 0.0;
  halfRate = static_cast<float>(0.5 * rate);
}
