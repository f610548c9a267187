// Registration, parameter tables and interfaces of the Brellin and strobe deliverables,
// driven through the video test host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/video/VideoTestSupport.h"
#include "video/host/EffectInterfaces.h"

namespace {

using videohost::ParameterInfo;

video::Guid G(const char* text) {
  video::Guid g;
  video::ParseGuid(text, g);
  return g;
}

struct ParameterRow {
  video::ParameterType type;
  int32_t id;
  const char* name;
  double defaultValue;
  double step;
  double min;
  double max;
  int32_t items;
};

struct FamilyRow {
  const char* deliverable;
  const char* name;
  const char* category;
  const char* classId;
  int32_t kind0;
  int32_t pairSecond;
  std::vector<std::string> calls;  // registration calls, extension answered
  std::vector<ParameterRow> parameters;
  const char* sourceInterface;
  bool strobe;
};

constexpr auto N = video::kNumberParameter;
constexpr auto I = video::kIntegerParameter;
constexpr auto B = video::kBoolParameter;
constexpr auto C = video::kChoiceParameter;
const std::string kExt = "QueryInterface {BA0DE517-F4EC-4FD0-A3CE-55CE943059ED}";

const std::vector<std::string> kBrellinCalls = {"SetCategory", "SetName", "SetClassId", "SetVersion",
                                                kExt,          "SetKind", "SetIntegerPair"};
const std::vector<std::string> kStrobeCalls = {"SetCategory", "SetName", "SetClassId", "SetVersion", "SetNumber",
                                               "SetInteger",  kExt,      "SetKind",    "SetIntegerPair"};

std::vector<FamilyRow> Rows() {
  std::vector<std::string> trailCalls = kStrobeCalls;
  trailCalls.insert(trailCalls.begin() + 6, "Touch");
  std::vector<std::string> warpCalls = kStrobeCalls;
  std::swap(warpCalls[3], warpCalls[4]);
  return {
      {"BrellinFancyFrame", "Fancy Frame", "Brellin Effects", "{4EDBD040-5EF4-11D9-ADF0-000AE69C1D0A}", 1, 12,
       kBrellinCalls,
       {{N, 0, "Width", 10, 0.1, 0, 50, 0},          {C, 1, "Frame Type", 0, 0, 0, 0, 4},
        {B, 2, "Smooth Ellipse", 1, 0, 0, 0, 0},      {N, 3, "Horz Size", 1, 0.1, 0, 1, 0},
        {N, 4, "Vert Size", 1, 0.1, 0, 1, 0},         {N, 5, "Horz Position", 0, 0.1, -50, 50, 0},
        {N, 6, "Vert Position", 0, 0.1, -50, 50, 0},  {N, 7, "Top", 171, 1, 0, 255, 0},
        {N, 8, "Left", 190, 1, 0, 255, 0},            {N, 9, "Right", 190, 1, 0, 255, 0},
        {N, 10, "Bottom", 143, 1, 0, 255, 0},         {B, 11, "Use Border Color", 0, 0, 0, 0, 0},
        {N, 12, "Red", 255, 1, 0, 255, 0},            {N, 13, "Green", 255, 1, 0, 255, 0},
        {N, 14, "Blue", 255, 1, 0, 255, 0},           {N, 15, "Transparency", 50, 1, 0, 100, 0},
        {C, 16, "Type", 0, 0, 0, 0, 4},               {N, 17, "Horz. Size", 1, 0.1, 0, 3, 0},
        {N, 18, "Vert. Size", 1, 0.1, 0, 3, 0},       {N, 19, "Horz. Position", 0, 0.1, -10, 10, 0},
        {N, 20, "Vert. Position", 0, 0.1, -10, 10, 0}},
       "{EA8D4B4D-70B2-4BF0-8583-109B28387652}", false},
      {"BrellinDeFlicker", "DeFlicker", "Brellin Effects", "{1ECB6166-1AE7-447E-A383-47D37B4F9F6A}", 1, 8,
       kBrellinCalls,
       {{N, 0, "Frames", 3, 1, 1, 10, 0}, {B, 1, "Ignore", 0, 0, 0, 0, 0}},
       "{D769F4DC-7EA5-4051-8B05-F520EC36CDDD}", false},
      {"QuarlithTrailStrobe", "Trail Strobe", "Quarlith", "{A11EC30C-82DB-4159-83A6-C23F5418B139}", 2, 4, trailCalls,
       {{N, 1, "Interval", 0.5, 0.001, 0.01, 2.0, 0},
        {I, 2, "Trail Count", 4, 1, 0, 10, 0},
        {C, 3, "Trail Shape", 0, 0, 0, 0, 3},
        {B, 4, "Hold", 0, 0, 0, 0, 0}},
       "{B7430E6B-5722-4531-9987-8EB65BAF814E}", true},
      {"QuarlithWarpStrobe", "Time Warp", "Quarlith", "{78A649BC-C5FE-4256-8525-6A351F401B38}", 2, -1, warpCalls,
       {{N, 1, "Interval", 0.5, 0.001, 0.01, 2.0, 0}, {N, 2, "Warp Duration", 90, 0.001, 0, 100, 0}},
       "{B7430E6B-5722-4531-9987-8EB65BAF814E}", true},
      {"QuarlithFlashStrobe", "Strobe Light", "Quarlith", "{AD05C8E5-79E2-43FE-B1C0-9E674DD98EBB}", 2, 4,
       kStrobeCalls,
       {{N, 1, "Interval", 0.5, 0.001, 0.01, 2.0, 0},
        {N, 2, "Flash Duration", 1, 0.001, 0, 100, 0},
        {N, 3, "Flash Brightness", 50, 1, 0, 100, 0},
        {N, 4, "Scene Darkness", 50, 1, 0, 100, 0},
        {B, 5, "Hold Flash", 1, 0, 0, 0, 0},
        {B, 6, "Hold Scene", 1, 0, 0, 0, 0}},
       "{B7430E6B-5722-4531-9987-8EB65BAF814E}", true},
      {"QuarlithStrobe", "Freeze Frame", "Quarlith", "{B507B2D4-915B-44AB-AB7C-A466A14AB69B}", 2, -1, kStrobeCalls,
       {{N, 1, "Interval (in Seconds)", 0.5, 0.001, 0.01, 2.0, 0}},
       "{B7430E6B-5722-4531-9987-8EB65BAF814E}", true},
  };
}

void PrintTo(const FamilyRow& row, std::ostream* os) { *os << row.deliverable; }

class FamilyDeliverable : public ::testing::TestWithParam<FamilyRow> {};

std::string RowName(const ::testing::TestParamInfo<FamilyRow>& info) { return info.param.deliverable; }

TEST_P(FamilyDeliverable, RegistersInTheFamilysOrderWithItsValues) {
  const FamilyRow& row = GetParam();
  const auto registration = videotest::Plugin(row.deliverable).Register();
  ASSERT_EQ(registration.status, video::kOk);
  ASSERT_EQ(registration.effects.size(), 1u);
  const auto& effect = registration.effects[0];
  EXPECT_EQ(effect.name, row.name);
  EXPECT_EQ(effect.category, row.category);
  EXPECT_EQ(video::ToString(effect.classId), row.classId);
  EXPECT_EQ(effect.version, "1.0");
  EXPECT_TRUE(effect.hasKind);
  EXPECT_EQ(effect.kind[0], row.kind0);
  EXPECT_EQ(effect.kind[1], 0);
  EXPECT_EQ(effect.kind[2], 0);
  EXPECT_EQ(effect.pairFirst, 1);
  EXPECT_EQ(effect.pairSecond, row.pairSecond);
  if (row.strobe) {
    EXPECT_EQ(effect.number, 1.0);
    EXPECT_EQ(effect.integer, 0);
  }
  EXPECT_EQ(registration.calls, row.calls);
  EXPECT_EQ(registration.descriptorReferences, 0);
  EXPECT_EQ(registration.registryReferences, 0);
}

TEST_P(FamilyDeliverable, RegistersWithoutTheExtensionWhenTheHostRefusesIt) {
  const FamilyRow& row = GetParam();
  const auto registration = videotest::Plugin(row.deliverable).Register(video::kOk, true);
  ASSERT_EQ(registration.effects.size(), 1u);
  EXPECT_FALSE(registration.effects[0].hasKind);
  std::vector<std::string> expected = row.calls;
  std::erase(expected, "SetKind");
  EXPECT_EQ(registration.calls, expected);
  EXPECT_EQ(registration.descriptorReferences, 0);
}

TEST_P(FamilyDeliverable, DeclaresItsParametersWithKindsRangesDefaultsAndItems) {
  const FamilyRow& row = GetParam();
  auto session = videotest::OpenEffect(row.deliverable);
  const auto& declared = session->Parameters().Declared();
  ASSERT_EQ(declared.size(), row.parameters.size());
  for (size_t i = 0; i < declared.size(); ++i) {
    const ParameterInfo& info = declared[i]->Info();
    const ParameterRow& want = row.parameters[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(info.type, want.type);
    EXPECT_EQ(info.id, want.id);
    EXPECT_EQ(info.name, want.name);
    EXPECT_DOUBLE_EQ(info.defaultValue, want.defaultValue);
    EXPECT_DOUBLE_EQ(info.value, want.defaultValue);
    if (want.type == N || want.type == I) {
      EXPECT_DOUBLE_EQ(info.step, want.step);
      EXPECT_DOUBLE_EQ(info.min, want.min);
      EXPECT_DOUBLE_EQ(info.max, want.max);
      EXPECT_DOUBLE_EQ(info.displayMin, want.min);
      EXPECT_DOUBLE_EQ(info.displayMax, want.max);
    } else {
      EXPECT_FALSE(info.hasRange);
    }
    EXPECT_EQ(info.itemCount, want.items);
  }
  EXPECT_TRUE(session->Unreleased().empty()) << ::testing::PrintToString(session->Unreleased());
}

TEST_P(FamilyDeliverable, AnswersItsInterfacesWithOneCountAndRefusesOthers) {
  const FamilyRow& row = GetParam();
  auto session = videotest::OpenEffect(row.deliverable);
  video::IEffect* effect = session->Effect();
  ASSERT_EQ(effect->GetRefCount(), 1);
  const char* answered[] = {"{D0412A67-8488-491F-8210-D43A96922C64}", "{AC5709C0-2B88-4650-96D6-671629FC5293}",
                            row.sourceInterface, "{295050F4-5A76-460D-BD76-D6BAB46AA444}"};
  // Every interface opens with the same four operations, on the object's one count.
  auto checkInterface = [&]<typename Interface>(const char* id, Interface*) {
    SCOPED_TRACE(id);
    void* out = nullptr;
    ASSERT_EQ(effect->QueryInterface(G(id), &out), video::kOk);
    ASSERT_NE(out, nullptr);
    auto* answered = static_cast<Interface*>(out);
    EXPECT_EQ(answered->GetRefCount(), 2);
    void* again = nullptr;
    EXPECT_EQ(answered->QueryInterface(video::IEffect::kIid, &again), video::kOk);
    EXPECT_EQ(again, static_cast<void*>(effect));
    EXPECT_EQ(effect->GetRefCount(), 3);
    effect->Release();
    EXPECT_EQ(answered->Release(), 1);
  };
  checkInterface(answered[0], static_cast<video::IEffect*>(nullptr));
  checkInterface(answered[1], static_cast<video::IEffect*>(nullptr));
  if (std::string(row.sourceInterface) == "{EA8D4B4D-70B2-4BF0-8583-109B28387652}") {
    checkInterface(row.sourceInterface, static_cast<video::IEffectInputs*>(nullptr));
  } else if (std::string(row.sourceInterface) == "{D769F4DC-7EA5-4051-8B05-F520EC36CDDD}") {
    checkInterface(row.sourceInterface, static_cast<video::INeighbourFrames*>(nullptr));
  } else {
    checkInterface(row.sourceInterface, static_cast<video::ISourceAccess*>(nullptr));
  }
  checkInterface(answered[3], static_cast<video::IEffectCapabilities*>(nullptr));
  // The other family's source interfaces, and anything else, give 16 and null.
  const char* refused[] = {"{EA8D4B4D-70B2-4BF0-8583-109B28387652}", "{D769F4DC-7EA5-4051-8B05-F520EC36CDDD}",
                           "{B7430E6B-5722-4531-9987-8EB65BAF814E}", "{00000000-0000-0000-C000-000000000046}"};
  for (const char* id : refused) {
    if (std::string(id) == row.sourceInterface) continue;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->QueryInterface(G(id), &out), video::kNoInterface) << id;
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(effect->GetRefCount(), 1);
}

TEST_P(FamilyDeliverable, SupportsOnlyDeFlickersNeighbourFeature) {
  const FamilyRow& row = GetParam();
  auto session = videotest::OpenEffect(row.deliverable);
  void* out = nullptr;
  ASSERT_EQ(session->Effect()->QueryInterface(video::IEffectCapabilities::kIid, &out), video::kOk);
  auto* capabilities = static_cast<video::IEffectCapabilities*>(out);
  const bool deflicker = std::string(row.deliverable) == "BrellinDeFlicker";
  EXPECT_EQ(capabilities->SupportsFeature(G("{6148DBDF-B771-42D7-AB0F-8AD102C84AD1}")),
            deflicker ? 1 : 0);
  EXPECT_EQ(capabilities->SupportsFeature(G("{295050F4-5A76-460D-BD76-D6BAB46AA444}")), 0);
  EXPECT_EQ(capabilities->SupportsFeature(video::Guid{}), 0);
  EXPECT_EQ(capabilities->GetOptionCount(0), 0);
  EXPECT_EQ(capabilities->GetOptionValue(0), 0.0);
  EXPECT_EQ(capabilities->GetOptionFlags(0), 0);
  capabilities->Release();
}

TEST_P(FamilyDeliverable, BeginWithoutItsInputOrSourceFailsWithTheFamilysStatus) {
  const FamilyRow& row = GetParam();
  auto session = videotest::OpenEffect(row.deliverable);
  const video::Status status = session->Begin(nullptr, videotest::RequestAt(0));
  session->End();
  EXPECT_EQ(status, row.strobe ? video::kNoSource : video::kNoInputFrame);
  EXPECT_TRUE(session->RenderHost().Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyDeliverable, ::testing::ValuesIn(Rows()), RowName);

}  // namespace
