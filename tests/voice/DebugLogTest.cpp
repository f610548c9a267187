#include "voice/base/DebugLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

template <typename Body>
std::string StandardErrorOf(Body body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

TEST(DebugLog, WritesItsLineOnlyWhenDebugOutputIsSwitchedOn) {
  const auto lines = [] {
    DebugLogInt("frames", -42);
    DebugLogFloat("gain", 0.25f);
    DebugLogFloat("level", -1.5f);
  };
  ::unsetenv("SUITE_DEBUG_OUTPUT");
  EXPECT_EQ(StandardErrorOf(lines), "");
  ::setenv("SUITE_DEBUG_OUTPUT", "0", 1);
  EXPECT_EQ(StandardErrorOf(lines), "");
  ::setenv("SUITE_DEBUG_OUTPUT", "1", 1);
  // "%s %d" and "%s %8f": six decimals, at least eight characters.
  EXPECT_EQ(StandardErrorOf(lines), "frames -42\ngain 0.250000\nlevel -1.500000\n");
  // A text too long for one line is cut, and the line still ends.
  const std::string longText(1000, 'a');
  const std::string line = StandardErrorOf([&] { DebugLogInt(longText.c_str(), 7); });
  EXPECT_GT(line.size(), 100u);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  ::unsetenv("SUITE_DEBUG_OUTPUT");
}

}  // namespace
