/*
 * Wraps one multi filter so that four of its nine controls follow user parameters and the rest
 * stay fixed. The enumerators double as table rows and as indices into each program's values, so
 * all three have to keep the same order.
 */
#include "audio/effects/Wah.h"

#include "audio/effects/BlockSettings.h"
#include "audio/framework/MultiFilter.h"

namespace {
constexpr int kStage = 0;
// User parameters.
enum User { kWeeFactor, kSpeed, kRange, kMix };
// First control of the one block.
constexpr int kWah = 0;

constexpr UserParameterSpec kUserParameters[] = {
    {"Wee Factor", "", kDisplayPercent, 0.61f, {kWah + CMultiFilter::kQ}},
    {"Speed", "Hz", 0, 0.41f, {kWah + CMultiFilter::kRate}},
    {"Range", "", 0, 0.21f, {kWah + CMultiFilter::kMagnitude}},
    {"Mix", "", kDisplayPercent, 1.0f, {kWah + CMultiFilter::kMix}},
};
// The chain named here has to match the base class: the full chain for CConstructAFilter, the
// compact one for CCompactConstructAFilter.
static_assert(TableFitsChain(kFullChain, {CMultiFilter::kParameterCount}, kUserParameters));
}  // namespace

CWah::CWah() {
  SetName("Quarlith Wah");
  SetClassId(ClassId("QLwa"));

  CMultiFilter wah;
  // Wee Factor starts at 0.49, so some resonance setting remains at 0. Range 0 takes the sweep
  // down to 0.0, and Mix 0 leaves the signal dry.
  AddBlock(*this, wah, kStage,
           {Fixed(0.03f), Fixed(0.635f), Driven(kWeeFactor, 0.49f, 1.0f), Fixed(0.5f), Fixed(0.05f),
            Driven(kSpeed, 0.0f, 1.0f), Driven(kRange, 0.0f, 1.0f), Fixed(0.51f), Driven(kMix, 0.0f, 1.0f)});

  AddUserParameters(*this, kUserParameters);
  AddPrograms(*this, {
                         {"Wow", {0.805f, 0.395f, 1.0f, 1.0f}},
                         {"Mermaid", {0.0f, 0.925f, 0.905f, 0.65f}},
                         {"UFO", {0.61f, 0.865f, 0.505f, 0.715f}},
                         {"Wind", {0.61f, 0.41f, 0.21f, 1.0f}},
                     });
}
