// Every video deliverable of the suite against one table: the descriptor calls of its
// registration in order with the values they set, the parameters it declares, its class
// ids byte for byte as Python's uuid module lays out a GUID, and the interfaces its
// objects answer. A deliverable the build does not list yet is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/video/SuiteTable.h"
#include "tests/video/VideoTestSupport.h"
#include "video/host/EffectInterfaces.h"

namespace {

using videohost::ParameterInfo;
using videotest::DeliverableRow;
using videotest::Family;
using videotest::ParameterRow;

// Meant for well-formed literals: the parser's answer is not looked at, and a malformed text
// leaves g as it was constructed.
video::Guid G(const char* text) {
  video::Guid g;
  video::ParseGuid(text, g);
  return g;
}

// The 16 bytes of every class id of the table, from tests/oracles/guid_bytes.py.
const std::map<std::string, std::string>& OracleGuidBytes() {
  // A function-local static is filled on first use, so Python runs once per process for the whole
  // table and not once for each test.
  static const std::map<std::string, std::string> bytes = [] {
    std::string command = "/usr/bin/python3 " SUITE_SOURCE_DIR "/tests/oracles/guid_bytes.py";
    // The single quotes keep the shell from interpreting the braces of an id.
    for (const DeliverableRow& row : videotest::SuiteRows())
      for (const videotest::EffectRow& effect : row.effects) command += " '" + effect.classId + "'";
    std::map<std::string, std::string> read;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty map stands for failure, and the test that uses it asserts that the map is not
    // empty.
    if (pipe == nullptr) return read;
    // An id in braces takes 38 characters and its bytes 32 digits. The width 63 in the scan leaves
    // room for the terminator.
    char id[64], hex[64];
    while (std::fscanf(pipe, "%63s %63s", id, hex) == 2) read[id] = hex;
    pclose(pipe);
    return read;
  }();
  return bytes;
}

// Gives the bytes in memory order, not in the order of the text. On a little-endian machine
// {5AA3741C-AFF5-4B5C-8B9F-3141690D18E5} starts 1c74a35af5af5c4b and goes on 8b9f, as only the
// first three fields are stored as integers.
std::string Hex(const video::Guid& guid) {
  // Padding inside the struct would shift the bytes, and a larger one would be copied only in
  // part.
  static_assert(sizeof(video::Guid) == 16);
  unsigned char raw[16];
  std::memcpy(raw, &guid, 16);
  std::string hex;
  char digits[3];
  // With a signed char, 0xE5 would be widened to a negative int and print as ffffffe5.
  for (unsigned char b : raw) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  return hex;
}

// Runs each test once per table row. The fixtures derived from it inherit the skip but not its
// tests, since a TEST_P belongs to the fixture it names.
class SuiteDeliverable : public ::testing::TestWithParam<DeliverableRow> {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies may take it that the
    // deliverable can be loaded.
    if (videotest::DeliverablePath(GetParam().deliverable).empty())
      GTEST_SKIP() << GetParam().deliverable << " is not in this build's deliverable list yet";
  }
};

// The name becomes part of the test's name, so it must be unique within an instantiation and a
// plain identifier.
std::string RowName(const ::testing::TestParamInfo<DeliverableRow>& info) { return info.param.deliverable; }

TEST_P(SuiteDeliverable, RegistersItsEffectsWithTheFamilysCallsInOrder) {
  const DeliverableRow& row = GetParam();
  const auto registration = videotest::Plugin(row.deliverable).Register();
  EXPECT_EQ(registration.status, video::kOk);
  // Compares the whole sequence: a missing, extra or swapped call fails even when the values it
  // sets are right.
  EXPECT_EQ(registration.calls, row.calls);
  // Fatal on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(registration.effects.size(), row.effects.size());
  for (size_t i = 0; i < row.effects.size(); ++i) {
    const videohost::EffectRecord& effect = registration.effects[i];
    SCOPED_TRACE(row.effects[i].classId);
    EXPECT_EQ(effect.name, row.effects[i].name);
    EXPECT_EQ(effect.category, row.category);
    EXPECT_EQ(video::ToString(effect.classId), row.effects[i].classId);
    EXPECT_EQ(effect.version, "1.0");
    EXPECT_EQ(effect.pairFirst, row.effects[i].pairFirst);
    EXPECT_EQ(effect.pairSecond, row.effects[i].pairSecond);
    // A kind of 0 in the table means that the family does not set one.
    EXPECT_EQ(effect.hasKind, row.kind != 0);
    if (row.kind != 0) {
      EXPECT_EQ(effect.kind[0], row.kind);
      EXPECT_EQ(effect.kind[1], 0);
      EXPECT_EQ(effect.kind[2], 0);
    }
    // Values the family passes where it makes the call at all.
    if (std::find(row.calls.begin(), row.calls.end(), "SetNumber") != row.calls.end()) {
      // Checked only where the call is made, because without it the record keeps whatever value it
      // began with.
      EXPECT_EQ(effect.number, 1.0);
    }
    EXPECT_EQ(effect.integer, 0);
  }
  // All counts must be back at zero after registration: a reference taken on a descriptor or on
  // the registry and not given back would show here.
  EXPECT_EQ(registration.foreignDescriptors, 0);
  EXPECT_EQ(registration.descriptorReferences, 0);
  EXPECT_EQ(registration.registryReferences, 0);
}

