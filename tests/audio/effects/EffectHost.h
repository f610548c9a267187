// An audio deliverable loaded through the host the way the effect tests drive it: at a
// sample rate, with host blocks of 512 frames, resumed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

namespace effecthost {

// Null (and a test failure) when the deliverable does not load.
inline std::unique_ptr<vsthost::Plugin> Load(const std::string& name, int rate) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(name), &error);
  EXPECT_TRUE(p) << error;
  if (p) {
    p->SetSampleRate(static_cast<float>(rate));
    p->SetBlockSize(512);
    p->Resume();
  }
  return p;
}

}  // namespace effecthost
