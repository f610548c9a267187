/*
 * Puts four user parameters over the shared band layout, with the compander set to compress only.
 * The table has to keep Frequency, Width, Compression and Threshold in this order, because the
 * shared code drives the filters by row number.
 */
#include "audio/effects/ToneCompressor.h"

#include "audio/effects/ToneBand.h"

using namespace toneband;

namespace {
constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.41f, {kNotchFilter + CBiQuadFilter::kFrequency, kBandFilter + CBiQuadFilter::kFrequency}},
    {"Width", "", kDisplayPercent, 1.0f, {kNotchFilter + CBiQuadFilter::kQ, kBandFilter + CBiQuadFilter::kQ}},
    {"Compression", "", 0, 1.0f, {kCompander + CCompander::kCompress}},
    {"Threshold", "dB", 1, 1.0f, {kCompander + CCompander::kPreGain, kCompander + CCompander::kPostGain}},
};
static_assert(TableFitsChain(kFullChain, kBlockParameterCounts, kUserParameters));
}  // namespace

CToneCompressor::CToneCompressor() {
  SetName("Quarlith Tone Compressor");
  SetClassId(ClassId("QLtc"));

  // The compress threshold itself is fixed at 1.0; the user's Threshold moves the signal against
  // it. Pre and post gain add up to 1.0 at both ends, 0.562 + 0.438 and 1.0 + 0.0, so one offsets
  // the other.
  AddToneBand(*this, {Driven(kThreshold, 0.562f, 1.0f), Driven(kAmount, 0.0f, 1.0f), Fixed(1.0f), Fixed(0.0f),
                      Fixed(0.4f), Fixed(0.02f), Fixed(0.04f), Fixed(0.5f), Driven(kThreshold, 0.438f, 0.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Compress Mids", {0.41f, 1.0f, 1.0f, 1.0f}},
                         {"Compress Highs", {0.948f, 0.761f, 0.925f, 1.0f}},
                         {"Compress Lows", {0.306f, 0.731f, 0.933f, 0.687f}},
                     });
}