TEST_P(SuiteDeliverable, RegistersWithoutTheExtensionWhenTheHostRefusesIt) {
  const DeliverableRow& row = GetParam();
  // The second argument makes the host refuse the extension through which the kind is set.
  // Registration must carry on without it.
  const auto registration = videotest::Plugin(row.deliverable).Register(video::kOk, true);
  ASSERT_EQ(registration.effects.size(), row.effects.size());
  for (const videohost::EffectRecord& effect : registration.effects) EXPECT_FALSE(effect.hasKind);
  std::vector<std::string> expected = row.calls;
  // Removes every SetKind and keeps the order of the rest. A row without that call expects its
  // list unchanged.
  std::erase(expected, "SetKind");
  EXPECT_EQ(registration.calls, expected);
  EXPECT_EQ(registration.descriptorReferences, 0);
}

TEST_P(SuiteDeliverable, RegistrationReturnsTheRegistrysStatusAndStopsOnAFailure) {
  const DeliverableRow& row = GetParam();
  // The registry answers 7, and the same number must come back, not a general failure code. The
  // effect that met the failure is still recorded, so the count is 1 and not 0.
  const auto registration = videotest::Plugin(row.deliverable).Register(7);
  EXPECT_EQ(registration.status, 7);
  // Only the adapter has a second effect to give up.
  EXPECT_EQ(registration.effects.size(), 1u);
}

TEST_P(SuiteDeliverable, ClassIdsAreTheGuidBytesOfTheTable) {
  const auto& oracle = OracleGuidBytes();
  // Without this check a missing Python would look like a missing id in the first row.
  ASSERT_FALSE(oracle.empty()) << "tests/oracles/guid_bytes.py gave no output";
  const auto registration = videotest::Plugin(GetParam().deliverable).Register();
  ASSERT_EQ(registration.effects.size(), GetParam().effects.size());
  for (size_t i = 0; i < registration.effects.size(); ++i) {
    const std::string& id = GetParam().effects[i].classId;
    // Must come before at(), which throws for an id that is not in the map.
    ASSERT_EQ(oracle.count(id), 1u) << id;
    // Compares raw memory. The text form is built from the fields and would not reveal a wrong
    // byte order.
    EXPECT_EQ(Hex(registration.effects[i].classId), oracle.at(id)) << id;
  }
}

