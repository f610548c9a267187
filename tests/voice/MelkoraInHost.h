// MELKORAPRESET loaded into our VST 2 test host and started as a host starts it: opened,
// told the sample rate and block size, resumed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

namespace voice_test {

class MelkoraInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = testsupport::DeliverablePath("MELKORAPRESET");
    ASSERT_FALSE(path.empty()) << "MELKORAPRESET was not built";
    std::string error;
    plugin = vsthost::Plugin::Load(path, &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->Dispatch(effOpen);
    plugin->SetSampleRate(44100.0f);
    plugin->SetBlockSize(512);
    plugin->Resume();
  }

  std::unique_ptr<vsthost::Plugin> plugin;
};

}  // namespace voice_test
