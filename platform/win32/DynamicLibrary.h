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
  // Why the last Load failed, in the loader's words; empty after a load that worked.
  const std::string& LoadError() const { return loadError_; }

 private:
  void* handle_ = nullptr;
  std::string loadError_;
};

// Folder of the module (shared library or program) that holds `address`, with its
// trailing separator; empty when it cannot be found.
std::string ModuleFolder(const void* address);

}  // namespace platform
