/*
 * Keeps an ordered list of phonemes with their models and curves, plus an optional codebook,
 * phoneme groups and named point templates, and reads and writes them as one chunk body. The flags
 * steer both directions: they say which nested chunks follow the fixed phoneme records. A
 * phoneme's index is its position in the list, and names are found by a linear search. The
 * syllable table is derived from the groups and the phonemes; GetSyllablePart builds it on first
 * use, so both must be in place by then.
 */
#include "voice/model/PhonemeDictionary.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "voice/base/ChunkStream.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

const ChunkTypeRegistration kRegistration(PhonemeDictionary::Create, PhonemeDictionary::kTypeCode);

// The fixed part of an entry, so dividing the bytes left by it bounds the count before any entry
// is read: 310 bytes allow at most 10 phonemes.
constexpr int64_t kEntryBytes = 31;     // name 18, value 4, two curve flags 4 + 4, voicing 1
constexpr int64_t kTemplateBytes = 36;  // name 32, point count 4
constexpr int64_t kPointBytes = 16;

// The consonant-vowel syllables the table knows, in the order they are added. Files may
// rely on the rows as they stand ("4'i" with the consonant "4", "4M" with the vowel "aM").
struct SyllableRow {
  const char* name;
  const char* consonant;
  const char* vowel;
};
constexpr SyllableRow kSyllableRows[] = {
    {"na", "n", "a"},    {"Ji", "J", "i"},   {"nM", "n", "M"},    {"ne", "n", "e"},   {"no", "n", "o"},
    {"ma", "m", "a"},    {"m'i", "m'", "i"}, {"mM", "m", "M"},    {"me", "m", "e"},   {"mo", "m", "o"},
    {"ga", "g", "a"},    {"g'i", "g'", "i"}, {"gM", "g", "M"},    {"ge", "g", "e"},   {"go", "g", "o"},
    {"da", "d", "a"},    {"dM", "d", "M"},   {"de", "d", "e"},    {"do", "d", "o"},   {"ba", "b", "a"},
    {"b'i", "b'", "i"},  {"bM", "b", "M"},   {"be", "b", "e"},    {"bo", "b", "o"},   {"4a", "4", "a"},
    {"4'i", "4", "i"},   {"4M", "4", "aM"},  {"4e", "4", "e"},    {"4o", "4", "o"},   {"ja", "j", "a"},
    {"jM", "j", "M"},    {"jo", "j", "o"},   {"wa", "w", "a"},
};

constexpr const char* kSilenceGroup = "Silence";
constexpr const char* kSyllableGroup = "Syllables";
constexpr const char* kDefaultSilence = "Sil";

// Copies up to size - 1 bytes of text and terminates.
void CopyName(char* out, size_t size, const char* text) {
  // Zeroing the whole field keeps stale bytes out of the fixed-width names written to the file. A
  // size of 32 keeps 31 characters.
  std::memset(out, 0, size);
  if (text != nullptr) std::strncpy(out, text, size - 1);
}

// A nested chunk read into a new object of the given type; null when it does not read.
template <typename T, typename... Args>
std::unique_ptr<T> ReadNested(ChunkStream& stream, Args&&... args) {
  auto object = std::make_unique<T>(std::forward<Args>(args)...);
  if (object->Read(stream) != ChunkResult::kOk) return nullptr;
  return object;
}

}  // namespace

PhonemeDictionary::PhonemeDictionary() : ChunkObject(kTypeCode) {}

PhonemeDictionary::~PhonemeDictionary() { ClearPhonemes(); }

ChunkObject* PhonemeDictionary::Create() { return new (std::nothrow) PhonemeDictionary(); }

int32_t PhonemeDictionary::ClearPhonemes() {
  // The records own their models and curves, whether or not every phoneme has a model.
  phonemes.clear();
  // AddPhoneme makes records without a model, so phonemes added after this must not be written as
  // if each had one.
  flags &= ~kHasModels;
  return 0;
}

int32_t PhonemeDictionary::SetCodebook(std::unique_ptr<CodebookChunk> book) {
  codebook = std::move(book);
  // Set even for a null book; WriteBody then stores an empty codebook.
  flags |= kHasCodebook;
  return 0;
}

bool PhonemeDictionary::AddPhoneme(const char* name, uint8_t voicing) {
  // Lookups take an int8_t index, which limits the length of the list. Duplicate names are
  // accepted, and FindPhoneme returns the first match.
  if (GetPhonemeCount() >= kMaxPhonemes) return false;
  auto record = std::make_unique<PhonemeRecord>();
  CopyName(record->name, PhonemeRecord::kNameBytes, name);
  record->voicing = voicing;
  phonemes.push_back(std::move(record));
  return true;
}

PhonemeGroups& PhonemeDictionary::MakeGroups() {
  if (groups == nullptr) groups = std::make_unique<PhonemeGroups>(this);
  flags |= kHasGroups;
  return *groups;
}

