/*
 * Loads the built-in preset texts into a ParameterSet and compares what the set then holds with a
 * table of expected values and point counts. Load finds a text by name, while Apply takes the text
 * itself, which lets the later tests feed changed layouts and broken keys through the parser.
 * Results are read back from the set, since both calls deliver their values there. One test
 * changes the process-wide numeric locale and puts it back before it checks anything.
 */
#include "voice/base/PresetTextTable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "voice/base/ParameterSet.h"

namespace {

struct Expected {
  const char* name;
  double pitchTransposition, gain, vibratoDepth, vibratoFreq, vibratoTremolo, robotizer, alien;
  // Points held after loading, not points listed in the text: 2 can also mean that a short list
  // was skipped.
  int timbreCount, dbSineCount;
};

// The summary table of the built-in texts.
const Expected kPresets[] = {
    {"Bypass", 1.0, 0.8, 0, 0, 0, 0, 0, 2, 2},
    {"Female2Male1", 0.575976, 0.632653, 0, 0, 0, 0, 0, 9, 2},
    {"Female2Male2", 0.615282, 0.632653, 0, 0, 0, 0, 0, 13, 2},
    {"Female2Male3", 0.708776, 0.632653, 0, 0, 0, 0, 0, 9, 2},
    {"Male2Female1", 2.0, 0.8, 0, 0, 0, 0, 0, 15, 2},
    {"Male2Female2", 1.550413, 0.8, 0, 0, 0, 0, 0, 12, 2},
    {"Male2Female3", 1.752633, 0.8, 0, 0, 0, 0, 0, 13, 2},
    {"Human2Old1", 1.25, 0.8, 0.366727, 0.632653, 4.149660, 0, 0, 15, 2},
    {"Human2Old2", 1.5, 0.8, 0.366727, 0.632653, 4.149660, 0, 0, 15, 2},
    {"Human2Old3", 1.146534, 0.8, 0.366727, 0.632653, 4.149660, 0, 0, 13, 2},
    {"Human2Child1", 1.625271, 0.8, 0, 0, 0, 0, 0, 12, 2},
    {"Human2Child2", 1.521445, 0.8, 0, 0, 0, 0, 0, 12, 2},
    {"Human2Child3", 1.625271, 0.8, 0, 0, 0, 0, 0, 13, 2},
    {"Ogre", 0.5, 0.8, 0, 0, 0, 0, 0, 13, 9},
    {"Robot", 0.958450, 0.8, 0.04, 0.49, 1.6, 1.0, 0, 14, 5},
    {"Alien", 0.905724, 0.8, 0.04, 0.367347, 0.816327, 0, 1.0, 14, 2},
    {"Comic", 1.296075, 0.8, 0, 0, 0, 0, 0, 16, 2},
};

// Tells whether a list was applied, which a value read at one position could not show.
int Points(ParameterSet& set, SetParam id) {
  Envelope* e;
  set.GetEnvelope(id, &e);
  return e->GetCount();
}

class BuiltInPreset : public ::testing::TestWithParam<Expected> {};

TEST_P(BuiltInPreset, LoadsItsValuesAndPointCounts) {
  const Expected& p = GetParam();
  ParameterSet set;
  ASSERT_EQ(PresetTextTable::Load(set, p.name), ParameterResult::kOk);
  // The table holds doubles and the set holds floats, so both sides are narrowed before they are
  // compared.
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::LeadVoice_PitchTransposition, 0)),
                  static_cast<float>(p.pitchTransposition));
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::LeadVoice_Gain, 0)), static_cast<float>(p.gain));
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::VibratoDepth, 0)), static_cast<float>(p.vibratoDepth));
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::VibratoFreq, 0)), static_cast<float>(p.vibratoFreq));
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::VibratoTremolo, 0)), static_cast<float>(p.vibratoTremolo));
  EXPECT_EQ(set.GetValue(SetParam::Robotizer, 0), p.robotizer);
  EXPECT_EQ(set.GetValue(SetParam::Alien, 0), p.alien);
  // From here to the delay, the values are the same for all presets and so are not in the table.
  EXPECT_EQ(set.GetValue(SetParam::SynthUnvoiced, 0), 1.0);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::LeadVoice_Panning, 0)), 0.5f);
  // A new set reads 0.5 here, so 0 shows that the preset wrote it.
  EXPECT_EQ(set.GetValue(SetParam::LeadVoice_Delay, 0), 0.0);
  // Lists of two or fewer points are not applied: the reset points stay.
  EXPECT_EQ(Points(set, SetParam::TimbreMapping), p.timbreCount);
  EXPECT_EQ(Points(set, SetParam::DbSineShapeFilter), p.dbSineCount);
  // Every preset's mapping keeps its ends at 0 and 1, however many points lie between them.
  EXPECT_EQ(set.GetValue(SetParam::TimbreMapping, 0.0), 0.0);
  EXPECT_EQ(set.GetValue(SetParam::TimbreMapping, 1.0), 1.0);
  // A new set reads 0 for this filter. Reading 1 at both ends shows that loading resets it to unit
  // gain even when the text's list is too short to apply. Ogre and Robot bring longer lists and
  // are left out.
  if (p.dbSineCount <= 2) {
    EXPECT_EQ(set.GetValue(SetParam::DbSineShapeFilter, 0.0), 1.0);
    EXPECT_EQ(set.GetValue(SetParam::DbSineShapeFilter, 1.0), 1.0);
  }
}

