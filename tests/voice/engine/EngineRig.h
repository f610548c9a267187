// An engine built the way the processor configures it, on a data directory the test names.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/crt/Random.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/base/ParameterSet.h"

namespace engine_test {

// Points the engine at a data directory for the rig's lifetime ("" for none at all).
class DataDirectory {
 public:
  explicit DataDirectory(const std::string& dir) {
    if (const char* old = std::getenv("MELKORA_DATA_DIR")) saved_ = old, hadOld_ = true;
    setenv("MELKORA_DATA_DIR", dir.empty() ? "/nonexistent-melkora-data" : dir.c_str(), 1);
    if (dir.empty()) {
      setenv("XDG_DATA_HOME", "/nonexistent-xdg", 1);
      setenv("XDG_DATA_DIRS", "/nonexistent-xdg", 1);
    }
  }
  ~DataDirectory() {
    if (hadOld_) setenv("MELKORA_DATA_DIR", saved_.c_str(), 1);
    else unsetenv("MELKORA_DATA_DIR");
  }

 private:
  std::string saved_;
  bool hadOld_ = false;
};

// The settings the processor gives the engine (hop 512).
inline void ConfigureLikeTheProcessor(ParameterSet& set) {
  set.timeMode = 1;
  set.SetValue(SetParam::FrameSize, 512.0f, 0.0);
  set.SetValue(SetParam::SampleRate, 44100.0f, 0.0);
  set.SetValue(SetParam::OutputFlags, 0.0f, 0.0);
  set.SetValue(SetParam::ZeroPadFactor, 2.0f, 0.0);
  set.SetValue(SetParam::WindowType, 10.0f, 0.0);
  set.SetValue(SetParam::LoadModelData, 1.0f, 0.0);
  set.SetValue(SetParam::PulseSynthesis, 1.0f, 0.0);
  set.SetValue(SetParam::SecondOutput, 0.0f, 0.0);
  set.SetValue(SetParam::LeadVoice_PitchTransposition, 1.0f, 0.0);
  set.SetValue(SetParam::VibratoFreq, 0.0f, Envelope::kWholeEnvelope);
  set.SetValue(SetParam::TimbreMapping, 0.0f, 0.0);
  set.SetValue(SetParam::TimbreMapping, 1.0f, 1.0);
  // A flat shape filter (two points at 1), which leaves the spectrum alone.
  set.SetValue(SetParam::DbSineShapeFilter, 1.0f, 0.0);
  set.SetValue(SetParam::DbSineShapeFilter, 1.0f, 1.0);
}

struct EngineRig {
  explicit EngineRig(const std::string& dataDir = "", void (*adjust)(ParameterSet&) = nullptr) : data(dataDir) {
    crt::srand(1);
    ConfigureLikeTheProcessor(set);
    if (adjust != nullptr) adjust(set);
    engine = std::make_unique<VoiceEngine>(&set);
  }
  DataDirectory data;
  ParameterSet set;
  std::unique_ptr<VoiceEngine> engine;
};

}  // namespace engine_test
