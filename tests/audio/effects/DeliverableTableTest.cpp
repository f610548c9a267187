// Every audio deliverable as the host sees it: library, effect and product name, unique id,
// vendor, versions, plug category, inputs, outputs and flags, parameter names and labels,
// program names and, at every program, the parameter values and their display texts, plus
// each parameter's display across its range. The golden values come from one table that
// tests/oracles/audio_deliverable_table.py works out from the blocks' display laws; this
// file only reads it and drives each deliverable through the VST 2 host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/vst2/VstHost.h"
#include "tests/support/Deliverables.h"

namespace {

// A display text, or two where the value lies exactly halfway between two printable
// decimals and either rounding is right.
struct Shown {
  // An empty `other` means that only `text` is right.
  std::string text, other;
  // The check for an empty `other` matters: without it, a plug-in that shows nothing would match
  // the unused alternative and pass.
  bool Accepts(const std::string& got) const { return got == text || (!other.empty() && got == other); }
  std::string Describe() const { return other.empty() ? "\"" + text + "\"" : "\"" + text + "\" or \"" + other + "\""; }
};

// One expected value and display of one parameter. The same type serves program readings and sweep
// readings; only the former carry a program index.
struct Reading {
  int program = -1;  // -1 for a value set directly by the host
  int parameter = 0;
  std::string valueText;  // as the table writes it
  float value = 0.0f;
  Shown shown;
};

struct Parameter {
  std::string name, label;
};

// Everything the table says about one deliverable. A parameter's or program's position in its
// vector is the index the host uses for it, so the order of the table's lines is significant.
struct Row {
  std::string deliverable, displayName, uniqueId, vendor;
  int vendorVersion = 0, category = 0, vstVersion = 0, inputs = 0, outputs = 0, flags = 0;
  std::vector<Parameter> parameters;
  std::vector<std::string> programs;
  std::vector<Reading> atPrograms, sweeps;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the deliverable's name
// for a row instead of its raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.deliverable; }

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  // getline reports no field after a final tab, so an empty last column would be lost. A line of
  // "a", tab, "b", tab yields two fields from the loop and a third, empty one here, which keeps
  // the fixed column numbers of ReadTable and ReadingOf valid.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// Reads one table line's value, mark and texts, from `first` on.
Reading ReadingOf(const std::vector<std::string>& f, size_t first) {
  Reading r;
  r.valueText = f.at(first);
  // Parsed straight to float, because ExpectReading compares it with the plug-in's float without
  // any tolerance.
  r.value = std::strtof(r.valueText.c_str(), nullptr);
  r.shown.text = f.at(first + 2);
  // The mark H announces a second accepted text in the column after the first. With any other mark
  // that column is not read, and `other` stays empty.
  if (f.at(first + 1) == "H") r.shown.other = f.at(first + 3);
  return r;
}

// The first column of a line tells its kind. A "deliverable" line opens a new row and the other
// kinds add to the latest one, so it has to come before them. Empty lines, lines starting with #
// and unknown kinds are skipped, while a missing column makes at() throw. If the table cannot be
// opened the result is empty, which the count of 43 in the first test catches.
std::vector<Row> ReadTable() {
  std::vector<Row> rows;
  std::ifstream in(AUDIO_DELIVERABLE_TABLE);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    if (f[0] == "deliverable") {
      Row row;
      row.deliverable = f.at(1), row.displayName = f.at(2), row.uniqueId = f.at(3), row.vendor = f.at(4);
      row.vendorVersion = std::stoi(f.at(5)), row.category = std::stoi(f.at(6)), row.vstVersion = std::stoi(f.at(7));
      row.inputs = std::stoi(f.at(8)), row.outputs = std::stoi(f.at(9)), row.flags = std::stoi(f.at(10));
      rows.push_back(row);
    } else if (f[0] == "parameter") {
      // The label is optional: a line that ends after the name gives an empty one.
      rows.back().parameters.push_back({f.at(2), f.size() > 3 ? f[3] : ""});
    } else if (f[0] == "program") {
      rows.back().programs.push_back(f.at(2));
    } else if (f[0] == "at") {
      // An "at" line has the program and parameter in columns 1 and 2, so its reading starts at
      // column 3. A "sweep" line has no program, so its reading starts one column earlier and
      // `program` stays -1.
      Reading r = ReadingOf(f, 3);
      r.program = std::stoi(f.at(1)), r.parameter = std::stoi(f.at(2));
      rows.back().atPrograms.push_back(r);
    } else if (f[0] == "sweep") {
      Reading r = ReadingOf(f, 2);
      r.parameter = std::stoi(f.at(1));
      rows.back().sweeps.push_back(r);
    }
  }
  return rows;
}

// The table is read on the first call and kept, so the count test and the parameterized suite work
// from the same rows.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = ReadTable();
  return rows;
}

