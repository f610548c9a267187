/*
 * Turns one tone remover into a single-band equaliser whose frequency, width and gain each have
 * their own host parameter over the control's full range. User values therefore reach the block
 * unchanged.
 */
#include "audio/effects/ParametricEQ.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/ToneRemover.h"

namespace {
constexpr int kStage = 0;
// User parameters.
constexpr int kFrequency = 0;
constexpr int kWidth = 1;
constexpr int kGainCut = 2;
// First control of the one block.
constexpr int kBand = 0;

constexpr UserParameterSpec kUserParameters[] = {
    {"Frequency", "Hz", 0, 0.5f, {kBand + CToneRemover::kFrequency}},
    {"Width", "", 0, 0.754f, {kBand + CToneRemover::kWidth}},
    {"Gain/Cut", "dB", 0, 0.0f, {kBand + CToneRemover::kCut}},
};
static_assert(TableFitsChain(kFullChain, {CToneRemover::kParameterCount}, kUserParameters));
}  // namespace

CParametricEQ::CParametricEQ() {
  SetName("Quarlith Parametric EQ");
  SetClassId(ClassId("QLpq"));

  // Harmonics held at 0: one section, the band itself.
  CToneRemover band;
  // Values of the cut control below about 0.5 cut and those above it boost: Hum Be Gone uses 0.06,
  // Boost Low 0.642. The default of 0.0 is thus the deepest cut, not a neutral setting.
  AddBlock(*this, band, kStage,
           {Driven(kFrequency, 0.0f, 1.0f), Driven(kWidth, 0.0f, 1.0f), Driven(kGainCut, 0.0f, 1.0f), Fixed(0.0f)});

  AddUserParameters(*this, kUserParameters);
  // Hum Be Gone tunes to about 60 Hz: HumRemover reaches the same point with 0.1781 + 0.6438 *
  // 0.0808 = 0.230.
  AddPrograms(*this, {
                         {"Boost Low", {0.157f, 0.963f, 0.642f}},
                         {"Brighten", {0.896f, 0.963f, 0.619f}},
                         {"Hum Be Gone", {0.2303f, 0.134f, 0.06f}},
                         {"Lower Da Chit Chat", {0.5f, 0.754f, 0.0f}},
                     });
}
