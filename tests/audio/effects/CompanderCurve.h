// The compander's static curve from the independent float32 reference script
// (tests/oracles/compander_curve.py): the settled output level in dB for each steady input
// level in dB, given the block's nine values.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Deliverables.h"

namespace oracle {

// -inf where the curve takes the level below what a float holds. Fails the calling test
// (and returns fewer values) when the script does not run.
inline std::vector<double> StaticCurve(const std::vector<float>& block, const std::vector<double>& levels) {
  testsupport::TempFolder tmp;
  std::ostringstream command;
  command << "/usr/bin/python3 " << SUITE_SOURCE_DIR << "/tests/oracles/compander_curve.py";
  command.precision(9);
  for (float p : block) command << " " << p;
  for (double l : levels) command << " " << l;
  command << " > " << (tmp / "curve.txt");
  EXPECT_EQ(testsupport::Run(command.str()), 0) << command.str();
  std::vector<double> curve;
  std::ifstream text(tmp / "curve.txt");
  for (std::string v; text >> v;) curve.push_back(v == "-inf" ? -HUGE_VAL : std::stod(v));
  EXPECT_EQ(curve.size(), levels.size());
  return curve;
}

}  // namespace oracle
