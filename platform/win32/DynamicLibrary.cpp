/*
 * Holds at most one library per object through dlopen, and finds a module's folder from an address
 * inside it.
 */
#include "platform/win32/DynamicLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform {

bool DynamicLibrary::Load(const std::string& absolutePath) {
  // Dropping the old library first means a failed load leaves the object empty; pointers from
  // earlier Symbol calls end here.
  Free();
  loadError_.clear();
  if (absolutePath.empty() || absolutePath[0] != '/') {
    loadError_ = "not an absolute path";
    return false;
  }
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's names from resolving symbols in others.
  handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    loadError_ = why != nullptr ? why : "unknown error";
  }
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void DynamicLibrary::Free() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

std::string ModuleFolder(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  // The program itself is named as it was started ("./tool"); its folder is the absolute one.
  if (path.empty()) return {};
  if (path.front() != '/') {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    path = resolved;
    std::free(resolved);
  }
  size_t cut = path.find_last_of("\\/");
  // "/opt/a/b.so" gives "/opt/a/".
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace platform
