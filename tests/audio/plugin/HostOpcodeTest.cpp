// What every VST 2 deliverable asks of its host, as our host's callback records it. A host
// of another maker understands only the interface's own numbering, so the numbers are
// written out here as the interface has them rather than taken from our declarations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"
#include "tests/voice/MelkoraInHost.h"

namespace {

using vsthost::Plugin;

constexpr int32_t kPinConnected = 4;     // index: the pin; value: 0 input, 1 output; 0 answers "connected"
constexpr int32_t kOldCloseWindow = 40;  // a window call of the old interface: no pin query

// The host calls the deliverables may make, by the interface's numbers. A plug-in that calls
// anything else asks a real host something other than it means.
struct HostOpcode {
  int32_t number;
  const char* name;
};
constexpr HostOpcode kHostOpcodes[] = {
    {0, "automate"},        {1, "version"},           {2, "currentId"},       {3, "idle"},
    {kPinConnected, "pinConnected"},                  {6, "wantMidi"},        {7, "getTime"},
    {13, "ioChanged"},      {14, "needIdle"},         {15, "sizeWindow"},     {16, "getSampleRate"},
    {17, "getBlockSize"},   {23, "getCurrentProcessLevel"},                   {32, "getVendorString"},
    {33, "getProductString"},                         {34, "getVendorVersion"},
    {37, "canDo"},          {38, "getLanguage"},      {41, "getDirectory"},   {42, "updateDisplay"},
    {43, "beginEdit"},      {44, "endEdit"},
};

bool IsHostOpcode(int32_t opcode) {
  return std::any_of(std::begin(kHostOpcodes), std::end(kHostOpcodes),
                     [opcode](const HostOpcode& o) { return o.number == opcode; });
}

std::vector<testsupport::Deliverable> Vst2Deliverables() {
  std::vector<testsupport::Deliverable> all;
  for (const auto& d : testsupport::AllDeliverables())
    if (d.kind == "vst2") all.push_back(d);
  return all;
}

// Drives a plug-in through what a host does with it: starting with the second input
// unconnected and again with it connected, every program, every parameter, processing in
// both modes, and the editor opened offscreen, dragged across and closed.
void DriveAsAHost(Plugin& p) {
  p.SetInputConnected(1, false);
  p.Resume();
  const vsthost::Channels input(2, std::vector<float>(1024, 0.1f));
  p.ProcessSignal(input, 256, vsthost::ProcessMode::Replacing);
  p.Suspend();
  p.SetInputConnected(1, true);
  p.Resume();
  for (int program = 0; program < p.NumPrograms(); ++program) p.SetProgram(program);
  for (int param = 0; param < p.NumParams(); ++param) p.SetParam(param, 0.5f);
  p.ProcessSignal(input, 256, vsthost::ProcessMode::Accumulating);
  int width = 0, height = 0;
  if (p.EditorSize(&width, &height) && p.OpenEditor(nullptr)) {
    p.IdleEditor();
    p.EditorDrag(width / 2, height / 2, width / 2, height / 4);
    p.IdleEditor();
    p.CloseEditor();
  }
  p.Suspend();
}

class EveryVst2DeliverableAsksItsHost : public ::testing::TestWithParam<testsupport::Deliverable> {};

// Every pin query goes to opcode 4 about an input the plug-in has, nothing calls 40, and
// nothing calls a number the interface has no host call for.
TEST_P(EveryVst2DeliverableAsksItsHost, ByTheInterfacesNumbers) {
  std::string error;
  auto p = Plugin::Load(GetParam().path, &error, true);
  ASSERT_NE(p, nullptr) << error;
  DriveAsAHost(*p);
  for (const Plugin::Call& call : p->record().calls) {
    EXPECT_NE(call.opcode, kOldCloseWindow);
    EXPECT_TRUE(IsHostOpcode(call.opcode)) << "opcode " << call.opcode;
    if (call.opcode == kPinConnected) {
      EXPECT_EQ(call.value, 0) << "pin " << call.index;
      EXPECT_TRUE(call.index >= 0 && call.index < p->NumInputs()) << "pin " << call.index;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deliverables, EveryVst2DeliverableAsksItsHost, ::testing::ValuesIn(Vst2Deliverables()),
                         [](const auto& info) { return info.param.name; });

// The voice plug-in mixes its second input in only when the host says it is connected: it
// asks at every resume, with opcode 4.
TEST(VoicePluginPinQuery, AsksOpcode4AboutItsSecondInputAtEveryResume) {
  const std::string path = testsupport::DeliverablePath("MELKORAPRESET");
  ASSERT_FALSE(path.empty()) << "MELKORAPRESET was not built";
  std::string error;
  auto p = Plugin::Load(path, &error, true);
  ASSERT_NE(p, nullptr) << error;
  const auto pinQueries = [&p] {
    std::vector<Plugin::Call> queries;
    for (const Plugin::Call& call : p->record().calls) {
      EXPECT_NE(call.opcode, kOldCloseWindow);
      if (call.opcode == kPinConnected) queries.push_back(call);
    }
    return queries;
  };
  for (int resume = 1; resume <= 3; ++resume) {
    p->Resume();
    const std::vector<Plugin::Call> queries = pinQueries();
    ASSERT_EQ(queries.size(), static_cast<size_t>(resume));
    EXPECT_EQ(queries.back().index, 1);
    EXPECT_EQ(queries.back().value, 0);
    p->Suspend();
  }
}

// Our host answers the pin query on opcode 4 alone: 40 is a call it does not know, answered 0.
// The answer is inverted: 0 when the pin is connected.
TEST(HostCallback, AnswersThePinQueryOnOpcode4Only) {
  auto p = voice_test::StartMelkora();
  ASSERT_NE(p, nullptr);
  p->SetInputConnected(1, false);
  AEffect* e = p->effect();
  EXPECT_EQ(Plugin::HostCallback(e, kPinConnected, 1, 0, nullptr, 0.0f), 1);  // input 2: not connected
  EXPECT_EQ(Plugin::HostCallback(e, kPinConnected, 0, 0, nullptr, 0.0f), 0);  // input 1: connected
  EXPECT_EQ(Plugin::HostCallback(e, kPinConnected, 1, 1, nullptr, 0.0f), 0);  // output 2: connected
  EXPECT_EQ(Plugin::HostCallback(e, kOldCloseWindow, 1, 0, nullptr, 0.0f), 0);
}

}  // namespace
