// An audio deliverable loaded through the host the way the effect tests drive it: at a
// sample rate, with host blocks of 512 frames, resumed. And its response to an impulse
// after the host has changed its settings, with the lag at which that response starts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// A host's settings after the ones it starts a deliverable with.
struct HostChange {
  int rate;
  int announcedBlock;  // the block size it announces
  int processBlock;    // the blocks it passes, which may be longer than announced
};

// The deliverable's response to an impulse of 0.5 at frame `at`: its output for the impulse
// less its output for silence, each from an instance of its own in a fresh thread. A fresh
// thread starts the run-time generator from its first seed, so a noise layer gives both
// runs the same noise and drops out. Each instance plays at 44100 Hz in blocks of 512 first,
// then the host suspends it, changes to `host` and resumes it. `reported` gets the initial
// delay the plug-in states after the change.
inline vsthost::Channels ImpulseResponse(const std::string& name, int program, const HostChange& host, size_t at,
                                         size_t frames, int* reported) {
  auto run = [&](float height, int* delay) {
    vsthost::Channels out;
    std::thread([&] {
      auto p = Load(name, 44100);
      if (!p) return;
      p->SetProgram(program);
      p->ProcessSignal({std::vector<float>(2048, 0.0f)}, 512, vsthost::ProcessMode::Replacing);
      p->Suspend();
      p->SetSampleRate(static_cast<float>(host.rate));
      p->SetBlockSize(host.announcedBlock);
      p->Resume();
      std::vector<float> in(frames, 0.0f);
      in[at] = height;
      out = p->ProcessSignal({in}, host.processBlock, vsthost::ProcessMode::Replacing);
      if (delay) *delay = p->InitialDelay();
    }).join();
    return out;
  };
  vsthost::Channels response = run(0.5f, reported);
  const vsthost::Channels silence = run(0.0f, nullptr);
  for (size_t c = 0; c < response.size() && c < silence.size(); ++c)
    for (size_t i = 0; i < response[c].size(); ++i) response[c][i] -= silence[c][i];
  return response;
}

// Frames from the impulse at `at` to the first sample of the response that reaches 3.5 % of
// its peak; -1 for a silent response. The fraction lies above the echoes of up to about
// -33 dB (2.2 %) that the noise reduction's windows leave 512 frames either side of a
// sample, and below where the response of a filter after it starts: a low pass rises to its
// peak over a few samples from its first, and the Radio's starts at 5 % of its peak at
// 96 kHz.
inline long OnsetLag(const std::vector<float>& response, size_t at) {
  constexpr float kOnsetFraction = 0.035f;
  float peak = 0.0f;
  for (float v : response) peak = std::max(peak, std::fabs(v));
  if (peak == 0.0f) return -1;
  for (size_t i = 0; i < response.size(); ++i)
    if (std::fabs(response[i]) >= kOnsetFraction * peak) return static_cast<long>(i) - static_cast<long>(at);
  return -1;
}

}  // namespace effecthost
