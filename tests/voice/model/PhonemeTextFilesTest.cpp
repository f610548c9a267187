// The phonetic-group and resonance-template text files: the writer's text, reading it back,
// the loader's tolerance of variants, and the same files under a comma-decimal locale.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/voice/VoiceTestSupport.h"
#include "voice/model/PhonemeDictionary.h"

namespace {

struct TempText {
  std::string path;
  explicit TempText(const std::string& text = "") {
    char name[] = "/tmp/phoneme-text-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    path = name;
    if (!text.empty()) {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  ~TempText() { std::remove(path.c_str()); }
  std::string Read() const {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
  }
};

const ResonanceTemplates kTemplates = {
    {"ER", {{250.0, 350.0}}},
    {"a", {{700.0, 100.0}, {1200.5, 0.0000004}}},
};

// The layout of the template file: a header, per template a tab and its name line, per
// pair two tabs, x, comma, space, y with six decimals, and one more line end.
const char* const kGolden =
    "epr_resonances_templates:\n"
    "\ttemplate(phoneme=\"ER\"):\n"
    "\t\t250.000000, 350.000000\n"
    "\ttemplate(phoneme=\"a\"):\n"
    "\t\t700.000000, 100.000000\n"
    "\t\t1200.500000, 0.000000\n"
    "\n";

TEST(ResonanceTemplateFile, TheWritersTextReadsBackEqual) {
  TempText file;
  ASSERT_TRUE(WriteResonanceTemplates(file.path.c_str(), kTemplates));
  EXPECT_EQ(file.Read(), kGolden);
  ResonanceTemplates read;
  ReadResonanceTemplates(file.path.c_str(), read);
  ResonanceTemplates expected = kTemplates;
  expected["a"][1].second = 0.0;  // six decimals
  EXPECT_EQ(read, expected);
  EXPECT_FALSE(WriteResonanceTemplates("/nonexistent-folder/templates.txt", kTemplates));
}

TEST(ResonanceTemplateFile, VariantsOfTheLayoutAreRead) {
  struct Case {
    std::string text;
    ResonanceTemplates expected;
  };
  const std::string longName(32, 'n');
  const Case cases[] = {
      // No colon after the header; CR LF line ends.
      {"epr_resonances_templates\r\n\ttemplate(phoneme=\"o\"):\r\n\t\t500, 80\r\n",
       {{"o", {{500.0, 80.0}}}}},
      // A malformed pair ends its template; the first template of a name is kept.
      {"epr_resonances_templates:\n\ttemplate(phoneme=\"o\"):\n\t\t1, 2\n\t\tx, y\n\t\t3, 4\n"
       "\ttemplate(phoneme=\"o\"):\n\t\t9, 9\n",
       {{"o", {{1.0, 2.0}}}}},
      // A name too long for the dictionary chunk is refused.
       {("epr_resonances_templates:\n\ttemplate(phoneme=\"" + longName + "\"):\n\t\t1, 2\n"
        "\ttemplate(phoneme=\"e\"):\n\t\t5, 6\n"),
       {{"e", {{5.0, 6.0}}}}},
      // Lines before the header are ignored.
      {"hello\n\t\t1, 2\n", {}},
  };
  for (const Case& c : cases) {
    TempText file(c.text);
    ResonanceTemplates read;
    ReadResonanceTemplates(file.path.c_str(), read);
    EXPECT_EQ(read, c.expected) << c.text;
  }
  ResonanceTemplates none;
  ReadResonanceTemplates("/nonexistent-folder/none.txt", none);
  EXPECT_TRUE(none.empty());
}

TEST(PhoneticGroupFile, BuildsThePhonemesAndGroupsInFileOrder) {
  TempText file(
      "phonetic_group name=\"Vowels\", voiced=true\n"
      "\ta\n"
      "\te\n"
      "\t\tnot a member\n"
      "phonetic_group name=\"Broken\"\n"
      "\tz\n"
      "phonetic_group name=\"Stops\", voiced=false\r\n"
      "\tp\r\n"
      "\ta\r\n"
      "\tabcdefghijklmnopqrstuvwxyz\r\n"
      "default_epr_resonances_templates\n"
      "\ttemplate(phoneme=\"a\"):\n"
      "\t\t700.000000, 100.000000\n");
  PhonemeDictionary d;
  ASSERT_EQ(d.BuildFromPhoneticGroups(file.path.c_str()), 0);
  ASSERT_EQ(d.GetPhonemeCount(), 4);
  const char* names[] = {"a", "e", "p", "abcdefghijklmnopq"};
  const uint8_t voicing[] = {0, 0, 1, 1};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(d.phonemes[i]->name, names[i]);
    EXPECT_EQ(d.phonemes[i]->voicing, voicing[i]) << names[i];
  }
  ASSERT_NE(d.groups, nullptr);
  ASSERT_EQ(d.groups->GetGroupCount(), 2);  // the group without its voiced field is skipped
  EXPECT_EQ(d.groups->GetGroup(0).name, "Vowels");
  EXPECT_EQ(d.groups->GetGroup(0).memberCount, 2);
  EXPECT_EQ(d.groups->GetGroup(1).name, "Stops");
  EXPECT_EQ(d.groups->GetGroup(1).memberIndices[1], 0);
  EXPECT_EQ(d.FindPhoneme("z"), -1);
  EXPECT_EQ(d.templates.at("a"), (TemplatePoints{{700.0, 100.0}}));
}

TEST(PhoneticGroupFile, AtMost127PhonemesAreTaken) {
  std::string text = "phonetic_group name=\"All\", voiced=true\n";
  for (int32_t i = 0; i < 140; ++i) text += "\tp" + std::to_string(i) + "\n";
  TempText file(text);
  PhonemeDictionary d;
  d.BuildFromPhoneticGroups(file.path.c_str());
  EXPECT_EQ(d.GetPhonemeCount(), 127);
  EXPECT_EQ(d.groups->GetGroup(0).memberIndices[139], -1);
}

// A comma-decimal locale, from the system or generated for the test beside the build.
bool UseCommaLocale() {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return true;
  const std::string folder = std::string(SUITE_BINARY_DIR) + "/test-locales";
  const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                              "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(ResonanceTemplateFile, ACommaDecimalLocaleWritesAndReadsTheSameFiles) {
  if (!UseCommaLocale()) GTEST_SKIP() << "no de_DE.UTF-8 locale could be had (localedef and locales missing)";
  char check[32];
  std::snprintf(check, sizeof check, "%f", 0.5);
  const bool comma = std::string(check) == "0,500000";
  TempText file;
  const bool written = WriteResonanceTemplates(file.path.c_str(), kTemplates);
  ResonanceTemplates read;
  ReadResonanceTemplates(file.path.c_str(), read);
  std::setlocale(LC_ALL, "C");
  ASSERT_TRUE(comma) << "the locale does not use a decimal comma";
  ASSERT_TRUE(written);
  EXPECT_EQ(file.Read(), kGolden);
  EXPECT_EQ(read.at("a")[0], (std::pair<double, double>{700.0, 100.0}));
  EXPECT_EQ(read.at("a")[1].first, 1200.5);
}

}  // namespace
