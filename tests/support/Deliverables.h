// Where the built deliverables are: the build's manifest lists name, kind and file.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct Deliverable {
  std::string name, kind, path;
};

inline void PrintTo(const Deliverable& d, std::ostream* os) { *os << d.name; }

std::vector<Deliverable> AllDeliverables();
// Path of the named deliverable; empty when it was not built.
std::string DeliverablePath(const std::string& name);

// A fresh, empty folder for one test, removed when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs a command line; its exit status.
int Run(const std::string& command);

}  // namespace testsupport
