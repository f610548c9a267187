// Every VST 2 deliverable the build lists (the audio effects and the voice plug-in), its
// parameter texts as a host shows them: at every program, and with each parameter at 0, 0.5
// and 1 and just inside either end, no text is a zero with a minus sign ("-0", "-0.0",
// "-0.00"). A value that rounds to zero at the shown precision reads as zero; a true negative
// value ("-0.50") keeps its sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

namespace {

std::vector<testsupport::Deliverable> Vst2Deliverables() {
  std::vector<testsupport::Deliverable> all;
  for (const auto& d : testsupport::AllDeliverables())
    if (d.kind == "vst2") all.push_back(d);
  return all;
}

// A minus sign before a number whose digits are all zeros.
bool IsNegativeZero(const std::string& text) {
  static const std::regex negativeZero(R"((^|[^0-9.])-0(\.0*)?(?![0-9.]))");
  return std::regex_search(text, negativeZero);
}

TEST(NegativeZeroText, OnlyAZeroWithAMinusSignCounts) {
  for (const char* text : {"-0", "-0.", "-0.0", "-0.00", "-0.000000", "gain -0.0 dB"})
    EXPECT_TRUE(IsNegativeZero(text)) << text;
  for (const char* text : {"0", "0.00", "-0.50", "-0.05", "-0.001", "-10", "-100.0", "-150", "10-0.5"})
    EXPECT_FALSE(IsNegativeZero(text)) << text;
}

class Vst2ParameterTexts : public ::testing::TestWithParam<testsupport::Deliverable> {};

TEST_P(Vst2ParameterTexts, ShowNoZeroWithAMinusSign) {
  std::string error;
  auto p = vsthost::Plugin::Load(GetParam().path, &error);
  ASSERT_TRUE(p) << error;
  std::string faults;
  const auto check = [&](const std::string& where) {
    for (int i = 0; i < p->NumParams(); ++i)
      if (const std::string text = p->ParamDisplay(i); IsNegativeZero(text))
        faults += "  " + where + ": parameter " + std::to_string(i) + " (" + p->ParamName(i) + ") shows \"" + text +
                  "\"\n";
  };
  for (int program = 0; program < std::max(p->NumPrograms(), 1); ++program) {
    p->SetProgram(program);
    check("program " + std::to_string(program));
    for (int i = 0; i < p->NumParams(); ++i)
      for (float value : {0.0f, 0.001f, 0.5f, 0.999f, 1.0f}) {
        p->SetParam(i, value);
        check("program " + std::to_string(program) + ", parameter " + std::to_string(i) + " at " +
              std::to_string(value));
      }
  }
  EXPECT_TRUE(faults.empty()) << GetParam().name << ":\n" << faults;
}

INSTANTIATE_TEST_SUITE_P(Deliverables, Vst2ParameterTexts, ::testing::ValuesIn(Vst2Deliverables()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
