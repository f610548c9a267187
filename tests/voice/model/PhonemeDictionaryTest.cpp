// The phoneme groups and dictionary: the chunk bodies against an independent reader of the
// layout (tests/oracles/phoneme_epr_oracle.py), byte-identical rewrites, lookups, the
// silence phoneme, the syllable table and damaged bodies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/voice/VoiceTestSupport.h"
#include "voice/model/PhonemeDictionary.h"
#include "voice/base/ChunkStream.h"

namespace {

// Takes the current position as the size, so the file must stand at the end of what was written.
// The rewind is needed as well: C requires repositioning between writing and reading one stream.
std::vector<uint8_t> Contents(std::FILE* file) {
  std::fflush(file);
  const long size = std::ftell(file);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  return bytes;
}

std::vector<uint8_t> Written(ChunkObject& chunk) {
  std::FILE* file = std::tmpfile();
  ChunkStream stream(file);
  chunk.Write(stream);
  std::vector<uint8_t> bytes = Contents(file);
  std::fclose(file);
  return bytes;
}

// Reads a chunk of the given bytes into `chunk` (skipTemplates as asked); its result.
ChunkResult ReadInto(ChunkObject& chunk, const std::vector<uint8_t>& bytes, bool skipTemplates = false) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Without the rewind the read would begin behind the last byte just written.
  std::rewind(file);
  ChunkStream stream(file);
  // Has to be set before Read, which is where it takes effect.
  stream.skipTemplates = skipTemplates;
  const ChunkResult result = chunk.Read(stream);
  std::fclose(file);
  return result;
}

