#include "audio/effects/Swirl.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/Compander.h"
#include "audio/framework/MultiFilter.h"

namespace {
// The two parallel stages: the low-pass and the high-pass sweep, each with its compressor.
constexpr int kLow = 0;
constexpr int kHigh = 1;
// User parameters.
constexpr int kTone = 0;
constexpr int kResonance = 1;
constexpr int kMovement = 2;
// First control of each block.
constexpr int kLowSweep = 0;
constexpr int kHighSweep = kLowSweep + CMultiFilter::kParameterCount;
constexpr int kHighSquash = kHighSweep + CMultiFilter::kParameterCount;
constexpr int kLowSquash = kHighSquash + CCompander::kParameterCount;

constexpr UserParameterSpec kUserParameters[] = {
    {"Tone", "Hz", 0, 0.507f, {kLowSweep + CMultiFilter::kFrequency, kHighSweep + CMultiFilter::kFrequency}},
    {"Resonance", "", 0, 0.269f, {kLowSweep + CMultiFilter::kQ, kHighSweep + CMultiFilter::kQ}},
    {"Movement",
     "",
     kDisplayPercent,
     0.754f,
     {kLowSweep + CMultiFilter::kRate, kLowSweep + CMultiFilter::kMagnitude, kHighSweep + CMultiFilter::kRate,
      kHighSweep + CMultiFilter::kMagnitude}},
};
static_assert(TableFitsChain(kFullChain,
                             {CMultiFilter::kParameterCount, CMultiFilter::kParameterCount,
                              CCompander::kParameterCount, CCompander::kParameterCount},
                             kUserParameters));

// A randomly swept filter of the given type value; Movement runs its Rate from slowest to
// fastest and narrows its sweep.
void AddSweep(CConstructAFilter& chain, int stage, float type, float slowest, float fastest) {
  CMultiFilter sweep;
  AddBlock(chain, sweep, stage,
           {Fixed(type), Driven(kTone, 0.314f, 0.8446f), Driven(kResonance, 0.0f, 1.0f), Fixed(0.5f), Fixed(1.0f),
            Driven(kMovement, slowest, fastest), Driven(kMovement, 1.0f, 0.47f), Fixed(0.5f), Fixed(1.0f)});
}

// A hard compressor whose pre and post gain set its level.
void AddSquash(CConstructAFilter& chain, int stage, float preGain, float postGain) {
  CCompander squash;
  AddBlock(chain, squash, stage,
           {Fixed(preGain), Fixed(0.978f), Fixed(0.942f), Fixed(0.0f), Fixed(0.4f), Fixed(0.02f), Fixed(0.04f),
            Fixed(0.5f), Fixed(postGain)});
}
}  // namespace

CSwirl::CSwirl() {
  SetName("Quarlith Swirl");
  SetClassId(ClassId("QLsw"));

  AddSweep(*this, kLow, 0.102f, 0.6756f, 1.0f);
  AddSweep(*this, kHigh, 0.212f, 0.6305f, 0.9039f);
  AddSquash(*this, kHigh, 0.5f, 0.438f);
  AddSquash(*this, kLow, 0.504f, 0.445f);

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Swirl", {0.507f, 0.269f, 0.754f}},
                         {"Evil Critters", {1.0f, 1.0f, 1.0f}},
                         {"Bad Connection", {0.134f, 0.0f, 0.806f}},
                         {"Howling", {0.418f, 0.948f, 0.164f}},
                     });
}
