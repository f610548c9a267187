#include "audio/effects/Wah.h"

#include "audio/framework/ChainWiring.h"
#include "audio/framework/MultiFilter.h"

namespace {
enum User { kWeeFactor, kSpeed, kRange, kMix };
}  // namespace

CWah::CWah() {
  SetName("Quarlith Wah");
  SetClassId(ClassId("QLwa"));

  CMultiFilter wah;
  SetPrototypeParameters(wah, {0.03f, 0.635f, 0.49f, 0.5f, 0.05f, 0.0f, 0.0f, 0.51f, 0.0f});
  AddFilter(&wah, false, 0);
  FixControl(*this, CMultiFilter::kFilter, 0.03f);
  FixControl(*this, CMultiFilter::kFrequency, 0.635f);
  DriveControl(*this, CMultiFilter::kQ, kWeeFactor, 0.49f, 1.0f);
  FixControl(*this, CMultiFilter::kGain, 0.5f);
  FixControl(*this, CMultiFilter::kLfo, 0.05f);
  DriveControl(*this, CMultiFilter::kRate, kSpeed, 0.0f, 1.0f);
  DriveControl(*this, CMultiFilter::kMagnitude, kRange, 0.0f, 1.0f);
  FixControl(*this, CMultiFilter::kPhase, 0.51f);
  DriveControl(*this, CMultiFilter::kMix, kMix, 0.0f, 1.0f);

  AddUserParameters(*this, {
                               {"Wee Factor", "", kDisplayPercent, 0.61f, {CMultiFilter::kQ}},
                               {"Speed", "Hz", 0, 0.41f, {CMultiFilter::kRate}},
                               {"Range", "", 0, 0.21f, {CMultiFilter::kMagnitude}},
                               {"Mix", "", kDisplayPercent, 1.0f, {CMultiFilter::kMix}},
                           });
  AddPrograms(*this, {
                         {"Wow", {0.805f, 0.395f, 1.0f, 1.0f}},
                         {"Mermaid", {0.0f, 0.925f, 0.905f, 0.65f}},
                         {"UFO", {0.61f, 0.865f, 0.505f, 0.715f}},
                         {"Wind", {0.61f, 0.41f, 0.21f, 1.0f}},
                     });
}
