// Runs a numpy/scipy reference script from tests/oracles over a float32 signal: the signal
// goes out through a file, the script's result comes back the same way.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Deliverables.h"

namespace blocktest {

// `script` with `arguments`, then the input and output file names. Empty (and a test
// failure) when the script fails.
inline std::vector<float> RunOracle(const std::string& script, const std::string& arguments,
                                    const std::vector<float>& in, size_t outputSize) {
  testsupport::TempFolder tmp;
  std::ofstream(tmp / "in.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size() * sizeof(float)));
  std::ostringstream command;
  command << "/usr/bin/python3 " << SUITE_SOURCE_DIR << "/tests/oracles/" << script << " " << arguments << " "
          << (tmp / "in.f32") << " " << (tmp / "out.f32");
  if (testsupport::Run(command.str()) != 0) {
    ADD_FAILURE() << "oracle failed: " << command.str();
    return {};
  }
  std::vector<float> out(outputSize);
  std::ifstream(tmp / "out.f32", std::ios::binary)
      .read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
  return out;
}

}  // namespace blocktest