std::vector<std::string> OracleLines(const std::vector<uint8_t>& bytes) {
  // mkstemp replaces the six X's in place, so the path must be a writable array and not a pointer
  // to a literal.
  char path[] = "/tmp/phoneme-dictionary-XXXXXX";
  const int fd = mkstemp(path);
  // The FILE takes over the descriptor, so the one fclose below closes both. It must come before
  // the oracle runs, or buffered bytes could be missing from the file.
  std::FILE* f = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::istringstream out(voice_test::Run(std::string("/usr/bin/python3 ") + SUITE_SOURCE_DIR +
                                         "/tests/oracles/phoneme_epr_oracle.py phdc " + path));
  // Safe to remove only now, since the oracle's whole output has already been collected.
  std::remove(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Three phonemes with models (one with a curve), a codebook, groups and two templates.
void Build(PhonemeDictionary& d) {
  d.AddPhoneme("a", 0);
  d.AddPhoneme("SIL2", 1);
  d.AddPhoneme("abcdefghijklmnopqr", 1);  // 18 characters: 17 are kept
  const int32_t sizes[] = {4};
  // Two states and one stream of 4. The two states are what the group's stateTotal is checked
  // against later.
  for (auto& p : d.phonemes) p->model = std::make_unique<HmmChunk>(2, 1, sizes);
  // Only the first phoneme gets a value and a curve, so its line from the oracle differs from the
  // others: "77 1" against "0 0".
  d.phonemes[0]->value = 77;
  d.phonemes[0]->firstCurve = std::make_unique<Envelope>(0);
  d.phonemes[0]->firstCurve->SetValue(0.5, 3.0f);
  // The models were assigned to the phonemes directly, so the flag that announces them is raised
  // by hand.
  d.flags |= PhonemeDictionary::kHasModels;
  d.SetCodebook(std::make_unique<CodebookChunk>());
  // The groups come after the phonemes, whose indices their members record. "SP" is not a phoneme
  // here, so it is recorded as -1.
  PhonemeGroups& g = d.MakeGroups();
  g.AddGroup("Vowels");
  g.AddMember(0, "a");
  g.AddGroup("Silence");
  g.AddMember(1, "SP");
  g.AddMember(1, "SIL2");
  // A null name makes a group without a name, which the oracle prints as "-".
  g.AddGroup(nullptr);
  // Templates of one and of four pairs, so the number of points has to be stored with each.
  d.templates["ER"] = {{250.0, 350.0}};
  d.templates["a"] = {{700.0, 100.0}, {1200.0, 100.0}, {2500.0, 150.0}, {3500.0, 200.0}};
}

TEST(PhonemeDictionary, WritesTheLayoutAndRewritesTheSameBytes) {
  PhonemeDictionary d;
  Build(d);
  const std::vector<uint8_t> first = Written(d);
  // The first line gives the flags and the phoneme count. The last name has lost its "r": 17
  // characters fit beside the closing zero in a field of 18 bytes.
  const std::vector<std::string> expected = {
      "flags 7 3",
      "phoneme a 77 1 0 0",
      "phoneme SIL2 0 0 0 1",
      "phoneme abcdefghijklmnopq 0 0 0 1",
  };
  const std::vector<std::string> lines = OracleLines(first);
  // Stops the test here if the oracle printed too little, as the loop below would index past the
  // end.
  ASSERT_GE(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  // Groups, members and templates are looked up wherever they stand; only the lines above and the
  // chunks below are checked in order.
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("group Vowels 1"));
  EXPECT_TRUE(has("member 0 a"));
  EXPECT_TRUE(has("member -1 SP"));
  EXPECT_TRUE(has("member 1 SIL2"));
  EXPECT_TRUE(has("group - 0"));
  EXPECT_TRUE(has("template ER 250.0 350.0"));
  EXPECT_TRUE(has("template a 700.0 100.0 1200.0 100.0 2500.0 150.0 3500.0 200.0"));
  // The nested chunks in order: model, curve, two models, codebook, groups.
  std::vector<std::string> types;
  // Takes exactly four characters after "chunk ", so the blank that belongs to "HMM ", "ENV " and
  // "PHG " is kept.
  for (const std::string& l : lines)
    if (l.rfind("chunk ", 0) == 0) types.push_back(l.substr(6, 4));
  EXPECT_EQ(types, (std::vector<std::string>{"HMM ", "ENV ", "HMM ", "HMM ", "CODB", "PHG "}));
  // Both numbers of the oracle's last line must equal the bytes written, so nothing is left over
  // or missing.
  EXPECT_EQ(lines.back(), "end " + std::to_string(first.size()) + " " + std::to_string(first.size()));

  PhonemeDictionary read;
  ASSERT_EQ(ReadInto(read, first), ChunkResult::kOk);
  // Comparing the rewrite covers each stored field at once, including those without a check of
  // their own below.
  EXPECT_EQ(Written(read), first);
  EXPECT_STREQ(read.phonemes[2]->name, "abcdefghijklmnopq");
  EXPECT_EQ(read.groups->GetGroup(1).stateTotal, 2);  // SIL2's model; SP is not a phoneme
  EXPECT_FALSE(read.groups->GetGroup(2).hasName);
  ASSERT_EQ(read.templates.size(), 2u);

  // Skipping the templates still counts as a full success and leaves the phonemes complete.
  PhonemeDictionary skipped;
  ASSERT_EQ(ReadInto(skipped, first, true), ChunkResult::kOk);
  EXPECT_TRUE(skipped.templates.empty());
  EXPECT_EQ(skipped.GetPhonemeCount(), 3);
}

TEST(PhonemeDictionary, TheSilencePhonemeComesFromTheSilenceGroup) {
  PhonemeDictionary d;
  d.AddPhoneme("SP", 1);
  d.AddPhoneme("SIL2", 1);
  // Without groups the answer is the fixed "Sil", although no phoneme has that name. Callers
  // cannot assume that the name is in the dictionary.
  EXPECT_EQ(d.GetSilenceName(), "Sil");
  PhonemeGroups& g = d.MakeGroups();
  g.AddGroup("Silence");
  EXPECT_EQ(d.GetSilenceName(), "Sil");  // an empty group
  g.AddMember(0, "SP");
  EXPECT_EQ(d.GetSilenceName(), "SP");  // no member begins with "sil"
  // A member that begins with "sil" in upper or lower case wins over an earlier one that does not.
  g.AddMember(0, "SIL2");
  EXPECT_EQ(d.GetSilenceName(), "SIL2");
  EXPECT_EQ(d.GetSilenceIndex(), 1);
  // The label is neither a phoneme nor a member of the group, yet it counts as silence.
  EXPECT_TRUE(d.IsSilenceLabel("SILENCE"));
  EXPECT_TRUE(d.IsSilenceIndex(1));
  EXPECT_FALSE(d.IsSilenceIndex(0));
  EXPECT_FALSE(d.IsSilenceLabel(nullptr));
}

TEST(PhonemeDictionary, SyllablesComeFromTheirTableForMembersOfTheSyllableGroup) {
  PhonemeDictionary d;
  // The order fixes the indices expected below: "4" is 2 and "i" is 3.
  for (const char* name : {"n", "a", "4", "i", "na", "4M", "4'i"}) d.AddPhoneme(name, 0);
  PhonemeGroups& g = d.MakeGroups();
  g.AddGroup("Syllables");
  for (const char* name : {"4M", "4'i"}) g.AddMember(0, name);
  // "na" is not a member: nothing is built.
  EXPECT_EQ(d.GetSyllablePart("na", 0), -1);
  // The table is built on demand, and a query for a name outside the group returns before that.
  EXPECT_FALSE(d.syllablesBuilt);
  // The rows as they stand: "4'i" is "4" + "i", "4M" takes the vowel "aM".
  EXPECT_EQ(d.GetSyllablePart("4'i", 0), 2);
  // Part 0 is the "4" at index 2 and part 1 the "i" at index 3.
  EXPECT_EQ(d.GetSyllablePart("4'i", 1), 3);
  EXPECT_EQ(d.GetSyllablePart("4M", 0), 2);
  // The dictionary has no phoneme "aM", so the second part is -1 while the first is still found. A
  // caller has to check each part by itself.
  EXPECT_EQ(d.GetSyllablePart("4M", 1), -1);
  EXPECT_EQ(d.GetSyllablePart("4M", 2), -1);
  // One entry for each of the two members of the group, not for every phoneme.
  EXPECT_EQ(d.syllables.size(), 2u);
  EXPECT_EQ(d.BuildSyllableTable(), 1);  // built once
}

TEST(PhonemeGroups, LookupsTakeTheFirstGroupAndTheStoredIndex) {
  PhonemeDictionary d;
  d.AddPhoneme("x", 0);
  d.AddPhoneme("y", 0);
  d.AddPhoneme("a", 0);
  d.AddPhoneme("b", 0);
  PhonemeGroups& g = d.MakeGroups();
  // Two groups may carry the same name. The second can be reached by its index, but a lookup by
  // name stops at the first.
  g.AddGroup("Vowels");
  g.AddMember(0, "a");
  g.AddGroup("Vowels");
  g.AddMember(1, "b");
  EXPECT_EQ(g.FindGroup("Vowels"), 0);
  EXPECT_TRUE(g.IsMember(2, "Vowels"));
  EXPECT_FALSE(g.IsMember(3, "Vowels"));  // only the first group counts
  EXPECT_FALSE(g.IsMember(2, nullptr));
  EXPECT_FALSE(g.HasIndex(2, 7));
  // IsMember goes by the stored indices and IsMemberByName by the names, so the two can disagree
  // once an index is changed.
  g.GetGroup(0).memberIndices[0] = -1;  // the name is there, the index recorded as -1
  EXPECT_FALSE(g.IsMember(2, "Vowels"));
  EXPECT_TRUE(g.IsMemberByName("a", "Vowels"));
}

// ---- damaged and unusual bodies ----

std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& body) {
  // Puts the four type characters and the size in front of the body. The size includes these 8
  // bytes, so an empty body gives 8.
  std::vector<uint8_t> out(type, type + 4);
  const uint32_t size = static_cast<uint32_t>(body.size() + 8);
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void Put32(std::vector<uint8_t>& out, int32_t v) {
  out.insert(out.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
}

TEST(PhonemeGroups, AMemberNameOfLengthZeroReadsAsTheEmptyName) {
  std::vector<uint8_t> body;
  Put32(body, 1);   // one group
  Put32(body, 0);   // without a name
  Put32(body, 1);   // one member
  // The dictionary below has no phonemes, so 5 matches nothing. The reader keeps the stored index
  // as it is and does not look the name up again.
  Put32(body, 5);   // stored index
  Put32(body, 0);   // name of length 0
  PhonemeDictionary d;
  PhonemeGroups g(&d);
  ASSERT_EQ(ReadInto(g, Chunk("PHG ", body)), ChunkResult::kOk);
  ASSERT_EQ(g.GetGroupCount(), 1);
  EXPECT_FALSE(g.GetGroup(0).hasName);
  EXPECT_EQ(g.GetGroup(0).memberNames[0], "");
  EXPECT_EQ(g.GetGroup(0).memberIndices[0], 5);
}

TEST(PhonemeDictionary, CountsFromTheFileAreBoundedAndIndicesCappedAt127) {
  struct Case {
    int32_t phonemes;
    int32_t stored;  // entries actually present
    int32_t expectedCount;
    ChunkResult expectedResult;
  };
  // The first case claims a million entries and holds one: the read fails and not even that one is
  // kept. In the second all 130 are present, 127 are kept and the read still succeeds.
  for (const Case& c : {Case{1000000, 1, 0, ChunkResult::kReadFailed}, Case{130, 130, 127, ChunkResult::kOk}}) {
    std::vector<uint8_t> body;
    Put32(body, 0);  // flags
    Put32(body, c.phonemes);
    // An entry is 18 bytes of name, three int32_t and one byte, 31 in all. 130 entries take 4030
    // bytes.
    for (int32_t i = 0; i < c.stored; ++i) {
      // Filled with zeros, so the bytes after a short name such as "p7" are defined and the whole
      // field can be copied.
      char name[18] = {};
      std::snprintf(name, sizeof name, "p%d", i);
      body.insert(body.end(), name, name + 18);
      for (int32_t k = 0; k < 3; ++k) Put32(body, 0);
      body.push_back(0);
    }
    // Stands behind all 130 entries, so the reader has to step over the three it drops to find
    // this count.
    Put32(body, 0);  // no templates
    PhonemeDictionary d;
    EXPECT_EQ(ReadInto(d, Chunk("PHDC", body)), c.expectedResult) << c.phonemes;
    EXPECT_EQ(d.GetPhonemeCount(), c.expectedCount) << c.phonemes;
  }
}

TEST(PhonemeDictionary, ATemplateNameFillingAll32BytesEndsThere) {
  std::vector<uint8_t> body;
  Put32(body, 0);
  Put32(body, 0);
  Put32(body, 2);  // two templates, the first claiming more points than there are bytes
  // The name fills its field and leaves no room for a closing zero, so the reader must stop after
  // 32 bytes by itself.
  const std::string name(32, 'x');
  body.insert(body.end(), name.begin(), name.end());
  // One point, which is a pair of doubles: 16 bytes follow.
  Put32(body, 1);
  for (double v : {1.0, 2.0}) body.insert(body.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 8);
  body.insert(body.end(), name.begin(), name.end());
  // 1000 points would need 16000 bytes, but the chunk ends here.
  Put32(body, 1000);
  PhonemeDictionary d;
  EXPECT_EQ(ReadInto(d, Chunk("PHDC", body)), ChunkResult::kReadFailed);
  // A failed read does not empty the dictionary: the template that was complete before the failure
  // stays, under its full name of 32 characters.
  ASSERT_EQ(d.templates.size(), 1u);
  EXPECT_EQ(d.templates.begin()->first, name);
}

}  // namespace
