#include "voice/model/PhonemeGroups.h"

#include <cstring>
#include <memory>

#include "voice/model/HmmChunk.h"
#include "voice/model/PhonemeDictionary.h"
#include "voice/base/ChunkStream.h"

namespace {

// The least a stored group (name length, member count) and a stored member (index, name
// length) take.
constexpr int64_t kGroupBytes = 8;
constexpr int64_t kMemberBytes = 8;

}  // namespace

PhonemeGroups::PhonemeGroups(PhonemeDictionary* dictionary) : ChunkObject(kTypeCode), dictionary_(dictionary) {}

PhonemeGroups::~PhonemeGroups() { Clear(); }

int32_t PhonemeGroups::Clear() {
  groups_.clear();
  return 0;
}

int32_t PhonemeGroups::AddGroup(const char* name) {
  PhonemeGroup group;
  group.hasName = name != nullptr;
  if (name != nullptr) group.name = name;
  groups_.push_back(std::move(group));
  return 0;
}

int32_t PhonemeGroups::AddMember(int32_t group, const char* name) {
  if (group < 0 || group >= GetGroupCount()) return 0;
  if (name == nullptr) name = "";
  PhonemeGroup& g = groups_[static_cast<size_t>(group)];
  const int32_t index = FindPhonemeIndex(name);
  g.memberNames.emplace_back(name);
  g.memberIndices.push_back(index);
  ++g.memberCount;
  if (index != -1 && dictionary_ != nullptr) {
    const PhonemeRecord* record = dictionary_->GetName(static_cast<int8_t>(index));
    if (record != nullptr && record->model != nullptr) g.stateTotal += record->model->stateCount;
  }
  return 0;
}

int32_t PhonemeGroups::FindPhonemeIndex(const char* name) const {
  return dictionary_ != nullptr ? dictionary_->FindPhoneme(name) : -1;
}

int32_t PhonemeGroups::FindGroup(const char* name) const {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < GetGroupCount(); ++i)
    if (groups_[static_cast<size_t>(i)].hasName && groups_[static_cast<size_t>(i)].name == name) return i;
  return -1;
}

bool PhonemeGroups::HasIndex(int32_t phoneme, int32_t group) const {
  if (group < 0 || group >= GetGroupCount()) return false;
  for (int32_t index : groups_[static_cast<size_t>(group)].memberIndices)
    if (index == phoneme) return true;
  return false;
}

bool PhonemeGroups::HasName(const char* member, int32_t group) const {
  if (member == nullptr || group < 0 || group >= GetGroupCount()) return false;
  for (const std::string& name : groups_[static_cast<size_t>(group)].memberNames)
    if (name == member) return true;
  return false;
}

bool PhonemeGroups::IsMember(int32_t phoneme, const char* group) const { return HasIndex(phoneme, FindGroup(group)); }

bool PhonemeGroups::IsMemberByName(const char* member, const char* group) const {
  return HasName(member, FindGroup(group));
}

ChunkResult PhonemeGroups::WriteBody(ChunkStream& stream) {
  stream.WriteUInt32(static_cast<uint32_t>(groups_.size()));
  for (const PhonemeGroup& g : groups_) {
    stream.WriteString(g.hasName ? g.name.c_str() : nullptr);
    stream.WriteInt32(g.memberCount);
    for (int32_t k = 0; k < g.memberCount; ++k) {
      stream.WriteInt32(g.memberIndices[static_cast<size_t>(k)]);
      stream.WriteString(g.memberNames[static_cast<size_t>(k)].c_str());
    }
  }
  return ChunkResult::kOk;
}

ChunkResult PhonemeGroups::ReadBody(ChunkStream& stream) {
  Clear();
  uint32_t count = 0;
  stream.ReadUInt32(count);
  if (stream.IsOpen() && count > stream.Remaining() / kGroupBytes) return ChunkResult::kMalformedBody;
  for (uint32_t i = 0; i < count; ++i) {
    std::unique_ptr<char[]> name;
    if (stream.ReadString(name) == ChunkStream::kMalformed) return ChunkResult::kMalformedBody;
    AddGroup(name.get());
    const int32_t group = GetGroupCount() - 1;
    int32_t members = 0;
    stream.ReadInt32(members);
    if (members < 0 || (stream.IsOpen() && members > stream.Remaining() / kMemberBytes))
      return ChunkResult::kMalformedBody;
    for (int32_t k = 0; k < members; ++k) {
      int32_t stored = -1;
      if (stream.ReadInt32(stored) != 4) stored = -1;
      std::unique_ptr<char[]> member;
      if (stream.ReadString(member) == ChunkStream::kMalformed) return ChunkResult::kMalformedBody;
      // A name stored with length 0 is the empty name.
      AddMember(group, member != nullptr ? member.get() : "");
      groups_[static_cast<size_t>(group)].memberIndices.back() = stored;
    }
  }
  return ChunkResult::kOk;
}
