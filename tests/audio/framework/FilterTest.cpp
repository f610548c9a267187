/*
 * Pins down what the filter base class promises to the blocks built on it: defaults, reference
 * counting, parameters, sample rate, stored programs and cloning. A plain CFilter shows the
 * defaults, and CScaleTestBlock shows through its counters and its derived scale when Update has
 * run. Live values and stored programs are separate: selecting a program copies it over the live
 * values and runs Update, while later changes to the live values leave the program as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "audio/framework/Filter.h"
#include "tests/audio/framework/TestBlocks.h"

namespace {

TEST(CFilter, NewFilterHasTheBaseDefaults) {
  CFilter f;
  EXPECT_EQ(f.GetSampleRate(), 48000);
  EXPECT_EQ(f.GetSampleRateF(), 48000.0f);
  EXPECT_EQ(f.GetBlockSize(), 512);
  EXPECT_EQ(f.GetNumChannels(), 2);
  EXPECT_EQ(f.GetCurrentProgram(), 0);
  EXPECT_EQ(f.GetProgramCount(), 0);
  EXPECT_EQ(f.GetParameterCount(), 0);
  char name[kFilterTextSize];
  f.GetCurrentProgramName(name);
  EXPECT_STREQ(name, "Init");
  f.GetName(name);
  EXPECT_STREQ(name, "Stinkin' no name filter");
  EXPECT_STREQ(f.GetClassName(), "CFilter");
  // The base class has no block to copy and nothing to compute, so Clone gives null and Process
  // returns false; a derived block must override both to be usable in a chain.
  EXPECT_EQ(f.Clone(), nullptr);
  float* io[2] = {nullptr, nullptr};
  EXPECT_FALSE(f.Process(io, io, 0, false));
}

TEST(CFilter, AnswersBothInterfaceIdentifiersAndNothingElse) {
  // Made with new because the last Release deletes the object; a block on the stack must not be
  // released down to 0.
  CScaleTestBlock* b = new CScaleTestBlock();
  EXPECT_STREQ(b->GetClassName(), "CFilter");
  EXPECT_EQ(b->QueryInterface(&IID_CSharedObject), b);
  EXPECT_EQ(b->QueryInterface(&IID_CFilterInterface), b);
  // An identifier that is neither of the two gets null and must not add a reference, which the
  // counts below would reveal.
  const GUID unknown = platform::MakeGuid("{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(b->QueryInterface(&unknown), nullptr);
  // Two queries answered: three references in all.
  EXPECT_EQ(b->Release(), 2);
  EXPECT_EQ(b->Release(), 1);
  EXPECT_EQ(b->AddRef(), 2);
  EXPECT_EQ(b->Release(), 1);
  EXPECT_EQ(b->Release(), 0);  // deleted; ASan would catch a later use
}

TEST(CFilter, SetParameterBeyondTheCountChangesNothingButStillUpdates) {
  CScaleTestBlock b;
  // The constructor has already run Update, so the count is compared with a saved value and not
  // with 0.
  const int before = b.updates;
  b.SetParameter(2, 0.9f);
  EXPECT_EQ(b.updates, before + 1);
  EXPECT_EQ(b.GetParameter(2), 0.0f);
  EXPECT_EQ(b.GetParameter(0), 0.25f);
  b.SetParameter(1, 0.5f);
  EXPECT_EQ(b.GetParameter(1), 0.5f);
  EXPECT_EQ(b.offset, 0.5f);
}

TEST(CFilter, SetSampleRateOnlyStoresTheRate) {
  CScaleTestBlock b;
  const int before = b.updates;
  b.SetSampleRate(22050);
  EXPECT_EQ(b.updates, before);
  EXPECT_EQ(b.GetSampleRateF(), 22050.0f);
}

TEST(CFilter, ARateBelowOneHertzKeepsThePreviousRate) {
  CScaleTestBlock b;
  b.SetSampleRate(44100);
  // Refused rates must leave both the integer and the float form at 44100; 1 is the lowest rate
  // accepted.
  for (int rate : {0, -1, -48000, std::numeric_limits<int>::min()}) {
    b.SetSampleRate(rate);
    EXPECT_EQ(b.GetSampleRate(), 44100) << rate;
    EXPECT_EQ(b.GetSampleRateF(), 44100.0f) << rate;
  }
  b.SetSampleRate(1);
  EXPECT_EQ(b.GetSampleRate(), 1);
}

TEST(CFilter, ProgramsCarryTheirNamesAndValues) {
  CScaleTestBlock b;
  EXPECT_EQ(b.AddProgram("Zero"), 0);
  EXPECT_EQ(b.AddProgram("Half"), 1);
  EXPECT_EQ(b.AddProgram("A name longer than twenty-three chars"), 2);
  EXPECT_EQ(b.GetProgramCount(), 3);
  EXPECT_TRUE(b.SetProgramParameter(1, 0, 0.5f));
  EXPECT_TRUE(b.SetProgramParameter(1, 7, 0.5f));  // beyond the count: ignored, still true
  EXPECT_FALSE(b.SetProgramParameter(3, 0, 0.5f));

  char name[kFilterTextSize];
  ASSERT_TRUE(b.GetProgramName(2, name));
  // The name is cut to 23 characters, which with the terminator takes 24 bytes.
  EXPECT_EQ(std::strlen(name), 23u);
  EXPECT_FALSE(b.GetProgramName(3, name));

  b.SelectProgram(1);
  EXPECT_EQ(b.GetCurrentProgram(), 1);
  EXPECT_EQ(b.GetParameter(0), 0.5f);
  // The program's 0.5 becomes a scale of 0.5 * 4 = 2 only through Update, so this shows that
  // selecting recomputes the block as well as copying values.
  EXPECT_EQ(b.scale, 2.0f);  // Update ran
  b.GetCurrentProgramName(name);
  EXPECT_STREQ(name, "Half");

  // Renaming the live values leaves the stored program alone; selecting restores it.
  b.SetCurrentProgramName("Mine");
  b.GetCurrentProgramName(name);
  EXPECT_STREQ(name, "Mine");
  b.GetProgramName(1, name);
  EXPECT_STREQ(name, "Half");
  b.SelectProgram(1);
  b.GetCurrentProgramName(name);
  EXPECT_STREQ(name, "Half");

  b.SelectProgram(3);  // out of range: nothing
  EXPECT_EQ(b.GetCurrentProgram(), 1);
}

TEST(CFilter, AddedProgramHoldsOneZeroPerParameter) {
  CScaleTestBlock b;
  b.SetParameter(0, 0.7f);
  b.AddProgram("P");
  b.SelectProgram(0);
  EXPECT_EQ(b.GetParameter(0), 0.0f);
  EXPECT_EQ(b.GetParameter(1), 0.0f);
  EXPECT_EQ(b.GetParameterCount(), 2);
}

TEST(CFilter, CloneCopiesStateButNotPrograms) {
  CScaleTestBlock b;
  b.SetSampleRate(96000);
  b.SetBlockSize(64);
  b.SetNumChannels(1);
  b.SetParameter(0, 0.125f);
  b.SetCurrentProgramName("Live");
  b.AddProgram("Stored");
  CFilterInterface* copy = b.Clone();
  ASSERT_NE(copy, nullptr);
  auto* c = static_cast<CScaleTestBlock*>(copy);
  EXPECT_EQ(c->GetSampleRate(), 96000);
  EXPECT_EQ(c->GetBlockSize(), 64);
  EXPECT_EQ(c->GetNumChannels(), 1);
  EXPECT_EQ(c->GetParameter(0), 0.125f);
  // The derived scale must match the copied parameter, 0.125 * 4 = 0.5, so the clone is ready to
  // process without another SetParameter.
  EXPECT_EQ(c->scale, 0.5f);
  EXPECT_EQ(c->GetProgramCount(), 0);
  char name[kFilterTextSize];
  c->GetCurrentProgramName(name);
  EXPECT_STREQ(name, "Live");
  copy->Release();
}

// Two values plus one appended make three, with indexes 0 to 2. Reads on either side of that range
// give 0, a write at index 5 leaves the record alone, and resizing to 0 also sets the array
// pointer to null.
TEST(ProgramRecord, ValuesGrowAndReadZeroBeyondTheCount) {
  ProgramRecord r;
  EXPECT_STREQ(r.name, "Init");
  r.ResizeValues(2);
  r.SetValue(1, 0.5f);
  r.AppendValue();
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.GetValue(1), 0.5f);
  EXPECT_EQ(r.GetValue(2), 0.0f);
  EXPECT_EQ(r.GetValue(3), 0.0f);
  EXPECT_EQ(r.GetValue(-1), 0.0f);
  r.SetValue(5, 1.0f);
  r.ResizeValues(0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.values, nullptr);
}

}  // namespace
