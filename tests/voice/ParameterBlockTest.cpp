/*
 * Drives ParameterBlock through its public calls and checks what a caller reads back: clamping on
 * Set, defaults after construction, the meaning of positions, and the result codes for bad input.
 * Ids are raw numbers here: 63 is still an envelope, read at a position, while GetEnvelope refuses
 * 64. Each test builds its own blocks, so the tests share no state and may run in any order.
 */
#include "voice/base/ParameterBlock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParameterBlock, ScalarSettingsAreClampedThenStored) {
  struct Case {
    uint32_t id;
    float given;
    double stored;
  };
  // The rate at id 64 is kept as 44100 over a whole number, rounded to nearest: 12000 gives 3.675,
  // adding 0.5 makes 4.175, which is cut to 4, and 44100 / 4 is 11025.
  const Case cases[] = {
      {64, 100, 100},        // 44100 / 441
      {64, 0.05f, 0.1},      // clamped to 0.1: 44100 / 441000
      {64, 20000, 11025},    // clamped to 12000: 44100 / trunc(4.175)
      {64, 44100.0f / 512, 86.1328125},
      {89, 12.7f, 12}, {89, 13, 12}, {93, 5, 2}, {83, 0, 2}, {88, 3, 3}, {89, 3, 3},
      {71, 7.9f, 7}, {85, 0, 1}, {101, 300, 400}, {100, 1000, 512}, {75, 0.5f, 0},
  };
  for (const Case& c : cases) {
    ParameterBlock block;
    EXPECT_EQ(block.Set(c.id, c.given, 0.0f), ParameterResult::kOk) << c.id;
    EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(c.id, 0.0f)), static_cast<float>(c.stored)) << c.id;
  }
}

TEST(ParameterBlock, DefaultsOfScalarsAndEnvelopes) {
  ParameterBlock block;
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(64, 0)), 86.1328125f);
  EXPECT_EQ(block.GetValue(75, 0), 2600.0);
  EXPECT_EQ(block.GetValue(76, 0), 3400.0);
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(102, 0)), 4.0f / 3.0f);
  EXPECT_EQ(block.GetValue(67, 0), 1.0);
  EXPECT_EQ(block.GetValue(114, 0), 1.0);
  EXPECT_EQ(block.GetValue(2, 0.5f), 22050.0);
  EXPECT_EQ(block.GetValue(48, 0.5f), 0.0);  // not configured
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(11, 0.15f)), 3.3f);
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(11, 0.75f)), 7.0f);
  EXPECT_EQ(block.GetValue(29, 0.55f), 5.0);
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(30, 4.0f)), 1.4f);
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(58, 7.0f / 12)), 24.7133f);
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(63, 2500.0f / 22050)), -40.0f);
  Envelope* e;
  block.GetEnvelope(47, &e);
  EXPECT_EQ(e->GetCount(), 30);
  block.GetEnvelope(58, &e);
  EXPECT_EQ(e->GetCount(), 13);
}

// Id 11 counts as untouched although its default already varies with position, 3.3 at 0.15 and 7
// at 0.75.
TEST(ParameterBlock, UntouchedAfterConstructionExceptTheFilledCurves) {
  ParameterBlock block;
  for (uint32_t id : {11u, 29u, 30u, 31u, 32u, 0u, 64u}) EXPECT_TRUE(block.IsUntouched(id)) << id;
  for (uint32_t id : {58u, 59u, 63u}) EXPECT_FALSE(block.IsUntouched(id)) << id;
}

TEST(ParameterBlock, PositionsFollowTheTimeMode) {
  ParameterBlock block;
  block.Set(11, 10.0f, 0.5f);  // time as is whatever the mode
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(11, 0.5f)), 10.0f);
  block.Set(30, 9.0f, 3.0f);  // a sample position
  EXPECT_FLOAT_EQ(static_cast<float>(block.GetValue(30, 3.0f)), 9.0f);

  block.timeMode = 1;
  // In this mode 123456 is not used as a time: the value at 1.0 stays 200, while the block reads
  // 250 at 0.9.
  block.Set(4, 250, 123456.0f);
  Envelope* e;
  block.GetEnvelope(4, &e);
  EXPECT_EQ(e->GetValue(1.0), 200.0);  // only the first point changed
  EXPECT_EQ(block.GetValue(4, 0.9f), 250.0);

  ParameterBlock timed;
  timed.timeMode = 2;
  timed.duration = 10.0;
  timed.Set(12, 100, 5.0f);
  timed.GetEnvelope(12, &e);
  // The time 5 in a duration of 10 becomes 0.5, a new point between the two that were there, hence
  // index 1. The count must hold before that index is read.
  ASSERT_EQ(e->GetCount(), 3);
  EXPECT_DOUBLE_EQ(e->GetPoint(1).x, 0.5);
}

TEST(ParameterBlock, StringsAndEnvelopeLookups) {
  ParameterBlock block;
  EXPECT_EQ(block.SetString(70, ""), ParameterResult::kBadText);
  EXPECT_EQ(block.SetString(70, nullptr), ParameterResult::kBadText);
  EXPECT_EQ(block.SetString(70, std::string(250, 'a').c_str()), ParameterResult::kBadText);
  EXPECT_EQ(block.SetString(70, std::string(249, 'a').c_str()), ParameterResult::kOk);
  EXPECT_EQ(std::string(block.GetString(70)).size(), 249u);
  EXPECT_EQ(block.SetString(71, "x"), ParameterResult::kBadId);
  EXPECT_EQ(block.Set(67, 1, 0), ParameterResult::kBadId);
  EXPECT_EQ(block.Set(114, 1, 0), ParameterResult::kBadId);
  // Starts as a non-null dummy, so the null found afterwards proves that the failed lookup wrote
  // to it.
  Envelope* e = reinterpret_cast<Envelope*>(1);
  EXPECT_EQ(block.GetEnvelope(64, &e), ParameterResult::kBadId);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(block.GetEnvelope(3, nullptr), ParameterResult::kNoDestination);
}

}  // namespace
