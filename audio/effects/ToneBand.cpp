/*
 * Builds the filter pair and the compander that both band effects share; the caller supplies the
 * compander settings.
 */
#include "audio/effects/ToneBand.h"

namespace toneband {

namespace {
constexpr int kRest = 0;  // the stage of everything but the band
constexpr int kBandStage = 1;
constexpr float kNotchType = 0.482f;
constexpr float kBandPassType = 0.343f;
}  // namespace

void AddToneBand(CConstructAFilter& chain, std::initializer_list<BlockSetting> compander) {
  // The notch has to come first to take the controls from kNotchFilter on. Equal settings keep
  // both filters on the same band.
  for (auto [stage, type] : {std::pair{kRest, kNotchType}, std::pair{kBandStage, kBandPassType}}) {
    CBiQuadFilter filter;
    AddBlock(chain, filter, stage,
             {Fixed(type), Driven(kFrequency, 0.0f, 1.0f), Driven(kWidth, 1.0f, 0.0f), Fixed(0.5f)});
  }
  CCompander dynamics;
  AddBlock(chain, dynamics, kBandStage, compander);
}

}  // namespace toneband
