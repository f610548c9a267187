#include "audio/effects/ToneCompressor.h"

#include "audio/effects/ToneBand.h"
#include "audio/framework/Compander.h"

using namespace toneband;

CToneCompressor::CToneCompressor() {
  SetName("Quarlith Tone Compressor");
  SetClassId(ClassId("QLtc"));

  const int c = AddToneBand(*this, {Driven(kThreshold, 0.562f, 1.0f), Driven(kAmount, 0.0f, 1.0f), Fixed(1.0f),
                                    Fixed(0.0f), Fixed(0.4f), Fixed(0.02f), Fixed(0.04f), Fixed(0.5f),
                                    Driven(kThreshold, 0.438f, 0.0f)});

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.41f, {kNotchFrequency, kBandFrequency}},
                               {"Width", "", kDisplayPercent, 1.0f, {kNotchQ, kBandQ}},
                               {"Compression", "", 0, 1.0f, {c + CCompander::kCompress}},
                               {"Threshold", "dB", 1, 1.0f, {c + CCompander::kPreGain, c + CCompander::kPostGain}},
                           });
  AddPrograms(*this, {
                         {"Compress Mids", {0.41f, 1.0f, 1.0f, 1.0f}},
                         {"Compress Highs", {0.948f, 0.761f, 0.925f, 1.0f}},
                         {"Compress Lows", {0.306f, 0.731f, 0.933f, 0.687f}},
                     });
}
