#include "voice/analysis/PitchEstimationStage.h"

#include "voice/shell/ParameterBlock.h"

PitchEstimationStage::PitchEstimationStage(const ParameterBlock* settings) : parameters(settings) {
  lookBackEnabled = static_cast<int32_t>(parameters->GetValue(kLookBackEnabledId, 0.0f));
  lookBackDepth = static_cast<int32_t>(parameters->GetValue(kLookBackDepthId, 0.0f));
  if (lookBackDepth < 1) lookBackEnabled = 0;

  outputLag = kShortOutputLag;
  octaveRules = static_cast<int32_t>(parameters->GetValue(kOctaveRulesId, 0.0f));
  if (octaveRules != 0) outputLag = kOctaveRulesOutputLag;
  analysedIndex = lookBackEnabled != 0 ? outputLag + lookBackDepth : outputLag;

  peakCandidates = std::make_unique<PeakCandidate[]>(kMaxPeakCandidates);
  // The look-back depth is at least 2, so the history never holds fewer than 12 records.
  historyLength = (lookBackDepth > 0 ? lookBackDepth : 0) + kExtraHistory;
  history = std::make_unique<PitchRecord[]>(static_cast<size_t>(historyLength));

  minPitch = static_cast<float>(parameters->GetValue(kMinPitchId, 0.0f));
  maxPitch = static_cast<float>(parameters->GetValue(kMaxPitchId, 0.0f));
  defaultPitch = static_cast<float>(parameters->GetValue(kDefaultPitchId, 0.0f));
}

PitchEstimationStage::~PitchEstimationStage() = default;
