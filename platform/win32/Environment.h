// Variables of the process environment, which the libraries a process loads read too.
#pragma once

#include <cstdlib>
#include <string>

namespace platform {

// The value of `name` in the process environment; empty when it is unset or empty.
inline std::string ProcessVariable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Sets `name` for this process and every library it loads; call it before other threads start.
inline void SetProcessVariable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace platform
