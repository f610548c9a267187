// The debugger's output channel (OutputDebugString on the host's platform). Here it is
// off unless the environment variable SUITE_DEBUG_OUTPUT is "1"; then each text goes to
// standard error at once. Callable from any thread; allocates nothing.
#pragma once

namespace platform {

// True when debug output is switched on (read from the environment at each call).
bool DebugOutputEnabled();

// Writes `text` (normally one line ending in a newline) when debug output is on.
void DebugOutput(const char* text);

}  // namespace platform
