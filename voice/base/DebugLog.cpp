#include "voice/base/DebugLog.h"

#include <cstdio>

#include "platform/win32/DebugOutput.h"

namespace {

constexpr int kLineCapacity = 256;

// Hands a formatted line to the output; a text too long for the line is cut, and the line
// still ends where it should.
void Emit(char (&line)[kLineCapacity], int length) {
  if (length < 0) return;
  if (length >= kLineCapacity) line[kLineCapacity - 2] = '\n';
  platform::DebugOutput(line);
}

}  // namespace

void DebugLogInt(const char* text, int32_t value) {
  if (!platform::DebugOutputEnabled()) return;
  char line[kLineCapacity];
  Emit(line, std::snprintf(line, sizeof line, "%s %d\n", text ? text : "", static_cast<int>(value)));
}

void DebugLogFloat(const char* text, float value) {
  if (!platform::DebugOutputEnabled()) return;
  char line[kLineCapacity];
  Emit(line, std::snprintf(line, sizeof line, "%s %8f\n", text ? text : "", static_cast<double>(value)));
}
