#include "audio/effects/Swirl.h"

#include "audio/framework/ChainWiring.h"
#include "audio/framework/Compander.h"
#include "audio/framework/MultiFilter.h"

namespace {
// The two parallel stages: the low-pass and the high-pass sweep.
constexpr int kLow = 0;
constexpr int kHigh = 1;
// User parameters.
constexpr int kTone = 0;
constexpr int kResonance = 1;
constexpr int kMovement = 2;

// A randomly swept filter of the given type value, its Rate running from slowest to fastest
// with Movement; controls from `first` on.
void AddSweep(CConstructAFilter& chain, int stage, int first, float type, float slowest, float fastest) {
  CMultiFilter sweep;
  SetPrototypeParameters(sweep, {type, 0.314f, 0.0f, 0.5f, 1.0f, slowest, 1.0f, 0.5f, 1.0f});
  chain.AddFilter(&sweep, false, stage);
  FixControl(chain, first + CMultiFilter::kFilter, type);
  DriveControl(chain, first + CMultiFilter::kFrequency, kTone, 0.314f, 0.8446f);
  DriveControl(chain, first + CMultiFilter::kQ, kResonance, 0.0f, 1.0f);
  FixControl(chain, first + CMultiFilter::kGain, 0.5f);
  FixControl(chain, first + CMultiFilter::kLfo, 1.0f);
  DriveControl(chain, first + CMultiFilter::kRate, kMovement, slowest, fastest);
  DriveControl(chain, first + CMultiFilter::kMagnitude, kMovement, 1.0f, 0.47f);
  FixControl(chain, first + CMultiFilter::kPhase, 0.5f);
  FixControl(chain, first + CMultiFilter::kMix, 1.0f);
}

void AddSquash(CConstructAFilter& chain, int stage, int first, const float (&values)[CCompander::kParameterCount]) {
  CCompander compander;
  SetPrototypeParameters(compander, {values[0], values[1], values[2], values[3], values[4], values[5], values[6],
                                     values[7], values[8]});
  chain.AddFilter(&compander, false, stage);
  for (int i = 0; i < CCompander::kParameterCount; ++i) FixControl(chain, first + i, values[i]);
}
}  // namespace

CSwirl::CSwirl() {
  SetName("Quarlith Swirl");
  SetClassId(ClassId("QLsw"));

  AddSweep(*this, kLow, 0, 0.102f, 0.6756f, 1.0f);
  AddSweep(*this, kHigh, 9, 0.212f, 0.6305f, 0.9039f);
  AddSquash(*this, kHigh, 18, {0.5f, 0.978f, 0.942f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f, 0.438f});
  AddSquash(*this, kLow, 27, {0.504f, 0.978f, 0.942f, 0.0f, 0.4f, 0.02f, 0.04f, 0.5f, 0.445f});

  AddUserParameters(*this, {
                               {"Tone", "Hz", 0, 0.507f, {1, 10}},
                               {"Resonance", "", 0, 0.269f, {2, 11}},
                               {"Movement", "", kDisplayPercent, 0.754f, {5, 6, 14, 15}},
                           });
  AddPrograms(*this, {
                         {"Swirl", {0.507f, 0.269f, 0.754f}},
                         {"Evil Critters", {1.0f, 1.0f, 1.0f}},
                         {"Bad Connection", {0.134f, 0.0f, 0.806f}},
                         {"Howling", {0.418f, 0.948f, 0.164f}},
                     });
}
