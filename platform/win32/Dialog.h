// Modal dialog boxes from an in-memory template, with a dialog procedure and per-window
// user data: the shape of the Windows indirect dialog call.
//
// This machine has no window system, so the one back end is headless: a run sends the
// procedure the initialisation message, then the command messages scripted for it, and
// never blocks. The result is the value handed to EndDialog, or kDialogCancelled when the
// script runs out before the procedure ends the dialog. Nothing here draws or reads the
// template; it only has to be present.
//
// Threads: a run belongs to the thread that starts it; scripts are kept per thread.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

struct DialogWindow;
// A dialog window for the length of one run; null is "no window" (an unowned dialog).
using WindowHandle = DialogWindow*;

// The dialog procedure: (window, message, wParam, lParam) -> result.
using DialogProcedure = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Messages a procedure receives.
constexpr uint32_t kDialogInitMessage = 0x0110;  // lParam: the run's parameter
constexpr uint32_t kDialogCommandMessage = 0x0111;

// The window-long index of the user data slot, as the system numbers it.
constexpr int kWindowUserDataIndex = -21;

// What a run returns when the script ends without EndDialog (the system's cancel answer).
constexpr intptr_t kDialogCancelled = 2;
// What a run returns when it cannot start: no template or no procedure.
constexpr intptr_t kDialogFailed = -1;

// Runs a modal dialog to its end and returns its result (see the top of this file).
// `instance` is the module that holds the template; `owner` may be null.
intptr_t RunModalDialog(const void* dialogTemplate, void* instance, WindowHandle owner, DialogProcedure procedure,
                        intptr_t parameter);

// Pointer-sized user data of a window (the slot at kWindowUserDataIndex). Set returns the
// previous value; both answer 0 for a null window.
intptr_t SetWindowUserData(WindowHandle window, intptr_t value);
intptr_t GetWindowUserData(WindowHandle window);

// Ends the window's dialog with `result` once the current message returns. False for a
// null window or one whose run has finished.
bool EndDialog(WindowHandle window, intptr_t result);

// For tests and test hosts.

// One command message: the user's click as the system would send it.
struct DialogCommand {
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// The command messages the next RunModalDialog on this thread sends after initialisation,
// in order; that run consumes them. A run on a thread with no script of its own takes
// the process's script from the environment variable SUITE_DIALOG_COMMANDS:
// "wParam,lParam" pairs separated by ';', decimal or 0x-hex (as "1,0;0x10,0"), so a host
// can script a dialog inside a library that carries its own copy of this layer.
void ScriptDialogCommands(std::vector<DialogCommand> commands);

// What the last finished RunModalDialog on this thread was given and did.
struct DialogRunRecord {
  const void* dialogTemplate = nullptr;
  void* instance = nullptr;
  WindowHandle owner = nullptr;
  intptr_t parameter = 0;
  int commandsSent = 0;        // command messages delivered before the dialog ended
  bool ended = false;          // EndDialog was called
  intptr_t result = 0;         // what RunModalDialog returned
};
DialogRunRecord LastDialogRun();

}  // namespace platform
