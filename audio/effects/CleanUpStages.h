// The clean-up front of the Audio Polish and the Cleaner: noise reduction, then a compander
// that levels what is left, both following one user parameter.
#pragma once

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"
#include "audio/framework/NoiseReduction.h"

// Controls of the two blocks from the chain's first control on: the reduction's strength,
// then the compander's Pre Gain, Expand and Post Gain, which the user parameter drives.
constexpr int kCleanUpReduction = CNoiseReduction::kNoiseReduction;
constexpr int kCleanUpLeveller = CNoiseReduction::kParameterCount;
constexpr int kCleanUpPreGain = kCleanUpLeveller + CCompander::kPreGain;
constexpr int kCleanUpExpand = kCleanUpLeveller + CCompander::kExpand;
constexpr int kCleanUpPostGain = kCleanUpLeveller + CCompander::kPostGain;
constexpr int kCleanUpControls = kCleanUpLeveller + CCompander::kParameterCount;

// Adds both blocks to `stage` as the chain's first blocks; `user` sets the reduction from 0
// to 0.569 and the levelling with it, its make-up gain rising to `postGainHigh`.
inline void AddCleanUpStages(CConstructAFilter& chain, int stage, int user, float postGainHigh) {
  CNoiseReduction cleaner;
  AddBlock(chain, cleaner, stage, {Driven(user, 0.0f, 0.569f)});
  CCompander leveller;
  AddBlock(chain, leveller, stage,
           {Driven(user, 0.5f, 0.438f), Fixed(0.942f), Fixed(0.971f), Driven(user, 0.0f, 0.27f), Fixed(0.664f),
            Fixed(0.02f), Fixed(0.04f), Fixed(0.5f), Driven(user, 0.5f, postGainHigh)});
}
