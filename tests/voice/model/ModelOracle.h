// Python's math and numpy as the outside oracle of the voice model tests
// (tests/oracles/voice_model_oracle.py): each call returns the numbers the script printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace model_oracle {

inline std::vector<double> Run(const std::string& command, const std::vector<std::string>& args) {
  std::ostringstream line;
  line << "/usr/bin/python3 " << SUITE_SOURCE_DIR << "/tests/oracles/voice_model_oracle.py " << command;
  for (const std::string& a : args) line << " '" << a << "'";
  std::string out;
  std::FILE* pipe = popen(line.str().c_str(), "r");
  EXPECT_NE(pipe, nullptr) << line.str();
  if (pipe == nullptr) return {};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << line.str();
  std::istringstream in(out);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

template <typename T>
std::vector<std::string> Texts(const std::vector<T>& values) {
  std::vector<std::string> texts;
  for (const T& v : values) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    texts.push_back(s.str());
  }
  return texts;
}

}  // namespace model_oracle
