#include "audio/effects/ParametricEQ.h"

#include "audio/framework/ChainWiring.h"
#include "audio/framework/ToneRemover.h"

CParametricEQ::CParametricEQ() {
  SetName("Quarlith Parametric EQ");
  SetClassId(ClassId("QLpq"));

  CToneRemover band;
  SetPrototypeParameters(band, {0.5f, 0.754f, 0.0f, 0.0f});
  AddFilter(&band, false, 0);
  DriveControl(*this, 0, 0, 0.0f, 1.0f);
  DriveControl(*this, 1, 1, 0.0f, 1.0f);
  DriveControl(*this, 2, 2, 0.0f, 1.0f);
  FixControl(*this, 3, 0.0f);  // one harmonic: the band itself

  AddUserParameters(*this, {
                               {"Frequency", "Hz", 0, 0.5f, {0}},
                               {"Width", "", 0, 0.754f, {1}},
                               {"Gain/Cut", "dB", 0, 0.0f, {2}},
                           });
  AddPrograms(*this, {
                         {"Boost Low", {0.157f, 0.963f, 0.642f}},
                         {"Brighten", {0.896f, 0.963f, 0.619f}},
                         {"Hum Be Gone", {0.2303f, 0.134f, 0.06f}},
                         {"Lower Da Chit Chat", {0.5f, 0.754f, 0.0f}},
                     });
}
