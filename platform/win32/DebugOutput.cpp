/*
 * Gates each text on an environment switch that must read exactly "1"; unset, empty, "01" or
 * "true" all keep DebugOutput silent.
 */
#include "platform/win32/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
constexpr const char* kSwitch = "SUITE_DEBUG_OUTPUT";
}  // namespace

bool DebugOutputEnabled() {
  const char* value = std::getenv(kSwitch);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void DebugOutput(const char* text) {
  if (text == nullptr || !DebugOutputEnabled()) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace platform
