// Variables of the process environment, which the libraries a process loads read too.
#pragma once

#include <cstdlib>
#include <string>

namespace platform {

// Sets `name` for this process and every library it loads; call it before other threads start.
inline void SetProcessVariable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace platform