int32_t PhonemeDictionary::FindPhoneme(const char* name) const {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < GetPhonemeCount(); ++i)
    if (std::strcmp(phonemes[static_cast<size_t>(i)]->name, name) == 0) return i;
  return -1;
}

// The record keeps its address when AddPhoneme grows the list; ClearPhonemes and ReadBody destroy
// it.
const PhonemeRecord* PhonemeDictionary::GetName(int8_t index) const {
  return IsValidIndex(index) ? phonemes[static_cast<size_t>(index)].get() : nullptr;
}

int32_t PhonemeDictionary::NameEquals(int8_t index, const char* name) const {
  const PhonemeRecord* record = GetName(index);
  return record != nullptr && name != nullptr && std::strcmp(record->name, name) == 0 ? 1 : 0;
}

// Picks the first member of the silence group that starts with "sil" in any case, else its first
// member, else "Sil". Members "pau" and "SIL1" give "SIL1"; "pau" and "br" give "pau".
std::string PhonemeDictionary::GetSilenceName() const {
  const int32_t g = groups != nullptr ? groups->FindGroup(kSilenceGroup) : -1;
  if (g < 0 || groups->GetGroup(g).memberCount < 1) return kDefaultSilence;
  const PhonemeGroup& group = groups->GetGroup(g);
  for (const std::string& member : group.memberNames) {
    if (member.size() >= 3 && std::tolower(static_cast<unsigned char>(member[0])) == 's' &&
        std::tolower(static_cast<unsigned char>(member[1])) == 'i' &&
        std::tolower(static_cast<unsigned char>(member[2])) == 'l')
      return member;
  }
  return group.memberNames.front();
}

bool PhonemeDictionary::IsSilenceLabel(const char* label) const {
  if (label == nullptr) return false;
  // The two fixed spellings always count; another one, such as "sil", counts only when it is the
  // name GetSilenceName picks.
  return std::strcmp(label, "Sil") == 0 || std::strcmp(label, "SILENCE") == 0 || GetSilenceName() == label;
}

bool PhonemeDictionary::IsSilenceIndex(int8_t index) const {
  const PhonemeRecord* record = GetName(index);
  return record != nullptr && IsSilenceLabel(record->name);
}

// Returns 1 and changes nothing when phonemes or groups are missing or the table is already built.
// The capacity is the number of phonemes in the syllable group and rows are offered in table
// order, so with two such phonemes at most two rows are kept.
int32_t PhonemeDictionary::BuildSyllableTable() {
  if (phonemes.empty() || groups == nullptr || syllablesBuilt) return 1;
  syllableCapacity = 0;
  for (int32_t i = 0; i < GetPhonemeCount(); ++i)
    if (groups->IsMember(i, kSyllableGroup)) ++syllableCapacity;
  syllables.clear();
  syllables.reserve(static_cast<size_t>(syllableCapacity));
  syllablesBuilt = true;
  for (const SyllableRow& row : kSyllableRows) AddSyllable(row.name, row.consonant, row.vowel);
  return 0;
}

// Returns 1 for a row that finds no room or whose name is not in the group; the builder then
// simply goes on to the next. A consonant or vowel that is not a phoneme is stored as -1.
int32_t PhonemeDictionary::AddSyllable(const char* name, const char* consonant, const char* vowel) {
  if (static_cast<int32_t>(syllables.size()) >= syllableCapacity || groups == nullptr ||
      !groups->IsMemberByName(name, kSyllableGroup))
    return 1;
  SyllableRecord record;
  CopyName(record.name, SyllableRecord::kNameBytes, name);
  record.consonant = FindPhoneme(consonant);
  record.vowel = FindPhoneme(vowel);
  syllables.push_back(record);
  return 0;
}

// Part 0 gives the consonant's index and part 1 the vowel's. The result is -1 for an unknown
// syllable, another part, or a part whose phoneme was not found.
int32_t PhonemeDictionary::GetSyllablePart(const char* syllable, int32_t part) {
  if (phonemes.empty() || groups == nullptr || syllable == nullptr ||
      !groups->IsMemberByName(syllable, kSyllableGroup))
    return -1;
  if (!syllablesBuilt) BuildSyllableTable();
  for (const SyllableRecord& s : syllables) {
    if (std::strcmp(s.name, syllable) != 0) continue;
    if (part == 0) return s.consonant;
    if (part == 1) return s.vowel;
    return -1;
  }
  return -1;
}

