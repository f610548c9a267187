// numpy as the outside oracle of the analyser's spectra (tests/oracles/rfft_reference.py).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Deliverables.h"

namespace spectral_oracle {

// Runs an oracle script of tests/oracles over the float signals in `input` with the given
// arguments after the files; the doubles it writes.
inline std::vector<double> RunScript(const std::string& script, const std::string& mode,
                                     const std::vector<float>& input, const std::string& args) {
  testsupport::TempFolder tmp;
  std::ofstream(tmp / "in.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * sizeof(float)));
  std::ostringstream cmd;
  cmd << "/usr/bin/python3 " << SUITE_SOURCE_DIR << "/tests/oracles/" << script << " " << mode << " "
      << (tmp / "in.f32") << " " << (tmp / "out.f64") << " " << args;
  EXPECT_EQ(testsupport::Run(cmd.str()), 0) << cmd.str();
  std::ifstream in(tmp / "out.f64", std::ios::binary | std::ios::ate);
  const auto bytes = static_cast<size_t>(in.tellg());
  std::vector<double> out(bytes / sizeof(double));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(bytes));
  return out;
}

// The spectra of tests/oracles/rfft_reference.py.
inline std::vector<double> Run(const std::string& mode, const std::vector<float>& input, const std::string& args) {
  return RunScript("rfft_reference.py", mode, input, args);
}

// The stage references of tests/oracles/stage_oracle.py.
inline std::vector<double> RunStage(const std::string& mode, const std::vector<float>& input, const std::string& args) {
  return RunScript("stage_oracle.py", mode, input, args);
}

}  // namespace spectral_oracle
