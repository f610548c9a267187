// The policies that set the three interface generations apart, generation by generation:
// each row is what one generation's build of the framework must do, worked out from the
// generation's own rules.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tests/audio/generations/GenerationProbe.h"

namespace {

const GenerationReport& Report(int generation) {
  static const GenerationReport reports[3] = {first::ProbeGeneration(), second::ProbeGeneration(),
                                              third::ProbeGeneration()};
  return reports[generation - 1];
}

// Operation numbers as the tables count them (1 = first), the destructor's place given;
// in the built table the destructor takes two slots, so every later operation moves by one.
struct Table {
  int destructor;
  std::map<std::string, int> operations;
};

const Table kThird{18,
                   {{"QueryInterface", 1},       {"AddRef", 2},            {"Release", 3},
                    {"Clone", 4},                {"CreateInstance", 5},    {"GetClassName", 6},
                    {"ReservedHook", 7},         {"GetName", 8},           {"GetClassId", 9},
                    {"GetParameterCount", 10},   {"GetParameterLabel", 11}, {"GetParameterDisplay", 12},
                    {"GetParameterName", 13},    {"Process", 14},          {"Reset", 15},
                    {"Start", 16},               {"Stop", 17},             {"Update", 19},
                    {"SetParameter", 20},        {"GetParameter", 21},     {"SetSampleRate", 22},
                    {"SetNumChannels", 23},      {"SetBlockSize", 24},     {"Assign", 25},
                    {"CopyFrom", 26}}};
const Table kSecondOrderA{17,
                          {{"QueryInterface", 1},    {"AddRef", 2},          {"Release", 3},
                           {"Clone", 4},             {"GetClassName", 5},    {"GetName", 6},
                           {"GetClassId", 7},        {"GetParameterCount", 8}, {"GetParameterLabel", 9},
                           {"GetParameterDisplay", 10}, {"GetParameterName", 11}, {"Process", 12},
                           {"Reset", 13},            {"Start", 14},          {"Stop", 15},
                           {"CreateInstance", 16},   {"Update", 18},         {"SetParameter", 19},
                           {"GetParameter", 20},     {"SetSampleRate", 21},  {"SetNumChannels", 22},
                           {"SetBlockSize", 23},     {"CopyFrom", 24}}};
// Order B (Fizzwarble's chain): CreateInstance moves up to fifth, straight after Clone, so
// the root has six operations and everything from GetClassName to Stop moves down by one.
const Table kSecondOrderB{17,
                          {{"QueryInterface", 1},    {"AddRef", 2},           {"Release", 3},
                           {"Clone", 4},             {"CreateInstance", 5},   {"GetClassName", 6},
                           {"GetName", 7},           {"GetClassId", 8},       {"GetParameterCount", 9},
                           {"GetParameterLabel", 10}, {"GetParameterDisplay", 11}, {"GetParameterName", 12},
                           {"Process", 13},          {"Reset", 14},           {"Start", 15},
                           {"Stop", 16},             {"Update", 18},          {"SetParameter", 19},
                           {"GetParameter", 20},     {"SetSampleRate", 21},   {"SetNumChannels", 22},
                           {"SetBlockSize", 23},     {"CopyFrom", 24}}};
const Table kFirst{10,
                   {{"GetName", 1},           {"GetClassId", 2},     {"GetParameterCount", 3},
                    {"GetParameterLabel", 4}, {"GetParameterDisplay", 5}, {"GetParameterName", 6},
                    {"Process", 7},           {"Reset", 8},          {"CreateInstance", 9},
                    {"Update", 11},           {"SetParameter", 12},  {"GetParameter", 13},
                    {"SetSampleRate", 14},    {"SetNumChannels", 15}, {"SetBlockSize", 16},
                    {"CopyFrom", 17}}};

void ExpectTableOrder(const GenerationReport& report, const Table& table) {
  const auto& slots = report.slots;
  ASSERT_EQ(slots.size(), table.operations.size());
  for (const auto& [name, slot] : slots) {
    ASSERT_TRUE(table.operations.count(name)) << name;
    const int number = table.operations.at(name);
    // Operation n sits in slot n - 1 before the destructor and in slot n after it.
    EXPECT_EQ(slot, number < table.destructor ? number - 1 : number) << name;
  }
}

TEST(GenerationPolicies, EachTableHasItsOperationsInItsOrder) {
  const Table* tables[3] = {&kFirst, &kSecondOrderA, &kThird};
  for (int generation = 1; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    ExpectTableOrder(Report(generation), *tables[generation - 1]);
  }
  // The second generation's root: its class name, then its reference count, ahead of the
  // filter's fields.
  EXPECT_EQ(Report(2).classNameOffset, static_cast<int>(sizeof(void*)));
  EXPECT_EQ(Report(2).refCountOffset, static_cast<int>(sizeof(void*)) + 32);
}

TEST(GenerationPolicies, OrderBPutsCreateInstanceStraightAfterClone) {
  const GenerationReport orderB = second_b::ProbeGeneration();
  ExpectTableOrder(orderB, kSecondOrderB);
  // The root's fields stay where order A has them.
  EXPECT_EQ(orderB.classNameOffset, Report(2).classNameOffset);
  EXPECT_EQ(orderB.refCountOffset, Report(2).refCountOffset);
}

TEST(GenerationPolicies, IdentifierQueryAndCopies) {
  // The second generation answers only its root's identifier; the third answers both.
  for (int generation : {2, 3}) {
    SCOPED_TRACE(generation);
    const GenerationReport& g = Report(generation);
    EXPECT_TRUE(g.answersRootId);
    EXPECT_TRUE(g.rootIdCounts);
    EXPECT_EQ(g.answersFilterId, generation == 3);
    EXPECT_TRUE(g.filterIdCountKept);
    // Clone answers null in the second generation, yet a chain copies every block.
    EXPECT_EQ(g.cloneAnswersNull, generation == 2);
  }
  for (int generation = 1; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    EXPECT_EQ(Report(generation).copiedBlocks, 2);
    EXPECT_TRUE(Report(generation).copiedValuesMatch);
  }
}

TEST(GenerationPolicies, BiquadDrivenTo150) {
  // Second: 150 passes and the section keeps it; third and first: 0, the newest output cleared.
  const float expectedOut[3] = {0.0f, 150.0f, 0.0f};
  for (int generation = 1; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    const GenerationReport& g = Report(generation);
    EXPECT_EQ(g.biquadAt150, expectedOut[generation - 1]);
    EXPECT_EQ(g.biquadX1, 150.0f);
    EXPECT_EQ(g.biquadY1, expectedOut[generation - 1]);
  }
}

struct StepRow {
  const char* name;
  float outputs[6];
  float keptX1[5], keptY1[5];  // the NaN case's history is not compared
};

const float kNan = __builtin_nanf("");
// History before each step: x1 = 3, y1 = 5.
const StepRow kGuarded{"guarded", {50, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 3}, {5, 0, 0, 0, 5}};
const StepRow kWindow{"window", {50, 1000, 150, 0, 1e-40f, kNan}, {3, 3, 3, 3, 3}, {5, 5, 5, 0, 5}};
const StepRow kHistoryKept{"history kept", {50, 0, 0, 0, 0, 0}, {3, 3, 3, 3, 3}, {5, 5, 5, 5, 5}};

void ExpectStep(const StepReport& got, const StepRow& row) {
  SCOPED_TRACE(row.name);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kStepInputs[i]);
    if (std::isnan(row.outputs[i]))
      EXPECT_TRUE(std::isnan(got.outputs[i]));
    else
      EXPECT_EQ(got.outputs[i], row.outputs[i]);
    if (i < 5) {
      EXPECT_EQ(got.keptX1[i], row.keptX1[i]);
      EXPECT_EQ(got.keptY1[i], row.keptY1[i]);
    }
  }
}

