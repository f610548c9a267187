// Declaring and reading parameters through the test host's factory, list and context.
#include <gtest/gtest.h>

#include "hosts/video/HostParameterSet.h"
#include "hosts/video/HostRenderContext.h"
#include "video/families/common/ParameterHelpers.h"

namespace {

using videohost::HostParameterSet;

TEST(ParameterHelpers, DeclaresEachKindWithItsRangeItemsAndDefaults) {
  HostParameterSet set;
  // After the name come id, default, step, minimum, maximum, display minimum and display maximum.
  // The values differ from one another, so two swapped arguments would show in the checks below.
  EXPECT_EQ(video::AddNumberParameter(&set, &set, u"Level", 3, 0.25, 0.5, -1.0, 2.0, 0.0, 1.0), video::kOk);
  // The display pair is -1 and 0 here, yet 0 and 10 are expected back: once the display minimum is
  // -1, the 0 given as display maximum is not used either.
  EXPECT_EQ(video::AddIntegerParameter(&set, &set, u"Count", 4, 7, 1, 0, 10, -1, 0), video::kOk);
  EXPECT_EQ(video::AddBoolParameter(&set, &set, u"On", 5, true), video::kOk);
  EXPECT_EQ(video::AddChoiceParameter(&set, &set, u"Mode", 6, 2, 4), video::kOk);
  EXPECT_EQ(video::AddChoiceParameter(&set, &set, u"Plain", 7, 0, 0), video::kOk);
  // Fatal on a wrong count, since the code below indexes entries 0 to 4.
  ASSERT_EQ(set.Declared().size(), 5u);

  const auto& number = set.Declared()[0]->Info();
  EXPECT_EQ(number.type, video::kNumberParameter);
  EXPECT_EQ(number.name, "Level");
  EXPECT_EQ(number.id, 3);
  EXPECT_EQ(number.step, 0.5);
  EXPECT_EQ(number.min, -1.0);
  EXPECT_EQ(number.max, 2.0);
  EXPECT_EQ(number.displayMin, 0.0);  // an explicit display range
  EXPECT_EQ(number.displayMax, 1.0);
  EXPECT_EQ(number.value, 0.25);
  EXPECT_EQ(number.defaultValue, 0.25);

  const auto& integer = set.Declared()[1]->Info();
  EXPECT_EQ(integer.type, video::kIntegerParameter);
  EXPECT_EQ(integer.displayMin, 0.0);  // -1: the display range is min..max
  EXPECT_EQ(integer.displayMax, 10.0);
  EXPECT_EQ(integer.defaultValue, 7.0);

  const auto& flag = set.Declared()[2]->Info();
  EXPECT_EQ(flag.type, video::kBoolParameter);
  EXPECT_FALSE(flag.hasRange);
  // A flag is kept as a number, so true reads back as 1.0.
  EXPECT_EQ(flag.value, 1.0);

  const auto& choice = set.Declared()[3]->Info();
  EXPECT_EQ(choice.type, video::kChoiceParameter);
  EXPECT_EQ(choice.itemCount, 4);
  EXPECT_EQ(choice.defaultValue, 2.0);
  EXPECT_EQ(set.Declared()[4]->Info().itemCount, 0);

  // The helpers must have given back each reference they took while declaring; leftovers are
  // printed on failure.
  EXPECT_TRUE(set.Unreleased().empty()) << ::testing::PrintToString(set.Unreleased());
}

TEST(ParameterHelpers, MissingListOrFactoryOrARefusedCreationGives20480) {
  HostParameterSet set;
  EXPECT_EQ(video::AddNumberParameter(nullptr, &set, u"A", 0, 0, 1, 0, 1, -1, -1), video::kParameterNotCreated);
  EXPECT_EQ(video::AddBoolParameter(&set, nullptr, u"A", 0, false), video::kParameterNotCreated);
  // Set once, the refusal holds for both calls that follow. Both pointers are valid there, so the
  // error can come only from the creation itself.
  set.RefuseCreation(3);
  EXPECT_EQ(video::AddIntegerParameter(&set, &set, u"A", 0, 0, 1, 0, 1, -1, -1), video::kParameterNotCreated);
  EXPECT_EQ(video::AddChoiceParameter(&set, &set, u"A", 0, 0, 2), video::kParameterNotCreated);
  // None of the four failed calls may leave a half-made parameter in the list.
  EXPECT_TRUE(set.Declared().empty());
}

TEST(ParameterHelpers, ReadsTheCurrentValueAndLeavesTheFallbackWhenUnreadable) {
  HostParameterSet set;
  video::AddNumberParameter(&set, &set, u"Level", 3, 0.25, 1, 0, 1, -1, -1);
  video::AddBoolParameter(&set, &set, u"On", 4, true);
  // Moves the value away from its default of 0.25, so that reading 0.75 proves the current value
  // is the one returned.
  set.Find(3)->SetCurrentValue(0.75);
  videohost::HostRenderContext context(set);
  double value = 0.0;
  EXPECT_EQ(video::GetNumberParameter(&context, 3, value), video::kOk);
  EXPECT_EQ(value, 0.75);
  // -1.0 lies outside the parameter's range of 0 to 1, so if one of the three failing reads wrote
  // to the variable, the last check would see it.
  value = -1.0;
  EXPECT_NE(video::GetNumberParameter(&context, 9, value), video::kOk);  // not declared
  EXPECT_NE(video::GetNumberParameter(&context, 4, value), video::kOk);  // not a number
  EXPECT_NE(video::GetNumberParameter(nullptr, 3, value), video::kOk);
  EXPECT_EQ(value, -1.0);
  EXPECT_TRUE(set.Unreleased().empty()) << ::testing::PrintToString(set.Unreleased());
}

}  // namespace