TEST_P(SuiteDeliverable, DeclaresItsParametersWithKindsRangesDefaultsAndItems) {
  const DeliverableRow& row = GetParam();
  const videohost::VideoPlugin& plugin = videotest::Plugin(row.deliverable);
  for (const videohost::EffectRecord& effect : plugin.Register().effects) {
    SCOPED_TRACE(video::ToString(effect.classId));
    // A fresh session for each effect, so the declarations of one do not add to those of another.
    // All effects of a deliverable are held to the same parameter list.
    videohost::EffectSession session(plugin, effect.classId);
    EXPECT_EQ(session.DefineParameters(), video::kOk);
    const auto& declared = session.Parameters().Declared();
    ASSERT_EQ(declared.size(), row.parameters.size());
    for (size_t i = 0; i < declared.size(); ++i) {
      const ParameterInfo& info = declared[i]->Info();
      const ParameterRow& want = row.parameters[i];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(info.type, want.type);
      EXPECT_EQ(info.id, want.id);
      EXPECT_EQ(info.name, want.name);
      // A data parameter has bytes in place of a number, so the checks of value, range and items
      // below do not apply to it.
      if (want.type == video::kDataParameter) {
        // Four zero bytes, as the current and the default value.
        EXPECT_EQ(info.defaultData, std::vector<uint8_t>(4, 0));
        EXPECT_EQ(info.data, std::vector<uint8_t>(4, 0));
        continue;
      }
      EXPECT_TRUE(info.valueSet);
      EXPECT_TRUE(info.defaultSet);
      EXPECT_DOUBLE_EQ(info.defaultValue, want.defaultValue);
      // Straight after the declaration the current value equals the default.
      EXPECT_DOUBLE_EQ(info.value, want.defaultValue);
      if (want.type == video::kNumberParameter || want.type == video::kIntegerParameter) {
        EXPECT_DOUBLE_EQ(info.step, want.step);
        EXPECT_DOUBLE_EQ(info.min, want.min);
        EXPECT_DOUBLE_EQ(info.max, want.max);
        // The range shown to the user is the full permitted range, so both pairs are compared with
        // the same two table values.
        EXPECT_DOUBLE_EQ(info.displayMin, want.min);
        EXPECT_DOUBLE_EQ(info.displayMax, want.max);
      } else {
        EXPECT_FALSE(info.hasRange);
      }
      EXPECT_EQ(info.itemCount, want.items);
    }
    // Whatever the effect took from the host while declaring its parameters must have been
    // released by now.
    EXPECT_TRUE(session.Unreleased().empty()) << ::testing::PrintToString(session.Unreleased());
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, SuiteDeliverable, ::testing::ValuesIn(videotest::SuiteRows()), RowName);

// The TQV family's own answers: KeepsAlpha and the size of the work block.
class TqvDeliverableRow : public SuiteDeliverable {};

TEST_P(TqvDeliverableRow, AnswersKeepsAlphaAndMemoryAsItsTableRowSays) {
  const DeliverableRow& row = GetParam();
  auto session = videotest::OpenEffect(row.deliverable);
  video::IEffectWithMemory* effect = session->EffectWithMemory();
  EXPECT_EQ(effect->KeepsAlpha(), row.keepsAlpha ? 1 : 0);
  EXPECT_EQ(effect->MemoryNeeded(720, 480), row.memoryNeeded720x480);
  // Beyond the work block the total adds 8 bytes a pixel and 1 MiB: for 720 x 480 that is 2764800
  // + 1048576 = 3813376 bytes more. The row's value is widened first so that the sum is done in 64
  // bits.
  EXPECT_EQ(effect->MemoryTotal(720, 480), int64_t{row.memoryNeeded720x480} + 8 * 720 * 480 + 1048576);
}

INSTANTIATE_TEST_SUITE_P(Tqv, TqvDeliverableRow, ::testing::ValuesIn(videotest::FamilyRows(Family::kTqv)), RowName);

// The Brellin, strobe and art objects: their second interfaces, capabilities and the
// status of Begin without what it needs.
std::vector<DeliverableRow> InterfaceRows() {
  std::vector<DeliverableRow> rows;
  for (Family family : {Family::kBrellin, Family::kStrobe, Family::kArt})
    for (DeliverableRow& row : videotest::FamilyRows(family)) rows.push_back(std::move(row));
  return rows;
}

// The source interface each object answers beside IEffect and IEffectCapabilities.
const char* SourceInterface(const DeliverableRow& row) {
  // The two Brellin objects differ in their source interface and are told apart by name, while the
  // strobes share one and go by family. A caller must test for null before making a string of the
  // result.
  if (row.deliverable == "BrellinFancyFrame") return "{EA8D4B4D-70B2-4BF0-8583-109B28387652}";
  if (row.deliverable == "BrellinDeFlicker") return "{D769F4DC-7EA5-4051-8B05-F520EC36CDDD}";
  if (row.family == Family::kStrobe) return "{B7430E6B-5722-4531-9987-8EB65BAF814E}";
  return nullptr;  // the art family has none
}

class FamilyObject : public SuiteDeliverable {};

TEST_P(FamilyObject, AnswersItsInterfacesWithOneCountAndRefusesOthers) {
  const DeliverableRow& row = GetParam();
  auto session = videotest::OpenEffect(row.deliverable);
  video::IEffect* effect = session->Effect();
  ASSERT_EQ(effect->GetRefCount(), 1);
  // Every interface opens with the same four operations, on the object's one count.
  auto checkInterface = [&]<typename Interface>(const char* id, Interface*) {
    // The pointer argument of this check is always null and serves only to pass the interface type
    // to the template.
    SCOPED_TRACE(id);
    void* out = nullptr;
    ASSERT_EQ(effect->QueryInterface(G(id), &out), video::kOk);
    ASSERT_NE(out, nullptr);
    auto* answered = static_cast<Interface*>(out);
    // One reference is the session's and one came with the query. A separate count for each
    // interface would read 1 here.
    EXPECT_EQ(answered->GetRefCount(), 2);
    void* again = nullptr;
    EXPECT_EQ(answered->QueryInterface(video::IEffect::kIid, &again), video::kOk);
    // Going back to IEffect from any interface must give the same address, so that two pointers
    // can be compared to tell whether they mean one object.
    EXPECT_EQ(again, static_cast<void*>(effect));
    EXPECT_EQ(effect->GetRefCount(), 3);
    // The releases go through different pointers but lower the same count, from 3 to 2 and then to
    // 1, which Release returns.
    effect->Release();
    EXPECT_EQ(answered->Release(), 1);
  };
  checkInterface("{D0412A67-8488-491F-8210-D43A96922C64}", static_cast<video::IEffect*>(nullptr));
  // A second id that is also answered with an IEffect.
  checkInterface("{AC5709C0-2B88-4650-96D6-671629FC5293}", static_cast<video::IEffect*>(nullptr));
  const char* source = SourceInterface(row);
  // The interface type is fixed at compile time, so each source interface needs a branch of its
  // own.
  if (row.deliverable == "BrellinFancyFrame") {
    checkInterface(source, static_cast<video::IEffectInputs*>(nullptr));
  } else if (row.deliverable == "BrellinDeFlicker") {
    checkInterface(source, static_cast<video::INeighbourFrames*>(nullptr));
  } else if (source != nullptr) {
    checkInterface(source, static_cast<video::ISourceAccess*>(nullptr));
  }
  checkInterface("{295050F4-5A76-460D-BD76-D6BAB46AA444}", static_cast<video::IEffectCapabilities*>(nullptr));
  // The other families' source interfaces, and anything else, give 16 and null.
  const char* refused[] = {"{EA8D4B4D-70B2-4BF0-8583-109B28387652}", "{D769F4DC-7EA5-4051-8B05-F520EC36CDDD}",
                           "{B7430E6B-5722-4531-9987-8EB65BAF814E}", "{00000000-0000-0000-C000-000000000046}"};
  // The last id in the list is COM's IUnknown, which these objects do not answer either.
  for (const char* id : refused) {
    if (source != nullptr && std::string(id) == source) continue;
    // Starts as a non-null value so that the test sees the refusal write null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->QueryInterface(G(id), &out), video::kNoInterface) << id;
    EXPECT_EQ(out, nullptr);
  }
  // A refused query must not leave a reference behind.
  EXPECT_EQ(effect->GetRefCount(), 1);
}

TEST_P(FamilyObject, SupportsOnlyDeFlickersNeighbourFeature) {
  const DeliverableRow& row = GetParam();
  auto session = videotest::OpenEffect(row.deliverable);
  void* out = nullptr;
  ASSERT_EQ(session->Effect()->QueryInterface(video::IEffectCapabilities::kIid, &out), video::kOk);
  auto* capabilities = static_cast<video::IEffectCapabilities*>(out);
  const bool deflicker = row.deliverable == "BrellinDeFlicker";
  EXPECT_EQ(capabilities->SupportsFeature(G("{6148DBDF-B771-42D7-AB0F-8AD102C84AD1}")), deflicker ? 1 : 0);
  // This is the id of the capabilities interface itself: an interface the object answers is not
  // thereby a feature it supports.
  EXPECT_EQ(capabilities->SupportsFeature(G("{295050F4-5A76-460D-BD76-D6BAB46AA444}")), 0);
  EXPECT_EQ(capabilities->SupportsFeature(video::Guid{}), 0);
  // With no options at all, index 0 is already out of range and reads as zero.
  EXPECT_EQ(capabilities->GetOptionCount(0), 0);
  EXPECT_EQ(capabilities->GetOptionValue(0), 0.0);
  EXPECT_EQ(capabilities->GetOptionFlags(0), 0);
  // Gives back the reference that the query added.
  capabilities->Release();
}

TEST_P(FamilyObject, BeginWithoutItsInputOrSourceFailsWithTheFamilysStatus) {
  const DeliverableRow& row = GetParam();
  auto session = videotest::OpenEffect(row.deliverable);
  // The status is kept and checked only after End, so the session is closed even when the check
  // fails. The strobes draw on an attached source and report its absence, while the other families
  // report the missing input frame.
  const video::Status status = session->Begin(nullptr, videotest::RequestAt(0));
  session->End();
  EXPECT_EQ(status, row.family == Family::kStrobe ? video::kNoSource : video::kNoInputFrame);
  // The failure must come before anything is asked of the render host.
  EXPECT_TRUE(session->RenderHost().Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyObject, ::testing::ValuesIn(InterfaceRows()), RowName);

}  // namespace
