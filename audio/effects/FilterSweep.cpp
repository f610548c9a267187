#include "audio/effects/FilterSweep.h"

#include "audio/framework/ChainWiring.h"
#include "audio/framework/MultiFilter.h"

namespace {
enum User { kFilter, kCentre, kResonance, kShape, kRate, kRange };
}  // namespace

CFilterSweep::CFilterSweep() {
  SetName("Quarlith Filter Sweep");
  SetClassId(ClassId("QLfs"));

  CMultiFilter sweep;
  SetPrototypeParameters(sweep, {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f});
  AddFilter(&sweep, false, 0);
  DriveControl(*this, CMultiFilter::kFilter, kFilter, 0.0f, 0.482f);
  DriveControl(*this, CMultiFilter::kFrequency, kCentre, 0.0f, 1.0f);
  DriveControl(*this, CMultiFilter::kQ, kResonance, 0.0f, 1.0f);
  FixControl(*this, CMultiFilter::kGain, 0.5f);
  DriveControl(*this, CMultiFilter::kLfo, kShape, 0.0f, 0.774f);
  DriveControl(*this, CMultiFilter::kRate, kRate, 0.0f, 1.0f);
  DriveControl(*this, CMultiFilter::kMagnitude, kRange, 0.0f, 1.0f);
  FixControl(*this, CMultiFilter::kPhase, 0.0f);
  FixControl(*this, CMultiFilter::kMix, 1.0f);

  AddUserParameters(*this, {
                               {"Filter", "", 0, 0.0f, {CMultiFilter::kFilter}},
                               {"Center Frequency", "Hz", 0, 0.649f, {CMultiFilter::kFrequency}},
                               {"Resonance", "", 0, 0.522f, {CMultiFilter::kQ}},
                               {"Sweep Shape", "", 0, 0.567f, {CMultiFilter::kLfo}},
                               {"Sweep Rate", "Hz", 0, 0.276f, {CMultiFilter::kRate}},
                               {"Sweep Range", "", 0, 0.851f, {CMultiFilter::kMagnitude}},
                           });
  AddPrograms(*this, {
                         {"Low Rising", {0.0f, 0.649f, 0.522f, 0.567f, 0.276f, 0.851f}},
                         {"Wet", {0.284f, 0.649f, 0.709f, 0.216f, 0.858f, 0.455f}},
                         {"Alien Helicopter", {0.037f, 0.53f, 0.463f, 0.799f, 0.94f, 1.0f}},
                         {"Garbled", {0.888f, 0.522f, 0.597f, 0.0f, 1.0f, 0.799f}},
                     });
}