// Packs the characters with the first in the highest byte, as VST 2 unique ids are written: "abcd"
// becomes 0x61626364.
int32_t FourCharacters(const std::string& id) { return (id[0] << 24) | (id[1] << 16) | (id[2] << 8) | id[3]; }

// Records a failure and returns null when the deliverable has no path or does not load, so the
// caller has only to return. EXPECT is used because GoogleTest's ASSERT macros cannot stand in a
// function that returns a value.
std::unique_ptr<vsthost::Plugin> Load(const Row& row) {
  const std::string path = testsupport::DeliverablePath(row.deliverable);
  EXPECT_FALSE(path.empty()) << row.deliverable << " was not built";
  std::string error;
  auto p = path.empty() ? nullptr : vsthost::Plugin::Load(path, &error);
  EXPECT_TRUE(p) << error;
  return p;
}

// The value and display of one parameter as the table has them.
void ExpectReading(const vsthost::Plugin& p, const Row& row, const Reading& r, const std::string& where) {
  const std::string& name = row.parameters.at(r.parameter).name;
  // The value is compared exactly and separately from the text, so a failure shows whether the
  // stored parameter or its display is off.
  EXPECT_EQ(p.GetParam(r.parameter), r.value) << row.deliverable << " " << where << ", " << name;
  const std::string got = p.ParamDisplay(r.parameter);
  EXPECT_TRUE(r.shown.Accepts(got)) << row.deliverable << " " << where << ", " << name << " at " << r.valueText
                                    << " shows \"" << got << "\", the table " << r.shown.Describe();
}

TEST(AudioDeliverableTable, HoldsEveryAudioDeliverableOnce) {
  std::set<std::string> tabled;
  for (const Row& row : Rows()) {
    // insert reports false for a name already in the set, which is how a deliverable tabled twice
    // is found.
    EXPECT_TRUE(tabled.insert(row.deliverable).second) << row.deliverable;
    // Every program needs a reading for every parameter: 3 programs with 4 parameters call for 12
    // "at" lines.
    EXPECT_EQ(row.programs.size() * row.parameters.size(), row.atPrograms.size()) << row.deliverable;
  }
  EXPECT_EQ(tabled.size(), 43u);
  // Checks the other direction: a VST 2 deliverable that is built but not tabled fails here, apart
  // from the one excluded by name.
  for (const testsupport::Deliverable& d : testsupport::AllDeliverables())
    if (d.kind == "vst2" && d.name != "MELKORAPRESET") {
      EXPECT_TRUE(tabled.count(d.name)) << d.name;
    }
}

class AudioDeliverable : public ::testing::TestWithParam<Row> {};

