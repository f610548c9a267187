/*
 * Checks how the plug-in loads a preset text by name from its data folder. Each test builds a text
 * from settings and envelope points, writes it into a temporary folder that an environment
 * variable names, and calls LoadPresetFile. Successful loads are judged by the values and
 * envelopes in the processor's parameter set. Failed ones must print one fixed line to standard
 * error and leave a snapshot of every envelope as it was. The fixture restores the variable and
 * deletes the folder after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/voice/FakeHost.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/plugin/VoicePlugin.h"

namespace {

namespace fs = std::filesystem;

struct Setting {
  const char* key;
  std::string value;
};
struct Point {
  double x, y;
};

// The "Robot" preset: every setting in the order a preset text holds it, with its points.
std::vector<Setting> RobotSettings() {
  return {{"ZVXLeadVoice", "0"},          {"ZVXLeadVoice_MorphInstrument", "0"},
          {"ZVXChordMode", "0"},          {"ZVXChord", "0"},
          {"ZVXVibratoRemove", "0"},      {"ZVXVibratoAdd", "0"},
          {"ZVXLeadVoice_Note", "0"},     {"ZVXKey", "0"},
          {"ZVXRobotizer", "1.000000"},   {"ZVXAlien", "0.000000"},
          {"ZVXSynthUnvoiced", "1.000000"}, {"ZVXPitchQuantize", "0.000000"},
          {"ZVXWhisper", "0.000000"},     {"ZVXVibratoDepth", "0.040000"},
          {"ZVXVibratoFreq", "0.490000"}, {"ZVXVibratoTremolo", "1.600000"},
          {"ZVXHoarseness", "0.000000"},  {"ZVXBreathiness", "0.000000"},
          {"ZVXMorph", "0.000000"},       {"ZVXNasality", "0.000000"},
          {"ZVXLeadVoice_Gain", "0.800000"}, {"ZVXLeadVoice_Panning", "0.500000"},
          {"ZVXLeadVoice_PitchTransposition", "0.958450"}, {"ZVXLeadVoice_Delay", "0.000000"}};
}
const std::vector<Point> kRobotTimbre = {
    {0, 0},          {0.062028, 0.081495}, {0.086614, 0.124528}, {0.112289, 0.159187}, {0.113039, 0.160019},
    {0.132639, 0.143791}, {0.15008, 0.144505}, {0.155236, 0.147253}, {0.195578, 0.239989}, {0.389978, 0.431138},
    {0.595139, 0.61885}, {0.783655, 0.794152}, {0.957473, 0.957895}, {1, 1}};
const std::vector<Point> kRobotShape = {
    {0, -0.571429}, {0.074286, -0.571429}, {0.114286, 9.028571}, {0.594286, 8.571428}, {1, -0.571429}};

// The two ways of spacing a preset text that the loader has to accept as equal.
enum class Layout { PaddedLines, OneLineWithTabs };

std::string Line(Layout layout, const std::string& key, const std::string& value, bool indent = false) {
  // Entries end in a tab and never a newline, so the whole preset becomes a single line; the
  // indent is dropped.
  if (layout == Layout::OneLineWithTabs) return key + "\t:\t" + value + "\t";
  std::string line = (indent ? "  " : "") + key;
  // Pads the key, indent included, to 32 columns. The maximum keeps resize from cutting a key that
  // is already longer.
  line.resize(std::max<size_t>(line.size(), 32), ' ');
  return line + ": " + value + "  \n";
}

// Gives the exact text of a padded line, so that a test can find that line in a preset and replace
// it.
std::string Padded(const std::string& key, const std::string& value) { return Line(Layout::PaddedLines, key, value); }

std::string Number(double value) {
  char text[32];
  // Six decimals, as in the settings above: 0.62 becomes 0.620000.
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

std::string PresetText(const std::vector<Setting>& settings, const std::vector<Point>& timbre,
                       const std::vector<Point>& shape, Layout layout = Layout::PaddedLines) {
  std::string text;
  for (const Setting& s : settings) text += Line(layout, s.key, s.value);
  // An envelope is written as its point count followed by an x and a y entry for each point, so
  // the timbre block starts with 14 and the shape block with 5.
  const auto block = [&](const char* key, const std::vector<Point>& points) {
    text += Line(layout, key, std::to_string(points.size()));
    for (const Point& p : points) text += Line(layout, "x", Number(p.x), true) + Line(layout, "y", Number(p.y), true);
  };
  block("ZVXTimbreMapping_EnvSize", timbre);
  block("ZVXDbSineShapeFilter_EnvSize", shape);
  return text;
}

std::string RobotText(Layout layout = Layout::PaddedLines) {
  return PresetText(RobotSettings(), kRobotTimbre, kRobotShape, layout);
}

// Every envelope's points or samples: what "nothing changed" compares.
std::vector<double> Snapshot(ParameterSet& set) {
  std::vector<double> all;
  for (uint32_t id = 0; id < ParameterSet::kEnvelopeCount; ++id) {
    Envelope* e = nullptr;
    set.GetEnvelope(id, &e);
    // The count goes in first, so envelopes of different lengths cannot run together into equal
    // lists.
    all.push_back(e->GetCount());
    for (int32_t i = 0; i < e->GetCount(); ++i) {
      double x = 0.0;
      float y = 0.0f;
      e->GetPoint(i, &x, &y);
      all.push_back(x);
      all.push_back(y);
    }
  }
  return all;
}

std::string StandardErrorOf(const std::function<void()>& body) {
  // Google Test allows one capture of standard error at a time, so calls to this helper must not
  // be nested. Failed expectations inside the body print to standard output and stay out of the
  // result.
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

// The whole output of a failed load, newline included. The same line is expected whether the file
// is absent, malformed or named in a way that is refused.
const std::string kMissingFolderLine =
    "Melkora Pro: The directory C:MelkoraData does not exist ! Please reinstall the plug-in !\n";

// A plug-in whose data folder is a fresh folder of the test.
class PresetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    voice_test::HostState() = voice_test::FakeHostState{};
    // The plug-in is made before the variable is set, so the tests depend on the folder being
    // looked up after construction.
    plugin = std::make_unique<VoicePlugin>(voice_test::FakeHost);
    std::string pattern = ::testing::TempDir() + "preset_file_XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so the path is only usable after this
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // The data folder sits one level below the temporary root, which leaves room for files just
    // outside it.
    data = root / "MelkoraData";
    fs::create_directories(data);
    // The old value is copied before setenv, which may invalidate the pointer from getenv. The
    // flag tells a variable that was unset from one that was empty.
    if (const char* old = std::getenv("MELKORA_DATA_DIR")) saved = old, hadSaved = true;
    ::setenv("MELKORA_DATA_DIR", data.c_str(), 1);
  }
  void TearDown() override {
    if (hadSaved)
      ::setenv("MELKORA_DATA_DIR", saved.c_str(), 1);
    else
      ::unsetenv("MELKORA_DATA_DIR");
    fs::remove_all(root);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a test
  // loads it.
  void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  ParameterSet& Set() { return plugin->GetProcessor()->parameters; }
  double Value(SetParam id) { return Set().GetValue(id, 0.0); }
  // An envelope read at its own position (the plug-in's set reads every id at 0).
  double ValueAt(SetParam id, double x) {
    Envelope* e;
    Set().GetEnvelope(id, &e);
    return e->GetValue(x);
  }
  int Points(SetParam id) {
    Envelope* e;
    Set().GetEnvelope(id, &e);
    return e->GetCount();
  }

  std::unique_ptr<VoicePlugin> plugin;
  fs::path root, data;
  std::string saved;
  bool hadSaved = false;
};

TEST_F(PresetFileTest, AFileOfTheDataFolderSetsEveryValueAndKeepsTheShapeLevelsAsWritten) {
  // Both layouts must give the same values from the same settings.
  for (Layout layout : {Layout::PaddedLines, Layout::OneLineWithTabs}) {
    plugin->setParameter(VoicePlugin::kTransformation, 0.7f);  // "Ogre" first, so every value must move
    Write(data / "Robot.txt", RobotText(layout));
    EXPECT_EQ(StandardErrorOf([&] { EXPECT_TRUE(plugin->LoadPresetFile("Robot")); }), "");
    EXPECT_EQ(Value(SetParam::Robotizer), 1.0);                                                    // Robotizer
    EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_PitchTransposition)), 0.95845f);  // PitchTransposition
    EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::VibratoDepth)), 0.04f);                     // VibratoDepth
    EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::VibratoFreq)), 0.49f);                      // VibratoFreq
    EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::VibratoTremolo)), 1.6f);                    // VibratoTremolo
    EXPECT_FLOAT_EQ(static_cast<float>(Value(SetParam::LeadVoice_Gain)), 0.8f);                    // LeadVoice_Gain
    EXPECT_EQ(Points(SetParam::TimbreMapping), 14);
    // This position is one of the listed points, so the reading is that point's own level and not
    // a blend of two neighbours.
    EXPECT_NEAR(ValueAt(SetParam::TimbreMapping, 0.389978), 0.431138, 1e-6);
    // The levels are stored as written, not turned from dB into gains (9.028571 dB would be 2.827669).
    EXPECT_EQ(Points(SetParam::DbSineShapeFilter), 5);
    EXPECT_NEAR(ValueAt(SetParam::DbSineShapeFilter, 0.114286), 9.028571, 1e-5);
    EXPECT_NEAR(ValueAt(SetParam::DbSineShapeFilter, 0.0), -0.571429, 1e-6);
  }
}

TEST_F(PresetFileTest, IntegersAreBoundedAndBlocksOfTwoPointsKeepTheResetPoints) {
  plugin->setParameter(VoicePlugin::kTransformation, 0.75f);  // "Robot": 14 and 5 points
  // Makes sure that the envelopes start out long, so that the two points found later come from the
  // load.
  ASSERT_EQ(Points(SetParam::TimbreMapping), 14);
  std::vector<Setting> settings = RobotSettings();
  const char* alien[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
  // The eight integer settings come first in the list and get the values 1 to 8. Those above their
  // range are cut to its top: ChordMode 3, VibratoRemove 5 and VibratoAdd 6 all become 1, while
  // Key keeps 8.
  for (int i = 0; i < 8; ++i) settings[static_cast<size_t>(i)].value = alien[i];
  Write(data / "Alien.txt", PresetText(settings, {{0, 0}, {1, 1}}, {{0, 1}, {1, 0}}));
  EXPECT_TRUE(plugin->LoadPresetFile("Alien"));
  // LeadVoice, MorphInstrument, ChordMode, Chord, VibratoRemove, VibratoAdd, Note, Key,
  // each bounded by its range.
  const struct {
    SetParam id;
    double value;
  } expected[] = {{SetParam::LeadVoice, 1},      {SetParam::LeadVoice_MorphInstrument, 2},
                  {SetParam::ChordMode, 1},      {SetParam::Chord, 4},
                  {SetParam::VibratoRemove, 1},  {SetParam::VibratoAdd, 1},
                  {SetParam::LeadVoice_Note, 7}, {SetParam::Key, 8}};
  for (const auto& e : expected) EXPECT_EQ(Value(e.id), e.value) << IdOf(e.id);
  // Two listed points are not applied: the identity map and gain 1 stay.
  EXPECT_EQ(Points(SetParam::TimbreMapping), 2);
  EXPECT_EQ(ValueAt(SetParam::TimbreMapping, 0.0), 0.0);
  EXPECT_EQ(ValueAt(SetParam::TimbreMapping, 1.0), 1.0);
  EXPECT_EQ(Points(SetParam::DbSineShapeFilter), 2);
  EXPECT_EQ(ValueAt(SetParam::DbSineShapeFilter, 0.0), 1.0);
  // The file's second shape point is 0 at position 1, so reading 1 here shows that the listed
  // points were left out.
  EXPECT_EQ(ValueAt(SetParam::DbSineShapeFilter, 1.0), 1.0);
}

TEST_F(PresetFileTest, AMissingOrMalformedFileShowsTheMessageAndChangesNothing) {
  // Changes the first match only, in a copy of the text. If the match is missing, replace throws,
  // so a case cannot quietly load an unchanged preset.
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string robot = RobotText();
  // Each text breaks one thing in a valid preset. Cutting at the last x entry, for example, leaves
  // four shape points where the count says five. The empty file holds a newline because an empty
  // string means that nothing is written.
  const struct {
    const char* what;
    const char* name;
    std::string text;  // not written when empty
  } cases[] = {
      {"no such file", "Absent", ""},
      {"an empty file", "Empty", "\n"},
      {"a misspelt key", "Robot", replaced(robot, "ZVXWhisper ", "ZVXWhispers")},
      {"a missing separator", "Robot", replaced(robot, Padded("ZVXAlien", "0.000000"), "ZVXAlien 0.000000\n")},
      {"a value that is no number", "Robot", replaced(robot, "1.600000", "1.6x")},
      {"a fraction for an integer", "Robot", replaced(robot, Padded("ZVXKey", "0"), "ZVXKey : 0.5\n")},
      {"a value that is no finite number", "Robot", replaced(robot, "0.958450", "nan")},
      {"a negative count", "Robot", replaced(robot, ": 14", ": -1")},
      {"fewer points than counted", "Robot", robot.substr(0, robot.rfind("  x"))},
      {"settings out of order", "Robot", replaced(robot, "ZVXMorph", "ZVXNasality")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from values other than the file's, so a load that stopped half way would show up in
    // the snapshot.
    plugin->setParameter(VoicePlugin::kTransformation, 0.7f);  // "Ogre"
    const std::vector<double> before = Snapshot(Set());
    // Most cases share this file name, so the text of the case before must not linger.
    fs::remove(data / "Robot.txt");
    if (!c.text.empty()) Write(data / (std::string(c.name) + ".txt"), c.text);
    EXPECT_EQ(StandardErrorOf([&] { EXPECT_FALSE(plugin->LoadPresetFile(c.name)); }), kMissingFolderLine);
    // Exact comparison is right here, because values that nobody touched must be identical.
    EXPECT_EQ(Snapshot(Set()), before);
  }
}

TEST_F(PresetFileTest, ANameNeverLeadsOutOfTheDataFolder) {
  // Valid presets wait both above the data folder and in a folder below it, so names such as
  // ../Robot and sub/Robot would load if they were simply joined to the path.
  Write(root / "Robot.txt", RobotText());
  fs::create_directories(data / "sub");
  Write(data / "sub" / "Robot.txt", RobotText());
  for (const char* name : {"../Robot", "..\\Robot", "sub/Robot", "sub\\Robot", "/etc/passwd", ""}) {
    SCOPED_TRACE(name);
    const std::vector<double> before = Snapshot(Set());
    EXPECT_EQ(StandardErrorOf([&] { EXPECT_FALSE(plugin->LoadPresetFile(name)); }), kMissingFolderLine);
    EXPECT_EQ(Snapshot(Set()), before);
  }
  // A null name must fail with the same message as a refused one.
  EXPECT_EQ(StandardErrorOf([&] { EXPECT_FALSE(plugin->LoadPresetFile(nullptr)); }), kMissingFolderLine);
}

}  // namespace
