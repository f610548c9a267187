// The headless modal dialog: initialisation, then the scripted command messages; the
// EndDialog result, or 2 when the script runs out; the window's user data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/Dialog.h"

namespace {

using platform::DialogCommand;
using platform::WindowHandle;

// Runs the modal dialog with no screen and compares the messages its procedure receives with an
// expected list. Tests queue commands through ScriptDialogCommands or the environment variable,
// then call RunModalDialog; Procedure logs each message in gLog and may end the dialog. The tests
// share gLog, so the fixture clears it before each one, and endOn and endWith must be set before
// the run.
struct Message {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  intptr_t userData;  // the window's user data when the message arrived
  bool operator==(const Message&) const = default;
};

// What the test procedure saw, and the command (by wParam) on which it ends the dialog.
struct ProcedureLog {
  std::vector<Message> messages;
  uintptr_t endOn = 0;        // 0: never; kEndOnInit: during initialisation
  intptr_t endWith = 0;
  // Kept after the run so that a test can show the handle no longer works.
  WindowHandle window = nullptr;
};
// All bits set, a wParam no script here uses, so the command branch of Procedure cannot match it.
constexpr uintptr_t kEndOnInit = ~uintptr_t{0};
ProcedureLog gLog;

// Stores the run's parameter as user data on initialisation, as a dialog procedure does.
intptr_t Procedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  gLog.window = window;
  // Logged before the branch below stores lParam, so the first message shows user data 0 and later
  // ones show the run's parameter.
  gLog.messages.push_back({message, wParam, lParam, platform::GetWindowUserData(window)});
  if (message == platform::kDialogInitMessage) {
    EXPECT_EQ(platform::SetWindowUserData(window, lParam), 0);
    if (gLog.endOn == kEndOnInit) platform::EndDialog(window, gLog.endWith);
    return 1;
  }
  // An endOn of 0 means never only while no script sends wParam 0, which would match it.
  if (message == platform::kDialogCommandMessage && wParam == gLog.endOn) platform::EndDialog(window, gLog.endWith);
  return 0;
}

const char kTemplate[] = "template";

class HeadlessDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog = {};
    // A value inherited from the shell would feed commands to runs that have no script of their
    // own.
    unsetenv("SUITE_DIALOG_COMMANDS");
  }
  void TearDown() override { unsetenv("SUITE_DIALOG_COMMANDS"); }
};

struct ScriptCase {
  const char* name;
  std::vector<DialogCommand> script;
  uintptr_t endOn;
  intptr_t endWith;
  intptr_t result;
  // Includes the command that ends the dialog: wParams 7, 1, 1 with endOn 1 give 2, and the third
  // is not sent.
  int commandsSent;
};

class DialogScript : public HeadlessDialog, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(DialogScript, RunsInitialisationThenCommandsUntilEndDialog) {
  const ScriptCase& c = GetParam();
  gLog.endOn = c.endOn;
  gLog.endWith = c.endWith;
  platform::ScriptDialogCommands(c.script);
  int owner = 0;
  const intptr_t parameter = 0x1234;
  void* instance = &owner;
  EXPECT_EQ(platform::RunModalDialog(kTemplate, instance, reinterpret_cast<WindowHandle>(&owner), Procedure,
                                     parameter),
            c.result);

  // Literal message numbers, so a changed platform constant fails the comparison.
  std::vector<Message> expected = {{0x0110, 0, parameter, 0}};
  // Each command must carry the parameter as user data, which shows that what initialisation
  // stored lasts through the run.
  for (int i = 0; i < c.commandsSent; ++i)
    expected.push_back({0x0111, c.script[i].wParam, c.script[i].lParam, parameter});
  EXPECT_EQ(gLog.messages, expected);

  const platform::DialogRunRecord run = platform::LastDialogRun();
  EXPECT_EQ(run.dialogTemplate, kTemplate);
  EXPECT_EQ(run.instance, instance);
  EXPECT_EQ(run.owner, reinterpret_cast<WindowHandle>(&owner));
  EXPECT_EQ(run.parameter, parameter);
  EXPECT_EQ(run.commandsSent, c.commandsSent);
  EXPECT_EQ(run.result, c.result);
  // The window is gone with its run.
  EXPECT_FALSE(platform::EndDialog(gLog.window, 1));
  EXPECT_EQ(platform::GetWindowUserData(gLog.window), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogScript,
    ::testing::Values(ScriptCase{"EndsOnTheSecondCommand", {{7, 0}, {1, -3}, {1, 0}}, 1, 1, 1, 2},
                      ScriptCase{"EndsWithAnyValue", {{5, 9}}, 5, 77, 77, 1},
                      ScriptCase{"ScriptRunsOutWithoutEnd", {{7, 0}, {8, 1}}, 1, 1, 2, 2},
                      ScriptCase{"NoCommandsAtAll", {}, 1, 1, 2, 0},
                      ScriptCase{"EndedDuringInitialisation", {{1, 0}}, kEndOnInit, 1, 1, 0}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// endOn stays 0, so both runs use up their script; the second finds none left and sends nothing.
TEST_F(HeadlessDialog, AScriptServesOneRunOnly) {
  platform::ScriptDialogCommands({{1, 0}});
  platform::RunModalDialog(kTemplate, nullptr, nullptr, Procedure, 0);
  EXPECT_EQ(platform::LastDialogRun().commandsSent, 1);
  platform::RunModalDialog(kTemplate, nullptr, nullptr, Procedure, 0);
  EXPECT_EQ(platform::LastDialogRun().commandsSent, 0);
}

TEST_F(HeadlessDialog, WithoutAThreadScriptTheEnvironmentScriptIsSent) {
  // Semicolons part the commands, and both numbers may be hexadecimal: "0x10,-5" arrives as wParam
  // 16, lParam -5, and the space before it is skipped.
  setenv("SUITE_DIALOG_COMMANDS", "1,0; 0x10,-5;3,0x20", 1);
  EXPECT_EQ(platform::RunModalDialog(kTemplate, nullptr, nullptr, Procedure, 0), 2);
  const std::vector<Message> expected = {
      {0x0110, 0, 0, 0}, {0x0111, 1, 0, 0}, {0x0111, 16, -5, 0}, {0x0111, 3, 32, 0}};
  EXPECT_EQ(gLog.messages, expected);

  // A thread's own script comes first.
  gLog.messages.clear();
  // An empty script still counts as one: the variable remains set, yet only the initialisation
  // message arrives.
  platform::ScriptDialogCommands({});
  platform::RunModalDialog(kTemplate, nullptr, nullptr, Procedure, 0);
  EXPECT_EQ(gLog.messages.size(), 1u);
}

TEST_F(HeadlessDialog, NoTemplateOrNoProcedureFailsWithoutAMessage) {
  EXPECT_EQ(platform::RunModalDialog(nullptr, nullptr, nullptr, Procedure, 0), platform::kDialogFailed);
  EXPECT_EQ(platform::RunModalDialog(kTemplate, nullptr, nullptr, nullptr, 0), platform::kDialogFailed);
  EXPECT_TRUE(gLog.messages.empty());
}

TEST_F(HeadlessDialog, UserDataOfANullWindowIsZero) {
  EXPECT_EQ(platform::SetWindowUserData(nullptr, 5), 0);
  EXPECT_EQ(platform::GetWindowUserData(nullptr), 0);
  EXPECT_FALSE(platform::EndDialog(nullptr, 1));
}

}  // namespace