ChunkResult PhonemeDictionary::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  const int32_t n = GetPhonemeCount();
  stream.WriteUInt32(flags);
  stream.WriteInt32(n);
  for (const auto& p : phonemes) {
    stream.WriteBytes(p->name, PhonemeRecord::kNameBytes);
    stream.WriteInt32(p->value);
    stream.WriteInt32(p->firstCurve != nullptr ? 1 : 0);
    stream.WriteInt32(p->secondCurve != nullptr ? 1 : 0);
    stream.WriteByte(p->voicing);
  }
  if (flags & kHasModels) {
    for (const auto& p : phonemes) {
      // Every phoneme has a model under this flag; a missing one is stored empty so that the
      // file stays readable.
      HmmChunk empty(0, 0, nullptr);
      (p->model != nullptr ? *p->model : empty).Write(stream);
      if (p->firstCurve != nullptr) p->firstCurve->Write(stream);
      if (p->secondCurve != nullptr) p->secondCurve->Write(stream);
    }
  }
  if (flags & kHasCodebook) {
    // The reader fails when a flagged chunk does not read, so a missing codebook is written empty
    // and missing groups are created on the spot.
    CodebookChunk empty;
    (codebook != nullptr ? *codebook : empty).Write(stream);
  }
  if (flags & kHasGroups) MakeGroups().Write(stream);
  stream.WriteInt32(static_cast<int32_t>(templates.size()));
  for (const auto& [name, points] : templates) {
    char stored[kTemplateNameBytes];
    CopyName(stored, sizeof stored, name.c_str());
    stream.WriteBytes(stored, sizeof stored);
    stream.WriteInt32(static_cast<int32_t>(points.size()));
    for (const auto& [x, y] : points) {
      stream.WriteDouble(x);
      stream.WriteDouble(y);
    }
  }
  return ChunkResult::kOk;
}

// Phonemes are collected in a local list and moved in only after their models and curves have been
// read, so a failure up to there leaves none, while a later one keeps them.
ChunkResult PhonemeDictionary::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  ClearPhonemes();
  int32_t n = 0;
  stream.ReadUInt32(flags);
  stream.ReadInt32(n);
  if (n < 0 || n > stream.Remaining() / kEntryBytes) return ChunkResult::kMalformedBody;
  // Indices are signed 8-bit: phonemes past the 127th are read and dropped.
  std::vector<std::unique_ptr<PhonemeRecord>> read;
  for (int32_t i = 0; i < n; ++i) {
    auto p = std::make_unique<PhonemeRecord>();
    stream.ReadBytes(p->name, PhonemeRecord::kNameBytes);
    // Name lookups use strcmp and rely on a terminator, which the stored bytes may lack.
    p->name[PhonemeRecord::kNameBytes - 1] = 0;
    int32_t first = 0;
    int32_t second = 0;
    stream.ReadInt32(p->value);
    stream.ReadInt32(first);
    stream.ReadInt32(second);
    stream.ReadByte(p->voicing);
    // An empty curve marks what to read later, since the nested chunks come after all the fixed
    // records.
    if (first != 0) p->firstCurve = std::make_unique<Envelope>();
    if (second != 0) p->secondCurve = std::make_unique<Envelope>();
    read.push_back(std::move(p));
  }
  if (flags & kHasModels) {
    for (auto& p : read) {
      p->model = ReadNested<HmmChunk>(stream, 0, 0, nullptr);
      if (p->model == nullptr) return ChunkResult::kMalformedBody;
      for (std::unique_ptr<Envelope>* curve : {&p->firstCurve, &p->secondCurve})
        if (*curve != nullptr && (*curve)->Read(stream) != ChunkResult::kOk) return ChunkResult::kMalformedBody;
    }
  }
  // Cut only now: the nested chunks of dropped phonemes had to be read too, or the stream would
  // not stand at the codebook.
  if (read.size() > static_cast<size_t>(kMaxPhonemes)) read.resize(kMaxPhonemes);
  phonemes = std::move(read);
  // A body without a codebook must not leave the earlier one in place.
  codebook.reset();
  if (flags & kHasCodebook) {
    codebook = ReadNested<CodebookChunk>(stream);
    if (codebook == nullptr) return ChunkResult::kMalformedBody;
  }
  if (flags & kHasGroups) {
    groups = ReadNested<PhonemeGroups>(stream, this);
    if (groups == nullptr) return ChunkResult::kMalformedBody;
  }
  templates.clear();
  if (stream.skipTemplates) return ChunkResult::kOk;
  int32_t count = 0;
  stream.ReadInt32(count);
  if (count < 0 || count > stream.Remaining() / kTemplateBytes) return ChunkResult::kMalformedBody;
  for (int32_t t = 0; t < count; ++t) {
    // One byte longer than what is read, so a name that fills its whole field is still terminated.
    char name[kTemplateNameBytes + 1] = {};
    int32_t points = 0;
    stream.ReadBytes(name, kTemplateNameBytes);
    stream.ReadInt32(points);
    // Checked before the list is sized: with 40 bytes left, 40 / 16 = 2 points are the most
    // accepted.
    if (points < 0 || points > stream.Remaining() / kPointBytes) return ChunkResult::kMalformedBody;
    TemplatePoints list(static_cast<size_t>(points));
    for (auto& [x, y] : list) {
      stream.ReadDouble(x);
      stream.ReadDouble(y);
    }
    templates.emplace(name, std::move(list));
  }
  return ChunkResult::kOk;
}
