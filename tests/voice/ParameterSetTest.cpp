/*
 * Checks the bounded settings, strings and envelopes that a ParameterSet keeps under one range of
 * numeric ids. Each test builds its own set, so no state passes between tests and a default read
 * is that of a new set. Values go in and out through the set's calls; where the set would change
 * the position on the way, a test takes the Envelope pointer and works on the points directly. The
 * time mode tests first set the public timeMode and duration fields, which decide how a position
 * is turned into a place on an envelope.
 */
#include "voice/base/ParameterSet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ParameterSet, ScalarSettingsStoreTheirBoundedValues) {
  struct Case {
    uint32_t id;
    float given;
    double stored;
  };
  // Bounding happens on the write and still counts as success. Id 251 drops the fraction (1234.7
  // gives 1234) while 261 keeps it (2.5), and 247 ends on a power of two from 4 to 65536, so 300
  // becomes 256.
  const Case cases[] = {
      {247, 300, 256},  {247, 2, 4},      {247, 70000, 65536}, {247, 4096, 4096}, {245, 12.5f, 12},
      {245, 13, 12},    {245, -1, 0},     {234, 0.5f, 1.0},    {234, 96000, 44100}, {240, 0.9f, 0},
      {264, 5, 1},      {264, 0.5f, 0},   {246, 0.2f, 1},      {246, 100, 64},     {248, 51, 50},
      {250, 7.9f, 7},   {250, -3, 0},     {251, 1234.7f, 1234}, {260, -2, 0},      {261, 2.5f, 2.5},
      {237, 20000, 10000}, {235, -5, 0},
  };
  for (const Case& c : cases) {
    ParameterSet set;
    EXPECT_EQ(set.SetValue(c.id, c.given, 0.0), ParameterResult::kOk) << c.id;
    EXPECT_EQ(set.GetValue(c.id, 0.0), c.stored) << c.id << " given " << c.given;
  }
}

TEST(ParameterSet, StringAndUnknownIdsReadOneAndRefuseWrites) {
  ParameterSet set;
  // A read has no error result: a string id and an unknown id both give 1.0, so only the write
  // shows that the id was refused.
  EXPECT_EQ(set.GetValue(241, 0.3), 1.0);
  EXPECT_EQ(set.GetValue(300, 0.3), 1.0);
  EXPECT_EQ(set.SetValue(241, 5, 0.0), ParameterResult::kBadId);
  EXPECT_EQ(set.SetValue(268, 5, 0.0), ParameterResult::kBadId);
  std::unique_ptr<char[]> text;
  EXPECT_EQ(set.GetString(233, text), ParameterResult::kNoText);
  EXPECT_EQ(set.GetString(234, text), ParameterResult::kBadId);
  EXPECT_EQ(set.SetString(255, "window.tbl"), ParameterResult::kOk);
  EXPECT_EQ(set.GetString(255, text), ParameterResult::kOk);
  EXPECT_STREQ(text.get(), "window.tbl");
  // The limit is 249 characters: 250 are refused here, and 249 are accepted below.
  EXPECT_EQ(set.SetString(255, std::string(250, 'a').c_str()), ParameterResult::kBadText);
  EXPECT_EQ(set.SetString(255, nullptr), ParameterResult::kBadText);
  EXPECT_EQ(set.SetString(234, "x"), ParameterResult::kBadId);
  EXPECT_EQ(set.SetString(255, std::string(249, 'a').c_str()), ParameterResult::kOk);
  // A non-null start value, never dereferenced, proves that a refused id clears the caller's
  // pointer.
  Envelope* envelope = reinterpret_cast<Envelope*>(1);
  EXPECT_EQ(set.GetEnvelope(233, &envelope), ParameterResult::kBadId);
  EXPECT_EQ(envelope, nullptr);
  EXPECT_EQ(set.GetEnvelope(5, nullptr), ParameterResult::kNoDestination);
}

TEST(ParameterSet, DefaultsMatchTheirTables) {
  ParameterSet set;
  struct Case {
    uint32_t id;
    double at0, at1;
  };
  // Two positions tell a flat envelope from a sloping one. Values such as 0.04f carry the suffix
  // because the set holds floats: 0.04 as a double would fail the comparison.
  const Case cases[] = {
      {186, 0.5, 0.5},          // LeadVoice_Delay: default 1 held at its maximum
      {187, 0.0, 1.0},          // TimbreMapping: the rising line
      {103, 0.0, 0.0},          // DbSineShapeFilter
      {0, 7, 7},                {148, 0.04f, 0.04f},      {184, 1, 1},     {185, 1, 1},  {50, -30, -30},
      {77, 0.7853982f, 0.7853982f}, {121, 2500, 2500},     {201, 0, 0},     {110, -100, -100},
      {160, 0, 0},              // left unconfigured
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(set.GetValue(c.id, 0.0), c.at0) << c.id;
    EXPECT_DOUBLE_EQ(set.GetValue(c.id, 1.0), c.at1) << c.id;
  }
  EXPECT_EQ(set.GetValue(132, 2.0), 1500.0);
  EXPECT_EQ(set.GetValue(14, 399.0), 1.0);
  EXPECT_EQ(set.GetValue(245, 0), 11.0);
  EXPECT_EQ(set.GetValue(251, 0), 193.0);
  EXPECT_EQ(set.GetValue(237, 0), 1000.0);
}

