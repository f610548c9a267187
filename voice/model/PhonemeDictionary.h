// The phoneme inventory of the voice models ("PHDC"): one record per phoneme (a name of up
// to 17 characters, an optional hidden Markov model and two optional curves, a voicing
// byte), an optional shared codebook, the phoneme groups, and the EpR resonance templates
// the template fitting starts from. Regions name their phoneme by its index here; indices
// are signed 8-bit values, so a dictionary holds at most 127 phonemes.
//
// Also built from the phonetic-group text file, and its templates read from and written to
// the template text file (PhonemeTextFiles.cpp). Both text formats write and read numbers in
// the C locale whatever locale the host has set, and take CR LF line ends as well as LF.
//
// Owns its records, models, curves, codebook, groups and syllable table. Allocates when
// reading, building and on the first syllable lookup; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voice/model/CodebookChunk.h"
#include "voice/model/HmmChunk.h"
#include "voice/model/PhonemeGroups.h"
#include "voice/model/ResonanceTemplates.h"
#include "voice/base/ChunkObject.h"
#include "voice/base/Envelope.h"

class TextLines;

struct PhonemeRecord {
  static constexpr int32_t kNameBytes = 18;  // up to 17 characters and the terminator
  char name[kNameBytes] = {};
  std::unique_ptr<HmmChunk> model;
  int32_t value = 0;  // kept and saved unchanged
  std::unique_ptr<Envelope> firstCurve;
  std::unique_ptr<Envelope> secondCurve;
  uint8_t voicing = 0;  // 0 voiced, 1 unvoiced (as the text loader sets it)
};

struct SyllableRecord {
  static constexpr int32_t kNameBytes = 20;
  char name[kNameBytes] = {};
  int32_t consonant = -1;  // phoneme indices, -1 when not in the dictionary
  int32_t vowel = -1;
};

class PhonemeDictionary : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("PHDC");
  static constexpr uint32_t kHasCodebook = 0x1;
  static constexpr uint32_t kHasModels = 0x2;
  static constexpr uint32_t kHasGroups = 0x4;
  static constexpr int32_t kMaxPhonemes = 127;
  static constexpr int32_t kTemplateNameBytes = 32;  // names of at most 31 characters

  PhonemeDictionary();
  ~PhonemeDictionary() override;
  // The factory registered for "PHDC"; null when memory runs out.
  static ChunkObject* Create();

  // Frees every record with its model and curves.
  int32_t ClearPhonemes();
  int32_t SetCodebook(std::unique_ptr<CodebookChunk> codebook);
  bool IsValidIndex(int8_t index) const { return index >= 0 && index < GetPhonemeCount(); }
  int32_t FindPhoneme(const char* name) const;
  const PhonemeRecord* GetName(int8_t index) const;
  int32_t NameEquals(int8_t index, const char* name) const;
  std::string GetSilenceName() const;
  int32_t GetSilenceIndex() const { return FindPhoneme(GetSilenceName().c_str()); }
  bool IsSilenceLabel(const char* label) const;
  bool IsSilenceIndex(int8_t index) const;
  int32_t BuildSyllableTable();
  int32_t AddSyllable(const char* name, const char* consonant, const char* vowel);
  int32_t GetSyllablePart(const char* syllable, int32_t part);

  ChunkResult WriteBody(ChunkStream& stream) override;
  ChunkResult ReadBody(ChunkStream& stream) override;

  // Phonemes and groups from a phonetic-group text file (its templates join the map). At
  // most 127 phonemes are taken. Returns 0.
  int32_t BuildFromPhoneticGroups(const char* path);
  int32_t BuildFromPhoneticGroups(TextLines& lines);

  int32_t GetPhonemeCount() const { return static_cast<int32_t>(phonemes.size()); }
  // Appends a record with the name cut to 17 characters; false when the dictionary is full.
  bool AddPhoneme(const char* name, uint8_t voicing);
  // The groups, created when there are none (flags bit 2 set then).
  PhonemeGroups& MakeGroups();

  uint32_t flags = 0;
  std::vector<std::unique_ptr<PhonemeRecord>> phonemes;
  std::unique_ptr<CodebookChunk> codebook;
  std::unique_ptr<PhonemeGroups> groups;
  ResonanceTemplates templates;
  int32_t syllableCapacity = 0;
  std::vector<SyllableRecord> syllables;
  bool syllablesBuilt = false;
};

// ---- the text files (PhonemeTextFiles.cpp) ----
struct ParsedPhoneticGroup {
  std::string name;
  bool voiced = false;
  std::vector<std::string> members;
};

struct ResonanceTemplate {
  std::string name;
  TemplatePoints points;
};

// Template names longer than this cannot be stored in a dictionary chunk: the text loaders
// refuse such templates (their pairs are read and dropped).
constexpr size_t kLongestTemplateName = PhonemeDictionary::kTemplateNameBytes - 1;

// The loaders take a path (an unreadable file gives nothing) or lines already read.
void LoadPhoneticGroups(const char* path, std::vector<ParsedPhoneticGroup>& groups, ResonanceTemplates& templates);
void LoadPhoneticGroups(TextLines& lines, std::vector<ParsedPhoneticGroup>& groups, ResonanceTemplates& templates);
// One template block at the indentation level (tabs); false, with the stream put back at
// the line that did not fit, when there is none.
bool ReadTemplateBlock(TextLines& lines, int32_t level, ResonanceTemplate& out);
void ReadResonanceTemplates(const char* path, ResonanceTemplates& templates);
void ReadResonanceTemplates(TextLines& lines, ResonanceTemplates& templates);
bool WriteResonanceTemplates(const char* path, const ResonanceTemplates& templates);

// A text file as lines without their line ends (LF or CR LF), read with a cursor that can
// step back one line.
class TextLines {
 public:
  bool Open(const char* path);
  bool Next(std::string& line);
  void Back() {
    if (cursor_ > 0) --cursor_;
  }
  // From bytes already in memory (the fuzz targets and tests).
  void Assign(const char* data, size_t size);

 private:
  std::vector<std::string> lines_;
  size_t cursor_ = 0;
};
