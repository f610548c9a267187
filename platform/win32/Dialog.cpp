/*
 * Plays a modal dialog without a window: RunModalDialog takes a script, sends the procedure the
 * initialisation message and then the commands, until EndDialog marks the window ended or the
 * script runs out. The window lives on that call's stack, so its handle is valid only until the
 * run returns.
 */
#include "platform/win32/Dialog.h"

#include <cstdlib>
#include <optional>
#include <utility>

namespace platform {

struct DialogWindow {
  intptr_t userData = 0;
  bool running = true;
  bool ended = false;
  intptr_t result = 0;
};

namespace {

// An empty script differs from none: it sends no commands, while none falls back to the
// environment.
thread_local std::optional<std::vector<DialogCommand>> tScript;
thread_local DialogRunRecord tLastRun;

// "wParam,lParam;wParam,lParam..." with numbers in C notation; stops at the first pair
// that does not read.
std::vector<DialogCommand> ParseCommands(const char* text) {
  // "1,0;0x10,0" gives {1, 0} and {16, 0}; "1,0;5" keeps just the first pair.
  std::vector<DialogCommand> commands;
  const char* p = text;
  while (p != nullptr && *p != 0) {
    char* end = nullptr;
    DialogCommand command;
    command.wParam = static_cast<uintptr_t>(std::strtoull(p, &end, 0));
    if (end == p || *end != ',') break;
    p = end + 1;
    command.lParam = static_cast<intptr_t>(std::strtoll(p, &end, 0));
    if (end == p) break;
    commands.push_back(command);
    p = end;
    while (*p == ';' || *p == ' ') ++p;
  }
  return commands;
}

std::vector<DialogCommand> TakeScript() {
  if (tScript) {
    std::vector<DialogCommand> commands = std::move(*tScript);
    // Moving out leaves the optional engaged, so without the reset the next run would find an
    // empty script.
    tScript.reset();
    return commands;
  }
  return ParseCommands(std::getenv("SUITE_DIALOG_COMMANDS"));
}

}  // namespace

intptr_t RunModalDialog(const void* dialogTemplate, void* instance, WindowHandle owner, DialogProcedure procedure,
                        intptr_t parameter) {
  // Taken before the checks, so a run that fails to start uses up the script too.
  std::vector<DialogCommand> script = TakeScript();
  DialogRunRecord record;
  record.dialogTemplate = dialogTemplate;
  record.instance = instance;
  record.owner = owner;
  record.parameter = parameter;
  if (dialogTemplate == nullptr || procedure == nullptr) {
    record.result = kDialogFailed;
    tLastRun = record;
    return kDialogFailed;
  }

  DialogWindow window;
  procedure(&window, kDialogInitMessage, 0, parameter);
  for (const DialogCommand& command : script) {
    // Tested before each send, so ending the dialog during initialisation delivers no commands.
    if (window.ended) break;
    procedure(&window, kDialogCommandMessage, command.wParam, command.lParam);
    ++record.commandsSent;
  }
  window.running = false;

  record.ended = window.ended;
  record.result = window.ended ? window.result : kDialogCancelled;
  tLastRun = record;
  return record.result;
}

intptr_t SetWindowUserData(WindowHandle window, intptr_t value) {
  if (window == nullptr) return 0;
  return std::exchange(window->userData, value);
}

intptr_t GetWindowUserData(WindowHandle window) { return window == nullptr ? 0 : window->userData; }

bool EndDialog(WindowHandle window, intptr_t result) {
  if (window == nullptr || !window->running) return false;
  window->ended = true;
  // A second call within the same message replaces the first result.
  window->result = result;
  return true;
}

void ScriptDialogCommands(std::vector<DialogCommand> commands) { tScript = std::move(commands); }

DialogRunRecord LastDialogRun() { return tLastRun; }

}  // namespace platform