TEST_P(AudioDeliverable, AnswersItsNameIdParametersAndProgramsAsTabled) {
  const Row& row = GetParam();
  auto p = Load(row);
  if (!p) return;
  EXPECT_EQ(p->EffectName(), row.displayName);
  EXPECT_EQ(p->ProductString(), row.displayName);
  EXPECT_EQ(p->VendorString(), row.vendor);
  EXPECT_EQ(p->VendorVersion(), row.vendorVersion);
  EXPECT_EQ(p->PlugCategory(), row.category);
  EXPECT_EQ(p->VstVersion(), row.vstVersion);
  EXPECT_EQ(p->UniqueId(), FourCharacters(row.uniqueId));
  EXPECT_EQ(p->NumInputs(), row.inputs);
  EXPECT_EQ(p->NumOutputs(), row.outputs);
  EXPECT_EQ(p->Flags(), row.flags);
  // These two stop the test on a mismatch, since the loops below index the plug-in by the table's
  // counts.
  ASSERT_EQ(p->NumParams(), static_cast<int>(row.parameters.size()));
  ASSERT_EQ(p->NumPrograms(), static_cast<int>(row.programs.size()));
  for (size_t i = 0; i < row.parameters.size(); ++i) {
    EXPECT_EQ(p->ParamName(static_cast<int>(i)), row.parameters[i].name) << i;
    EXPECT_EQ(p->ParamLabel(static_cast<int>(i)), row.parameters[i].label) << i;
  }
  for (size_t k = 0; k < row.programs.size(); ++k)
    EXPECT_EQ(p->ProgramNameIndexed(static_cast<int>(k)), row.programs[k]) << k;

  // Program 0 is selected at start: its name, values and texts before any program change.
  EXPECT_EQ(p->GetProgram(), 0);
  EXPECT_EQ(p->ProgramName(), row.programs[0]);
  for (const Reading& r : row.atPrograms)
    if (r.program == 0) ExpectReading(*p, row, r, "at start");
  // Starting at -1 makes the first reading select its program even when that is program 0, so
  // program 0 is checked both as loaded and after an explicit change. SetProgram is called again
  // only when the program differs from the previous reading's.
  int selected = -1;
  for (const Reading& r : row.atPrograms) {
    const std::string& program = row.programs.at(r.program);
    if (r.program != selected) {
      p->SetProgram(r.program);
      selected = r.program;
      EXPECT_EQ(p->ProgramName(), program);
    }
    ExpectReading(*p, row, r, "program \"" + program + "\"");
  }
}

TEST_P(AudioDeliverable, DisplaysFollowTheParameterAcrossItsRange) {
  const Row& row = GetParam();
  auto p = Load(row);
  if (!p) return;
  // All readings share one instance and each sets only its own parameter, so the other parameters
  // stay where earlier readings left them. ExpectReading also checks that the plug-in gives back
  // the exact value just set.
  for (const Reading& r : row.sweeps) {
    p->SetParam(r.parameter, r.value);
    ExpectReading(*p, row, r, "set by the host");
  }
}

// The deliverable's name becomes the test's suffix. GoogleTest requires these to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AudioDeliverable, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.deliverable; });

// Texts the tables state outright.
TEST(AudioDeliverableTexts, RadioPanAndSpeakerSizeReadAsTabled) {
  std::string error;
  auto p = vsthost::Plugin::Load(testsupport::DeliverablePath("QuarlithRadio"), &error);
  ASSERT_TRUE(p) << error;
  // Read before any SetParam, so this is the text of the value the plug-in starts with.
  EXPECT_EQ(p->ParamDisplay(0), "52");
  // The three points fit a straight line from -90 to 90: the middle, -90 + 180 * 0.5, is 0.
  const std::pair<float, const char*> pans[] = {{0.0f, "-90"}, {0.5f, "0"}, {1.0f, "90"}};
  for (auto [v, text] : pans) {
    p->SetParam(2, v);
    EXPECT_EQ(p->ParamDisplay(2), text);
  }
}

