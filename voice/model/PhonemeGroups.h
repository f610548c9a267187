// Named groups of phonemes ("PHG "): "Vowels", "Diphthongs", "Syllables", "Silence" and the
// like. A group lists its members by name and by their index in the owning phoneme
// dictionary, which creates the groups, stores them inside its own chunk and answers their
// name lookups. Names compare byte for byte; lookups by group name take the first group of
// that name.
//
// Allocates when groups and members are added (one entry per call) and when reading; one
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voice/base/ChunkObject.h"

class PhonemeDictionary;

struct PhonemeGroup {
  int32_t memberCount = 0;
  // The state counts of the members' hidden Markov models, for members the dictionary has
  // and that have a model.
  int32_t stateTotal = 0;
  std::vector<int32_t> memberIndices;  // -1 for a name the dictionary does not have
  std::vector<std::string> memberNames;
  bool hasName = false;  // a group may have no name at all (stored with length 0)
  std::string name;
};

class PhonemeGroups : public ChunkObject {
 public:
  static constexpr uint32_t kTypeCode = MakeChunkType("PHG ");

  explicit PhonemeGroups(PhonemeDictionary* dictionary);
  ~PhonemeGroups() override;

  int32_t Clear();
  // Appends a group without members; a null name makes a group without a name.
  int32_t AddGroup(const char* name);
  // Appends a member (a null name counts as ""); nothing for a group index out of range.
  int32_t AddMember(int32_t group, const char* name);
  int32_t FindPhonemeIndex(const char* name) const;
  int32_t FindGroup(const char* name) const;
  int32_t GetGroupCount() const { return static_cast<int32_t>(groups_.size()); }
  // The index must be valid.
  const PhonemeGroup& GetGroup(int32_t group) const { return groups_[static_cast<size_t>(group)]; }
  PhonemeGroup& GetGroup(int32_t group) { return groups_[static_cast<size_t>(group)]; }
  bool HasIndex(int32_t phoneme, int32_t group) const;
  bool HasName(const char* member, int32_t group) const;
  bool IsMember(int32_t phoneme, const char* group) const;
  bool IsMemberByName(const char* member, const char* group) const;

  ChunkResult WriteBody(ChunkStream& stream) override;
  // Replaces the groups by those of the body; the stored member indices win over the
  // dictionary's. ChunkResult::kMalformedBody, keeping what was read, when a count or name runs
  // past the chunk.
  ChunkResult ReadBody(ChunkStream& stream) override;

  void SetDictionary(PhonemeDictionary* dictionary) { dictionary_ = dictionary; }

 private:
  std::vector<PhonemeGroup> groups_;
  PhonemeDictionary* dictionary_;  // not owned
};
