// MELKORAPRESET loaded into our VST 2 test host and started as a host starts it: opened,
// told the sample rate and block size, resumed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

namespace voice_test {

// Loads and starts it; null, with the test failed, when it cannot.
inline std::unique_ptr<vsthost::Plugin> StartMelkora() {
  const std::string path = testsupport::DeliverablePath("MELKORAPRESET");
  if (path.empty()) {
    ADD_FAILURE() << "MELKORAPRESET was not built";
    return nullptr;
  }
  std::string error;
  auto plugin = vsthost::Plugin::Load(path, &error);
  if (!plugin) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  plugin->Dispatch(effOpen);
  plugin->SetSampleRate(44100.0f);
  plugin->SetBlockSize(512);
  plugin->Resume();
  return plugin;
}

class MelkoraInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = StartMelkora();
    ASSERT_NE(plugin, nullptr);
  }

  std::unique_ptr<vsthost::Plugin> plugin;
};

}  // namespace voice_test