TEST(GenerationPolicies, ToneRemoverSteps) {
  // The first generation's tone remover keeps -1000 .. 1000 (1000 itself included), clears
  // only y1 beyond it and lets denormals and NaN through; the others guard at +-100.
  ExpectStep(Report(1).toneRemoverStep, kWindow);
  ExpectStep(Report(2).toneRemoverStep, kGuarded);
  ExpectStep(Report(3).toneRemoverStep, kGuarded);
  // The steps an effect can pick, the same in every generation.
  for (int generation = 1; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    ExpectStep(Report(generation).windowStep, kWindow);
    ExpectStep(Report(generation).historyKeptStep, kHistoryKept);
  }
}

TEST(GenerationPolicies, DelayLinesChangeLength) {
  // Second (echo) and first (chorus): cut from 1000 to 500 keeps the first 500, grown back
  // appends zeros, the write position kept; the third resamples instead.
  for (int generation = 1; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    const GenerationReport& g = Report(generation);
    EXPECT_EQ(g.cutKeepsFront, generation != 3);
    EXPECT_EQ(g.growAppendsZeros, generation != 3);
    if (generation != 3) {
      EXPECT_TRUE(g.positionKept);
    }
    EXPECT_EQ(g.shortLineLength, 1);  // a length below 1 is taken as 1
  }
}

TEST(GenerationPolicies, ChainsAndBlocks) {
  // first, second, third
  const int voicesWithMemory[3] = {4, 0, 0};  // the first generation's chorus needs no Start
  const float emptyChain[3] = {0.0f, 0.5f, 0.5f};
  const char* decibels[3] = {"-12.0", "-12.0", "-12.04"};
  const int copyBlockSize[3] = {512, 256, 256};
  for (int generation = 1; generation <= 3; ++generation) {
    SCOPED_TRACE(generation);
    const GenerationReport& g = Report(generation);
    EXPECT_EQ(g.generation, generation);
    EXPECT_EQ(g.voicesWithMemory, voicesWithMemory[generation - 1]);
    EXPECT_EQ(g.emptyChainOutput, emptyChain[generation - 1]);
    EXPECT_EQ(g.decibelDisplay, decibels[generation - 1]);
    EXPECT_EQ(g.copyBlockSize, copyBlockSize[generation - 1]);
    // A compander fed silence from a reset outputs zeros, never NaN.
    EXPECT_TRUE(g.companderSilenceFinite);
    EXPECT_EQ(g.companderSilencePeak, 0.0f);
    EXPECT_EQ(g.noiseReductionId, 'Q' << 24 | 'L' << 16 | 'f' << 8 | 'f');
    // The plug-in reports the noise-reduced stage's one frame of delay.
    EXPECT_EQ(g.bandSplitDelay, 1024);
    // Every chain refuses past its capacities.
    EXPECT_TRUE(g.compactRefusesNinthBlock);
    EXPECT_TRUE(g.compactRefusesControls);
    EXPECT_TRUE(g.compactRefuses33rdParameter);
    EXPECT_TRUE(g.fullRefusesThirteenthBlock);
    EXPECT_TRUE(g.fullRefuses41stParameter);
  }
}

}  // namespace
