// Debugging lines of the voice plug-in: "<text> <value>" on the debugger's output channel,
// which is off unless debug output is switched on. Nothing in the plug-in calls them; they
// are there to be dropped in while chasing a fault. Any thread; allocates nothing.
#pragma once

#include <cstdint>

// Writes "<text> <value>" and a line end.
void DebugLogInt(const char* text, int32_t value);
// Writes "<text> <value>" with six decimals ("%8f") and a line end.
void DebugLogFloat(const char* text, float value);
