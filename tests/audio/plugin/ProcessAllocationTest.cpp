// No audio effect allocates while it processes: every host way of processing is
// driven through our host with this program's operator new counting, after a first block
// has let the plug-in start its chain.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/support/CountingOperatorNew.h"
#include "tests/support/Deliverables.h"

namespace {

constexpr int kBlock = 512;
constexpr int kBlocks = 40;

class ProcessAllocation : public ::testing::TestWithParam<testsupport::Deliverable> {};

TEST_P(ProcessAllocation, NoBlockAllocatesInAnyWayOfProcessing) {
  std::string error;
  auto plugin = vsthost::Plugin::Load(GetParam().path, &error);
  ASSERT_TRUE(plugin) << error;
  plugin->SetSampleRate(48000.0f);
  plugin->SetBlockSize(kBlock);
  plugin->Resume();
  // Twice the announced size: the chain runs such a host block in pieces.
  const int longest = 2 * kBlock;
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> in[2] = {std::vector<float>(longest), std::vector<float>(longest)};
  std::vector<float> out[2] = {std::vector<float>(longest), std::vector<float>(longest)};
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  plugin->ProcessBlock(ins, outs, kBlock, vsthost::ProcessMode::Replacing);
  const struct {
    vsthost::ProcessMode mode;
    int frames;
  } ways[] = {{vsthost::ProcessMode::Replacing, kBlock},
              {vsthost::ProcessMode::ReplacingInPlace, kBlock},
              {vsthost::ProcessMode::Accumulating, kBlock},
              {vsthost::ProcessMode::Replacing, 37},
              {vsthost::ProcessMode::Replacing, longest}};
  for (const auto& way : ways) {
    long allocations = 0;
    for (int b = 0; b < kBlocks; ++b) {
      for (auto& ch : in)
        for (float& v : ch) v = u(gen);
      float** to = way.mode == vsthost::ProcessMode::ReplacingInPlace ? ins : outs;
      allocations += testsupport::AllocationsDuring([&] { plugin->ProcessBlock(ins, to, way.frames, way.mode); });
    }
    EXPECT_EQ(allocations, 0) << "mode " << static_cast<int>(way.mode) << ", " << way.frames << " frames";
  }
}

std::vector<testsupport::Deliverable> AudioDeliverables() {
  std::vector<testsupport::Deliverable> audio;
  for (const auto& d : testsupport::AllDeliverables())
    if (d.kind == "vst2" && d.name.rfind("Quarlith", 0) == 0) audio.push_back(d);  // the voice plug-in has its own
  return audio;
}

INSTANTIATE_TEST_SUITE_P(Audio, ProcessAllocation, ::testing::ValuesIn(AudioDeliverables()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
