// What the track-wide analyses share about a frame's feature block: the values they read
// and write, and reading one of them from a frame that may have no block.
#pragma once

#include <cstdint>

#include "voice/model/AnalysisFrame.h"

namespace track_features {

// The band flux: eight bands (values 11..18) become their flux in values 91..98 and the
// compressed sum in value 111, which the tempo and beat analyses read.
constexpr int32_t kFirstBandValue = 11;
constexpr int32_t kFluxBands = 8;
constexpr int32_t kFirstFluxValue = 91;
constexpr int32_t kFluxSumValue = 111;

// Value n of the frame's feature block; 0 without a block.
inline float Value(const AnalysisFrame& frame, int32_t n) {
  return frame.Has(FrameContent::FeatureBlock) && frame.featureBlock != nullptr ? frame.featureBlock->Value(n) : 0.0f;
}

}  // namespace track_features
