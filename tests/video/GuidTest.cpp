/*
 * Reads GUID text into its fields and prints it back, at compile time and at run time, with lower
 * case and absent braces accepted and malformed text refused.
 */
#include <gtest/gtest.h>

#include "video/host/Guid.h"

namespace {

TEST(Guid, TextFormRoundTripsInUpperCaseWithBraces) {
  constexpr video::Guid g = video::MakeGuid("{5aa3741c-aff5-4b5c-8b9f-3141690d18e5}");
  EXPECT_EQ(g.data1, 0x5AA3741Cu);
  EXPECT_EQ(g.data2, 0xAFF5u);
  EXPECT_EQ(g.data3, 0x4B5Cu);
  EXPECT_EQ(g.data4[0], 0x8B);
  EXPECT_EQ(g.data4[7], 0xE5);
  EXPECT_EQ(video::ToString(g), "{5AA3741C-AFF5-4B5C-8B9F-3141690D18E5}");
  video::Guid parsed;
  ASSERT_TRUE(video::ParseGuid("5AA3741C-AFF5-4B5C-8B9F-3141690D18E5", parsed));
  EXPECT_EQ(parsed, g);
}

TEST(Guid, MalformedTextsAreRefused) {
  const char* bad[] = {"", "{5AA3741C-AFF5-4B5C-8B9F-3141690D18E}", "{5AA3741C-AFF5-4B5C-8B9F-3141690D18E5",
                       "{5AA3741CXAFF5-4B5C-8B9F-3141690D18E5}", "{5AA3741C-AFF5-4B5C-8B9F-3141690D18G5}",
                       "(5AA3741C-AFF5-4B5C-8B9F-3141690D18E5)"};
  for (const char* text : bad) {
    video::Guid g;
    // A mark that must survive: a refused text leaves the caller's Guid untouched, even when its
    // first fields were readable.
    g.data1 = 7;
    EXPECT_FALSE(video::ParseGuid(text, g)) << text;
    EXPECT_EQ(g.data1, 7u);
  }
}

}  // namespace
