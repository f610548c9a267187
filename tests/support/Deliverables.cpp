/*
 * Reads the build's tab-separated manifest for the tests, and gives them a scratch folder and a
 * way to run commands.
 */
#include "tests/support/Deliverables.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace testsupport {

std::vector<Deliverable> AllDeliverables() {
  std::vector<Deliverable> all;
  std::ifstream in(SUITE_MANIFEST);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Deliverable d;
    // The path takes the rest of the line; a line with fewer than three fields is skipped.
    if (std::getline(fields, d.name, '\t') && std::getline(fields, d.kind, '\t') && std::getline(fields, d.path))
      all.push_back(d);
  }
  return all;
}

std::string DeliverablePath(const std::string& name) {
  for (const Deliverable& d : AllDeliverables())
    if (d.name == name) return d.path;
  return {};
}

TempFolder::TempFolder() {
  // mkdtemp replaces the six X in place, so the pattern must be writable.
  std::string pattern = (std::filesystem::temp_directory_path() / "suite-test-XXXXXX").string();
  if (char* made = mkdtemp(pattern.data())) path_ = made;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

int Run(const std::string& command) {
  int status = std::system(command.c_str());
  // A command ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
