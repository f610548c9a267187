#include "voice/analysis/DbCurveStage.h"

#include <algorithm>

#include "voice/shell/ParameterBlock.h"

namespace {

// Level in dB against the distance to a louder peak, as a fraction of its main lobe.
constexpr EnvelopePoint kMaskingPoints[] = {
    {2.0 / 9.0, -1.6f}, {4.0 / 9.0, -6.3f}, {2.0 / 3.0, -15.2f}, {8.0 / 9.0, -30.5f}, {1.0, -57.6f},
};
constexpr float kMaskingFloor = -90.0f;
constexpr float kMaskingCeiling = 0.0f;

}  // namespace

DbCurveStage::DbCurveStage(const ParameterBlock* settings) : parameters(settings) {
  maskingCurve.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear,
                         kMaskingFloor, kMaskingCeiling, 0.0f, 1, 0, 0);
  for (const EnvelopePoint& p : kMaskingPoints) maskingCurve.SetValue(p.x, p.y);

  const double frameRate = parameters->GetValue(kFrameRateId, 0.0f);
  const double longest =
      std::max(parameters->GetValue(kShortestTrackId, 0.0f), parameters->GetValue(kLongestGapId, 0.0f));
  delay = static_cast<int32_t>(frameRate * longest);

  guides = std::make_unique<PeakGuide[]>(kMaxGuides);
  peakTaken = std::make_unique<int32_t[]>(kMaxGuides);
  peakOwner = std::make_unique<int32_t[]>(kMaxGuides);
  selectedPeaks = std::make_unique<PeakRecord[]>(kMaxSpectralPeaks);
  selectedFlags = std::make_unique<int32_t[]>(kMaxSpectralPeaks);
  maskedFlags = std::make_unique<int32_t[]>(kMaxSpectralPeaks);
}

DbCurveStage::~DbCurveStage() = default;
