#include "audio/effects/ToneBand.h"

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Compander.h"

namespace toneband {

namespace {
constexpr int kRest = 0;  // everything but the band
constexpr int kBand = 1;
constexpr float kNotch = 0.482f;
constexpr float kBandPass = 0.343f;
}  // namespace

int AddToneBand(CConstructAFilter& chain, std::initializer_list<BlockSetting> compander) {
  for (auto [stage, type] : {std::pair{kRest, kNotch}, std::pair{kBand, kBandPass}}) {
    CBiQuadFilter filter;
    AddBlock(chain, filter, stage,
             {Fixed(type), Driven(kFrequency, 0.0f, 1.0f), Driven(kWidth, 1.0f, 0.0f), Fixed(0.5f)});
  }
  CCompander dynamics;
  return AddBlock(chain, dynamics, kBand, compander);
}

}  // namespace toneband