// The preset's name becomes part of the test's name, so names must stay unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(All17, BuiltInPreset, ::testing::ValuesIn(kPresets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PresetTextTable, RobotStoresTheShapeFilterAsLinearGains) {
  ParameterSet set;
  PresetTextTable::Load(set, "Robot");
  // The text gives decibels and the set stores 10^(dB / 20): 9.028571 dB becomes 2.827669. The
  // mapping checked last is stored as written, without this conversion.
  EXPECT_NEAR(set.GetValue(SetParam::DbSineShapeFilter, 0.0), std::pow(10.0, -0.571429 * 0.05), 1e-6);      // 0.936329
  EXPECT_NEAR(set.GetValue(SetParam::DbSineShapeFilter, 0.114286), std::pow(10.0, 9.028571 * 0.05), 1e-5);  // 2.827669
  EXPECT_NEAR(set.GetValue(SetParam::TimbreMapping, 0.195578), 0.239989, 1e-6);
}

TEST(PresetTextTable, AlienIntegersAreBoundedByTheirRanges) {
  ParameterSet set;
  PresetTextTable::Load(set, "Alien");
  // These are the values after bounding, so they need not equal the numbers in the text.
  const std::pair<SetParam, double> cases[] = {{SetParam::LeadVoice, 1},      {SetParam::LeadVoice_MorphInstrument, 2},
                                               {SetParam::ChordMode, 1},      {SetParam::Chord, 4},
                                               {SetParam::VibratoRemove, 1},  {SetParam::VibratoAdd, 1},
                                               {SetParam::LeadVoice_Note, 7}, {SetParam::Key, 8}};
  for (auto [id, value] : cases) EXPECT_EQ(set.GetValue(id, 0), value) << IdOf(id);
}

TEST(PresetTextTable, UnknownNamesChangeNothing) {
  ParameterSet set;
  // No preset has a gain of 3, so a load that went through by mistake would show in the last
  // check.
  set.SetValue(SetParam::LeadVoice_Gain, 3.0f, 123456.0);
  // The whole name must match, including case: this is only the start of "Human2Old1", and "robot"
  // differs from "Robot" in one letter.
  EXPECT_EQ(PresetTextTable::Load(set, "Human2Old"), ParameterResult::kNoPreset);
  EXPECT_EQ(PresetTextTable::Load(set, "robot"), ParameterResult::kNoPreset);
  EXPECT_EQ(PresetTextTable::Load(set, nullptr), ParameterResult::kNoPreset);
  EXPECT_EQ(set.GetValue(SetParam::LeadVoice_Gain, 0), 3.0);
}

TEST(PresetTextTable, LayoutOfWhiteSpaceDoesNotMatter) {
  const PresetTextTable::Entry* robot = nullptr;
  // The entry list has no count; a null name ends it.
  for (const PresetTextTable::Entry* e = PresetTextTable::Entries(); e->name; ++e)
    if (std::string(e->name) == "Robot") robot = e;
  ASSERT_NE(robot, nullptr);
  // Copies, because the table's text must stay as it is for the reference load.
  std::string oneLine(robot->text), tabs(robot->text);
  for (char& c : oneLine)
    if (c == '\n') c = ' ';
  for (char& c : tabs)
    if (c == ' ') c = '\t';
  ParameterSet reference, a, b;
  PresetTextTable::Load(reference, "Robot");
  PresetTextTable::Apply(a, oneLine);
  PresetTextTable::Apply(b, tabs);
  // Exact comparison is right here: the same digits must give the same float in every layout.
  for (SetParam id : {SetParam::LeadVoice_PitchTransposition, SetParam::VibratoDepth, SetParam::VibratoFreq,
                      SetParam::VibratoTremolo, SetParam::Robotizer}) {
    EXPECT_EQ(a.GetValue(id, 0), reference.GetValue(id, 0)) << IdOf(id);
    EXPECT_EQ(b.GetValue(id, 0), reference.GetValue(id, 0)) << IdOf(id);
  }
  EXPECT_EQ(Points(a, SetParam::TimbreMapping), 14);
  EXPECT_EQ(Points(b, SetParam::DbSineShapeFilter), 5);
}

TEST(PresetTextTable, NumbersAreReadInTheCLocaleWhateverTheHostSet) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, since the next setlocale call may overwrite the string that the pointer refers
  // to.
  std::string saved = previous ? previous : "C";
  // A locale with a decimal comma, when the machine has one.
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  ParameterSet set;
  PresetTextTable::Load(set, "Male2Female2");
  // Restored before the check, so that a failure cannot leave the other locale to later tests.
  // With a decimal comma in force, a locale-dependent parser would stop at the point and read
  // 1.550413 as 1.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::LeadVoice_PitchTransposition, 0)), 1.550413f)
      << "locale switched: " << switched;
}

TEST(PresetTextTable, AMismatchedKeyKeepsTheLastValueOfItsKind) {
  ParameterSet set;
  // The eight integers come first, then the floats. WrongKey stands where the key for Alien is
  // expected, so its 0.5 is not taken and Alien gets Robotizer's 0.25.
  PresetTextTable::Apply(set,
                         "ZVXLeadVoice : 1 ZVXLeadVoice_MorphInstrument : 2 ZVXChordMode : 1 ZVXChord : 5 "
                         "ZVXVibratoRemove : 0 ZVXVibratoAdd : 0 ZVXLeadVoice_Note : 3 ZVXKey : 4 "
                         "ZVXRobotizer : 0.25 WrongKey : 0.5");
  // Integers read before the mismatch are kept.
  EXPECT_EQ(set.GetValue(SetParam::Key, 0), 4.0);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::Robotizer, 0)), 0.25f);
  // Everything after the mismatch takes the last float read, bounded by its range.
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::Alien, 0)), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(SetParam::LeadVoice_PitchTransposition, 0)), 0.25f);
  // No list was read, so the two reset points remain.
  EXPECT_EQ(Points(set, SetParam::TimbreMapping), 2);
}

}  // namespace
