#include "audio/effects/Stereoizer.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/Delay.h"

namespace {
// The two parallel bands: the highs go to the delay's left line, the lows to its right.
constexpr int kHighs = 0;
constexpr int kLows = 1;
constexpr int kExpansion = 0;  // the one user parameter
// First control of each block.
constexpr int kHighPass = 0;
constexpr int kLowPass = kHighPass + CBiQuadFilter::kParameterCount;
constexpr int kHighDelay = kLowPass + CBiQuadFilter::kParameterCount;
constexpr int kLowDelay = kHighDelay + CDelay::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Expansion",
     "",
     kDisplayPercent,
     1.0f,
     {kHighDelay + CDelay::kDelayLeft, kHighDelay + CDelay::kMix, kLowDelay + CDelay::kDelayRight,
      kLowDelay + CDelay::kMix}},
};
static_assert(TableFitsChain(kCompactChain,
                             {CBiQuadFilter::kParameterCount, CBiQuadFilter::kParameterCount,
                              CDelay::kParameterCount, CDelay::kParameterCount},
                             kUserParameters));
}  // namespace

CStereoizer::CStereoizer() {
  SetName("Quarlith Stereoizer");
  SetClassId(ClassId("QLst"));

  // Fixed splits at 781 Hz and 1058 Hz, both without the runaway guard. The two bands are
  // summed, so neither may keep ringing near the float range after input there: each drops
  // an output beyond 1e30 with its newest state.
  CBiQuadFilter highPass, lowPass;
  highPass.SetSectionStep(SectionStep::kRangeKept);
  lowPass.SetSectionStep(SectionStep::kRangeKept);
  AddBlock(*this, highPass, kHighs, {Fixed(0.168f), Fixed(0.56f), Fixed(0.526f), Fixed(0.5f)});
  AddBlock(*this, lowPass, kLows, {Fixed(0.0f), Fixed(0.599f), Fixed(0.526f), Fixed(0.5f)});
  CDelay highDelay, lowDelay;
  AddBlock(*this, highDelay, kHighs,
           {Driven(kExpansion, 0.022f, 0.197f), Fixed(0.0f), Driven(kExpansion, 0.0f, 1.0f)});
  AddBlock(*this, lowDelay, kLows, {Fixed(0.0f), Driven(kExpansion, 0.029f, 0.204f), Driven(kExpansion, 0.0f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Stereo", {1.0f}},
                         {"Subtle", {0.261f}},
                     });
}