TEST(ParameterSet, EveryEnvelopeIdIsConfiguredExceptTheFiveLeftOpen) {
  ParameterSet set;
  for (uint32_t id = 0; id < ParameterSet::kEnvelopeCount; ++id) {
    Envelope* e = nullptr;
    ASSERT_EQ(set.GetEnvelope(id, &e), ParameterResult::kOk);
    // Ids 158 to 162. Comparing both sides as booleans also fails when one of these five becomes
    // configured.
    const bool open = id >= 158 && id <= 162;
    EXPECT_EQ(e->GetMode() == EnvelopeMode::Unconfigured, open) << id;
  }
}

TEST(ParameterSet, UntouchedFlagsFollowInitialisation) {
  ParameterSet set;
  // Nothing is written in this test, so construction alone must already have cleared the flag on
  // these envelopes.
  for (uint32_t id : {132u, 133u, 134u, 187u, 197u, 207u, 217u, 227u}) {
    Envelope* e;
    set.GetEnvelope(id, &e);
    EXPECT_FALSE(e->IsUntouched()) << id;
  }
  for (uint32_t id : {30u, 62u, 103u, 104u, 143u, 148u, 0u}) {
    Envelope* e;
    set.GetEnvelope(id, &e);
    EXPECT_TRUE(e->IsUntouched()) << id;
  }
}

TEST(ParameterSet, TimeModeOneReadsAndWritesAtPositionZero) {
  ParameterSet set;
  set.timeMode = 1;
  set.SetValue(148, 0.3f, 123456.0);
  EXPECT_FLOAT_EQ(set.GetValue(148, 5.0), 0.3f);
  Envelope* five;
  set.GetEnvelope(5, &five);
  five->SetValue(1.0, 4.0f);  // id 5 keeps its own position axis
  // A line from 1 at position 0 to 4 at position 1 gives 3.25 at 0.75; a read moved to position 0
  // would give 1.
  EXPECT_DOUBLE_EQ(set.GetValue(5, 0.75), 1.0 + 0.75 * 3.0);
  // 187 is written at its own positions whatever the mode.
  set.SetValue(187, 0.25f, 0.5);
  EXPECT_FLOAT_EQ(set.GetValue(187, 0.0), 0.0f);
  Envelope* timbre;
  set.GetEnvelope(187, &timbre);
  // Two initial points plus the one added at 0.5.
  EXPECT_EQ(timbre->GetCount(), 3);
}

TEST(ParameterSet, TimeModeTwoDividesByThePositiveDuration) {
  ParameterSet set;
  Envelope* e;
  set.GetEnvelope(100, &e);
  e->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0, 10, 0, 1, false,
               false);
  // Makes a line from 0 to 10 over positions 0 to 1, so a result shows directly which position was
  // read.
  e->SetValue(1.0, 10.0f);
  set.timeMode = 2;
  set.duration = 2.0;
  // 1.0 / 2.0 reads the line at 0.5, which is 5. A duration of zero leaves the position undivided,
  // hence 10 below.
  EXPECT_DOUBLE_EQ(set.GetValue(100, 1.0), 5.0);
  set.duration = 0.0;
  EXPECT_DOUBLE_EQ(set.GetValue(100, 1.0), 10.0);
  set.duration = 4.0;
  set.SetValue(100, 3.0f, 123456.0);  // the whole envelope, not 123456/4
  EXPECT_EQ(e->GetCount(), 2);
  EXPECT_DOUBLE_EQ(set.GetValue(100, 3.0), 3.0);
}

TEST(ParameterSet, CopyCarriesEverySettingAndEnvelope) {
  ParameterSet source;
  source.timeMode = 1;
  source.SetValue(247, 1024, 0);
  source.SetValue(187, 0.3f, 0.5);
  source.SetString(262, "name");
  ParameterSet copy;
  EXPECT_EQ(source.CopyTo(&copy), ParameterResult::kOk);
  // A null destination is accepted and reported as success.
  EXPECT_EQ(source.CopyTo(nullptr), ParameterResult::kOk);
  EXPECT_EQ(copy.timeMode, 1);
  EXPECT_EQ(copy.GetValue(247, 0), 1024.0);
  Envelope* timbre;
  copy.GetEnvelope(187, &timbre);  // read through the set, 187 would be read at 0 in time mode 1
  EXPECT_FLOAT_EQ(static_cast<float>(timbre->GetValue(0.5)), 0.3f);
  std::unique_ptr<char[]> text;
  EXPECT_EQ(copy.GetString(262, text), ParameterResult::kOk);
  EXPECT_STREQ(text.get(), "name");
}

}  // namespace
