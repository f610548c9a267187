// Loading a library at run time by its full path, and finding names in it.
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  ~DynamicLibrary() { Free(); }

  // Loads the library at `absolutePath`. A relative path or a bare name is refused, so the
  // loader never searches its own folders for a file of that name.
  bool Load(const std::string& absolutePath);
  void* Symbol(const char* name) const;
  void Free();
  bool IsLoaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// Folder of the module (shared library or program) that holds `address`, with its
// trailing separator; empty when it cannot be found.
std::string ModuleFolder(const void* address);

}  // namespace platform