TEST(AudioDeliverableTexts, RangeEndsAndStatedValuesReadAsTabled) {
  // Most cases pin the two ends of a range, where a wrong limit, unit or number of decimals shows
  // at once. Some ends read as words, such as "Off" or "Notch", instead of numbers.
  struct Case {
    const char* deliverable;
    int parameter;
    float v;
    const char* text;
  } cases[] = {
      {"QuarlithLowOnly", 0, 0.0f, "10"},       {"QuarlithLowOnly", 0, 1.0f, "24000"},
      {"QuarlithLowOnly", 1, 0.0f, "0.03"},     {"QuarlithLowOnly", 1, 1.0f, "32.00"},
      {"QuarlithAdjustHighs", 1, 0.0f, "-30.0"}, {"QuarlithAdjustHighs", 1, 1.0f, "30.0"},
      {"QuarlithBassBoost", 0, 0.0f, "49"},     {"QuarlithBassBoost", 0, 1.0f, "12876"},
      {"QuarlithBassBoost", 1, 0.0f, "0.4"},    {"QuarlithBassBoost", 1, 1.0f, "40.0"},
      {"QuarlithCrisper", 0, 0.0f, "103"},      {"QuarlithGraphicEQ", 4, 0.0f, "-24.0"},
      {"QuarlithGraphicEQ", 4, 1.0f, "24.0"},   {"QuarlithParametricEQ", 0, 0.0f, "10.0"},
      {"QuarlithParametricEQ", 0, 1.0f, "24000.0"}, {"QuarlithParametricEQ", 1, 1.0f, "2.000"},
      {"QuarlithParametricEQ", 2, 0.0f, "-40.0"},
      {"QuarlithSlapBack", 0, 0.485f, "48"},    {"QuarlithSlapBack", 0, 0.0f, "Off"},
      {"QuarlithSlapBack", 1, 0.0f, "-12.12"},  {"QuarlithSlapBack", 2, 1.0f, "20.0"},
      {"QuarlithChorus", 0, 0.21f, "20"},       {"QuarlithChorus", 1, 1.0f, "90.0"},
      {"QuarlithChorus", 1, 0.0f, "1.50"},      {"QuarlithEcho", 1, 0.0f, "Off"},
      {"QuarlithEcho", 0, 1.0f, "1000"},        {"QuarlithDelay", 0, 0.082f, "82"},
      {"QuarlithFilterSweep", 0, 1.0f, "Notch"}, {"QuarlithFilterSweep", 3, 1.0f, "Square"},
      {"QuarlithFilterSweep", 4, 1.0f, "20.00"}, {"QuarlithWah", 1, 0.0f, "0.02"},
      {"QuarlithAutoMute", 1, 0.0f, "14"},       {"QuarlithAutoMute", 1, 1.0f, "174"},
      {"QuarlithAutoMute", 0, 0.0f, "-100"},     {"QuarlithAutoMute", 0, 1.0f, "0"},
      {"QuarlithSoundExpander", 0, 0.0f, "1:1.00"}, {"QuarlithSoundExpander", 0, 1.0f, "1:5.55"},
      {"QuarlithSoundExpander", 1, 0.0f, "0.0"}, {"QuarlithSoundExpander", 1, 1.0f, "24.0"},
      {"QuarlithBackgroundFader", 0, 0.0f, "-48"}, {"QuarlithBackgroundFader", 0, 1.0f, "0"},
      {"QuarlithResonator", 0, 0.0f, "10.0"},    {"QuarlithResonator", 0, 1.0f, "24000.0"},
      {"QuarlithResonator", 2, 0.0f, "-0.9"},    {"QuarlithResonator", 2, 1.0f, "40.0"},
      {"QuarlithPhone", 1, 0.0f, "-100"},        {"QuarlithPhone", 1, 1.0f, "0"},
      {"QuarlithNoiseReduction", 0, 0.5f, "50"},
      {"QuarlithDualCompressor", 0, 0.0f, "10"},  {"QuarlithDualCompressor", 0, 1.0f, "24000"},
      {"QuarlithDualCompressor", 1, 0.0f, "1.00:1"}, {"QuarlithDualCompressor", 2, 1.0f, "22.68:1"},
      {"QuarlithDualCompressor", 3, 0.0f, "-24.0"}, {"QuarlithDualCompressor", 4, 1.0f, "6.1"},
      {"QuarlithToneEliminator", 0, 0.0f, "10.0"}, {"QuarlithToneEliminator", 0, 1.0f, "24000.0"},
      {"QuarlithToneEliminator", 2, 0.0f, "-40.0"}, {"QuarlithToneEliminator", 2, 1.0f, "40.0"},
      {"QuarlithToneEliminator", 3, 0.0f, "1"},  {"QuarlithToneEliminator", 3, 1.0f, "20"},
  };
  // Each case loads its own instance, so a parameter set by one case cannot affect the text of
  // another. A failed load ends the whole test, leaving the later cases unchecked.
  for (const Case& k : cases) {
    std::string error;
    auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(k.deliverable), &error);
    ASSERT_TRUE(p) << error;
    p->SetParam(k.parameter, k.v);
    EXPECT_EQ(p->ParamDisplay(k.parameter), k.text) << k.deliverable << " " << k.parameter << " at " << k.v;
  }
}

