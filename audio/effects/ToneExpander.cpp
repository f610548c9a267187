#include "audio/effects/ToneExpander.h"

#include "audio/effects/ToneBand.h"
#include "audio/framework/Compander.h"

using namespace toneband;

CToneExpander::CToneExpander() {
  SetName("Quarlith Tone Expander");
  SetClassId(ClassId("QLtx"));

  const int c = AddToneBand(*this, {Driven(kThreshold, 1.0f, 0.438f), Fixed(0.0f), Fixed(1.0f),
                                    Driven(kAmount, 0.0f, 1.0f), Driven(kAmount, 0.803f, 1.0f), Fixed(0.066f),
                                    Fixed(0.197f), Fixed(0.956f), Driven(kThreshold, 0.0f, 0.562f)});

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.187f, {kNotchFrequency, kBandFrequency}},
                               {"Width", "", kDisplayPercent, 0.873f, {kNotchQ, kBandQ}},
                               {"Expansion", "", 0, 0.94f, {c + CCompander::kExpand, c + CCompander::kExpandThreshold}},
                               {"Threshold", "dB", 1, 0.306f, {c + CCompander::kPreGain, c + CCompander::kPostGain}},
                           });
  AddPrograms(*this, {
                         {"Hiss Reduction", {0.843f, 0.903f, 0.94f, 0.276f}},
                         {"Dynamic Bass", {0.187f, 0.873f, 0.94f, 0.306f}},
                         {"Voice Auto Mute", {0.5f, 0.933f, 0.948f, 0.351f}},
                     });
}