// The dynamics, tone and character effects' texts the tables state outright.
TEST(AudioDeliverableTexts, DynamicsToneAndCharacterTextsReadAsTabled) {
  // Several pairs also fix the direction of a control: parameter 3 of QuarlithToneCompressor goes
  // from -3.0 at 0 down to -24.0 at 1. In-between values pin the dropped digits: 0.565 on
  // QuarlithInsectoid has to read 56, and 57 would fail.
  struct Case {
    const char* deliverable;
    int parameter;
    float v;
    const char* text;
  } cases[] = {
      {"QuarlithCompactor", 0, 1.0f, "196.10:1"},     {"QuarlithCompactor", 0, 0.0f, "1.00:1"},
      {"QuarlithToneCompressor", 2, 1.0f, "10000.00:1"}, {"QuarlithToneCompressor", 3, 1.0f, "-24.0"},
      {"QuarlithToneCompressor", 3, 0.0f, "-3.0"},    {"QuarlithToneCompressor", 0, 1.0f, "24000"},
      {"QuarlithDualExpander", 0, 0.0f, "15"},        {"QuarlithDualExpander", 1, 1.0f, "1:9.17"},
      {"QuarlithDualExpander", 3, 1.0f, "11.8"},      {"QuarlithDualExpander", 4, 0.0f, "0.1"},
      {"QuarlithToneExpander", 2, 1.0f, "1:10000.00"}, {"QuarlithToneExpander", 3, 1.0f, "3.0"},
      {"QuarlithToneExpander", 1, 0.873f, "87"},      {"QuarlithHumRemover", 0, 0.0f, "40.0"},
      {"QuarlithHumRemover", 0, 1.0f, "75.0"},        {"QuarlithHumRemover", 1, 1.0f, "-40.0"},
      {"QuarlithHumRemover", 1, 0.0f, "0.0"},         {"QuarlithHumRemover", 2, 0.761f, "76"},
      {"QuarlithInsectoid", 0, 0.565f, "56"},         {"QuarlithMonoizer", 0, 0.0f, "-90"},
      {"QuarlithMonoizer", 0, 0.5f, "0"},             {"QuarlithMonoizer", 0, 1.0f, "90"},
      {"QuarlithStereoizer", 0, 0.261f, "26"},
  };
  for (const Case& k : cases) {
    std::string error;
    auto p = vsthost::Plugin::Load(testsupport::DeliverablePath(k.deliverable), &error);
    ASSERT_TRUE(p) << error;
    p->SetParam(k.parameter, k.v);
    // The std::string on the left makes this compare the characters, not the pointers.
    EXPECT_EQ(p->ParamDisplay(k.parameter), k.text) << k.deliverable << " " << k.parameter << " at " << k.v;
  }
}

}  // namespace
