// Each named parameter id must land on the row its name stands for: the tables' row at the
// enumerator's value carries the range and default that row has in the parameter lists of the
// voice engine. A misnumbered enumerator reads another row, whose configuration differs.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>

#include "voice/base/BlockParam.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/ParameterBlockTables.h"
#include "voice/base/ParameterSet.h"
#include "voice/base/ParameterSetTables.h"
#include "voice/base/SetParam.h"

namespace {

using K = ParameterBlock::SettingKind;
using S = ParameterSet::SettingKind;

// One row shape for both parameter families. The id keeps its enum type, so a SetParam cannot slip
// into the block list. Rows are filled by position, and since the three numbers are all doubles,
// swapping two of them still compiles and shows up only as a failing comparison.
template <typename Id>
struct EnvelopeExpectationOf {
  Id id;
  double min;
  double max;
  // Written as a double for readable literals such as 0.3 or 5e-06; the tests narrow it to float
  // before comparing, as they do with the two limits.
  double defaultValue;
};
using EnvelopeExpectation = EnvelopeExpectationOf<BlockParam>;
using SetEnvelopeExpectation = EnvelopeExpectationOf<SetParam>;

// Expected row of a setting, which is a single value and not a curve. It lists no limits, so the
// names test does not cover clamping; ParameterBlockTest exercises that for a number of ids
// through Set.
struct BlockSettingExpectation {
  BlockParam id;
  // Separates rows that the default alone would not: SelectionStart and CompactPeaks both default
  // to 0, but one is F32 and the other I32.
  K kind;
  double defaultValue;
};

// Counterpart for ParameterSet. It is a type of its own because the two classes each declare their
// own SettingKind, and only the kinds of one class can be compared with its table.
struct SetSettingExpectation {
  SetParam id;
  S kind;
  double defaultValue;
};

// Block envelopes: {id, min, max, default}.
const EnvelopeExpectation kBlockEnvelopes[] = {
    {BlockParam::TrackingMode, 0, 2, 1},
    {BlockParam::WindowType, 0, 12, 10},
    {BlockParam::UpperLimit, 0, 48000, 22050},
    {BlockParam::ActivityThreshold, -300, 0, -300},
    {BlockParam::PeakLimit, 0, 800, 200},
    {BlockParam::KeepPhases, 0, 1, 1},
    {BlockParam::ShortestTrack, 0, 10, 0},
    {BlockParam::LongestGap, 0, 10, 0},
    {BlockParam::Scoring, 0, 2, 1},
    {BlockParam::FollowGain, 0, 1, 0.3},
    {BlockParam::NextCandidate, 0, 1, 1},
    {BlockParam::WindowPeriods, 0.5, 20, 2.5},
    {BlockParam::MinPitch, 0, 22050, 40},
    {BlockParam::DefaultPitch, 0, 22050, 75},
    {BlockParam::MaxPitch, 0, 22050, 1000},
    {BlockParam::MaxScore, 0, 1000, 20},
    {BlockParam::HarmonicPull, 0, 1, 0.7},
    {BlockParam::DeviationGain, 0, 1, 0},
    {BlockParam::DeviationGuides, 1, 20, 1},
    {BlockParam::EstimationOn, 0, 1, 1},
    {BlockParam::MaxLoudestFrequency, 0, 22050, 3000},
    {BlockParam::ZeroCrossingLimit, 0, 1, 0.25},
    {BlockParam::QuietCrossingLimit, 0, 1, 0.15},
    {BlockParam::LevelLimit, 0, 1, 5e-06},
    {BlockParam::EvenPattern, 0, 100, 25},
    {BlockParam::IsolatedHarmonic, 0, 100, 40},
    {BlockParam::HighBandTest, 0, 1, 1},
    {BlockParam::WindowTypeByPitch, 0, 12, 4},
    {BlockParam::HarmonicWindow, 0, 1000, 0.5},
    {BlockParam::HarmonicWindowSlope, -1, 1, 0.01},
    {BlockParam::StretchCurve, -1000, 1000, 0},
    {BlockParam::SmoothingGain, 0, 1, 0},
    {BlockParam::FixedWindow, 64, 8191, 1025},
    {BlockParam::LowerLimit, 0, 22050, 20},
    {BlockParam::FreeWindow, 0, 100000, 50},
    {BlockParam::FreeWindowSlope, -1, 1, 0.01},
    {BlockParam::SinusoidalMode, 0, 5, 4},
    {BlockParam::CurveSize, 0, 129, 129},
    {BlockParam::SinusoidFloor, 0, 100, 0},
    {BlockParam::ResidualSource, 0, 2, 1},
    {BlockParam::RemoveMean, 0, 1, 0},
    {BlockParam::Loudest, 0, 1, 0},
    {BlockParam::CopyPeaks, 0, 1, 0},
    {BlockParam::BandPhase, 0, 1, 0},
    {BlockParam::EnvelopePruning, 0, 1, 1},
    {BlockParam::ShapedProfile, 0, 1, 1},
    {BlockParam::MajorKeyProfile, -1000, 1000, 0},
    {BlockParam::MinorKeyProfile, -1000, 1000, 0},
    {BlockParam::TwoBandProfile, 0, 10, 1},
    {BlockParam::TemplateHarmonics, 0, 100, 8},
    {BlockParam::ShapingGain, 0, 1, 0},
    {BlockParam::ShapingCurve, -50, 50, 0},
};
// Block settings: {id, kind, default}.
const BlockSettingExpectation kBlockSettings[] = {
    {BlockParam::FrameRate, K::FrameRate, 86.1328125},
    {BlockParam::SelectionStart, K::F32, 0},
    {BlockParam::SelectionEnd, K::F32, 1},
    {BlockParam::EnvelopeSelector, K::U32, 0},
    {BlockParam::Ceiling, K::I32, 1},
    {BlockParam::LoudOn, K::I32, 2600},
    {BlockParam::LoudOff, K::I32, 3400},
    {BlockParam::CompactPeaks, K::I32, 0},
    {BlockParam::CompactResidual, K::I32, 0},
    {BlockParam::LevelsInDb, K::I32, 0},
    {BlockParam::LevelInterpolation, K::I32, 0},
    {BlockParam::CubicPhase, K::I32, 1},
    {BlockParam::LookBackEnabled, K::I32, 0},
    {BlockParam::LookBackDepth, K::I32, 10},
    {BlockParam::LookBackLowFactor, K::F32, 0.95},
    {BlockParam::LookBackHighFactor, K::F32, 1.05},
    {BlockParam::PeakTrackers, K::I32, 0},
    {BlockParam::WindowHops, K::F32, 4},
    {BlockParam::ZeroPadExponent, K::I32, 0},
    {BlockParam::SinusoidalWindowType, K::I8, 10},
    {BlockParam::MelBands, K::I32, 1},
    {BlockParam::ZeroPad, K::I32, 4},
    {BlockParam::WindowRecord, K::I32, 1},
    {BlockParam::PitchMode, K::I8, 1},
    {BlockParam::WindowTable, K::I32, 1},
    {BlockParam::FixedPitchEnvelope, K::I32, 0},
    {BlockParam::StageWindow, K::I32, 1},
    {BlockParam::MeasureHarmonics, K::I32, 0},
    {BlockParam::HarmonicRefinement, K::I32, 1},
    {BlockParam::ProfileSize, K::I32, 36},
    {BlockParam::ReferencePitch, K::F32, 440},
    {BlockParam::ProfileLow, K::F32, 100},
    {BlockParam::ProfileHigh, K::F32, 5000},
    {BlockParam::PitchClassProfile, K::I32, 0},
    {BlockParam::VoiceFeatures, K::I32, 0},
    {BlockParam::HarmonicModel, K::I32, 0},
    {BlockParam::RefinementOff, K::I32, 0},
    {BlockParam::BandResidualLevels, K::I32, 0},
    {BlockParam::BandsOnly, K::I32, 0},
};
// Set envelopes: {id, min, max, default}. Rows are looked up by id, so their order here is free.
// Some names also exist in BlockParam with another meaning: KeepPhases has the range 0 to 2 here
// but 0 to 1 for a block, and WindowType is an envelope there but a setting here. For the repeated
// voices only the base names are listed; the ids of later groups and copies are computed, which
// the last test checks.
const SetEnvelopeExpectation kSetEnvelopes[] = {
    {SetParam::ContentSwitches, 0, 7, 7},
    {SetParam::Gain, 0, 5, 1},
    {SetParam::SinusoidGain, 0, 5, 1},
    {SetParam::HarmonicCurveOff, 0, 1, 1},
    {SetParam::HarmonicCurveMorph, -10, 10, 0},
    {SetParam::HarmonicCurveA, 0, 5, 1},
    {SetParam::HarmonicCurveB, 0, 5, 0},
    {SetParam::OddHarmonicFactor, 0, 5, 1},
    {SetParam::EvenHarmonicFactor, 0, 5, 1},
    {SetParam::ResidualGain, 0, 5, 1},
    {SetParam::ResidualSkipAtUnity, 0, 1, 1},
    {SetParam::ResidualCurveMorph, -10, 10, 0},
    {SetParam::ResidualCurveA, 0, 5, 1},
    {SetParam::ResidualCurveB, 0, 5, 0},
    {SetParam::HarmonicFrequencyCurve, 0, 1000, 1},
    {SetParam::SinusoidShapeGain, 0, 5, 1},
    {SetParam::SinusoidShapeCurveA, 0, 5, 1},
    {SetParam::SinusoidShapeLevel, 0, 5, 1},
    {SetParam::SinusoidShapeEmphasis, 0, 5, 1},
    {SetParam::SinusoidShapeBoost, -0.99, 5, 0},
    {SetParam::FrequencyShift, -10000, 10000, 0},
    {SetParam::SinusoidShapeCurveB, -1000, 1000, 1},
    {SetParam::PeakTremoloDepth, 0, 100, 0},
    {SetParam::PeakTremoloRate, 0, 100, 0},
    {SetParam::PeakVibratoDepth, 0, 100, 0},
    {SetParam::PeakVibratoRate, 0, 100, 0},
    {SetParam::ResidualTremoloDepth, 0, 100, 0},
    {SetParam::ResidualTremoloRate, 0, 100, 0},
    {SetParam::SecondTrackOn, 0, 1, 1},
    {SetParam::SecondTrackFetchMode, 0, 1, 1},
    {SetParam::SecondTrackTimeMap, 0, 1, 0},
    {SetParam::MorphLevel, 0, 1, 0},
    {SetParam::MorphShape, 0, 1, 1},
    {SetParam::MorphShapeCurveA, 0, 1, 0},
    {SetParam::MorphShapeCurveB, 0, 1, 1},
    {SetParam::MorphPitch, 0, 1, 1},
    {SetParam::MorphFrequency, 0, 1, 1},
    {SetParam::MorphResidual, 0, 1, 0},
    {SetParam::MorphResidualShape, 0, 1, 1},
    {SetParam::MorphResidualCurveA, 0, 1, 0},
    {SetParam::MorphResidualCurveB, 0, 1, 1},
    {SetParam::MorphResidualPhase, 0, 1, 1},
    {SetParam::MorphWaveformLevel, 0, 1, 0},
    {SetParam::MorphWaveform, 0, 1, 1},
    {SetParam::FixedPitchOn, 0, 1, 0},
    {SetParam::FixedPitch, 0, 20000, 0},
    {SetParam::PitchOffset, -20000, 20000, 0},
    {SetParam::PitchFactor, 0, 100, 1},
    {SetParam::HarmonicSnap, 0, 1, 0},
    {SetParam::FixedLevelOn, 0, 1, 0},
    {SetParam::FixedLevel, -200, 0, -30},
    {SetParam::LevelOffset, -200, 200, 0},
    {SetParam::FixedSecondLevelOn, 0, 1, 0},
    {SetParam::FixedSecondLevel, -200, 0, -30},
    {SetParam::SecondLevelOffset, -200, 200, 0},
    {SetParam::WaveformLevel, 0, 5, 1},
    {SetParam::FrequencyOffset, -20000, 20000, 0},
    {SetParam::PitchShift, -20000, 20000, 0},
    {SetParam::WarpTargetCentre, 0, 22050, 2500},
    {SetParam::WarpTargetWidth, 0, 22050, 5000},
    {SetParam::WarpSourceCentre, 0, 22050, 2500},
    {SetParam::WarpSourceWidth, 0, 22050, 5000},
    {SetParam::WarpBandCurve, 0, 1, 0},
    {SetParam::WarpShiftBelow, 0, 1, 0},
    {SetParam::WarpShiftAbove, 0, 1, 0},
    {SetParam::NearestPoint, 0, 1, 0},
    {SetParam::HarmonicFillCount, 0, 2000, 0},
    {SetParam::HarmonicFillSlope, -2000, 2000, 0},
    {SetParam::HarmonicFillOffset, -200, 200, 0},
    {SetParam::ResidualComb, 0, 1, 0},
    {SetParam::DirectMix, 0, 1, 0.5},
    {SetParam::DirectSmoothing, 0, 1, 0},
    {SetParam::MorphTilt, 0, 1, 1},
    {SetParam::MorphOctaveMode, 0, 2, 0},
    {SetParam::RelativeLevel, -50, 0, 0},
    {SetParam::PhaseRules, 0, 1, 1},
    {SetParam::KeepPhases, 0, 2, 1},
    {SetParam::PhaseJitter, 0, 6.2831855, 0.7853982},
    {SetParam::HarmonicReset, 0, 1, 0},
    {SetParam::PhaseSplit, 0, 22050, 2000},
    {SetParam::LowPhaseOn, 0, 1, 1},
    {SetParam::LowPhaseCurve, 0, 6.2831855, 3.1415927},
    {SetParam::HighPhaseOn, 0, 1, 1},
    {SetParam::HighPhaseCurve, 0, 6.2831855, 0},
    {SetParam::PhaseCrossfade, 0, 10, 0.5},
    {SetParam::SnapToFrames, 0, 1, 1},
    {SetParam::SecondTrackForVoicedOnly, 0, 1, 1},
    {SetParam::CopyVoice, 0, 1, 0},
    {SetParam::CopyVoice_Gain, 0, 100, 1},
    {SetParam::CopyVoice_Pitch, 0, 100, 1},
    {SetParam::CopyVoice_Enable, 0, 1, 1},
    {SetParam::CopyVoice_Keep, 0, 1, 1},
    {SetParam::FlattenEnvelope, 0, 1, 0},
    {SetParam::DbSineShapeFilter, -100, 50, 0},
    {SetParam::SecondEnvelopeFilter, -100, 50, 0},
    {SetParam::PitchBlend, 0, 10, 1},
    {SetParam::TimeStretch, 0.0001, 1000, 1},
    {SetParam::SecondEnvelopeWarp, 0, 1, 0},
    {SetParam::VibratoRemove, 0, 1, 0},
    {SetParam::VibratoAdd, 0, 1, 0},
    {SetParam::VibratoDepth, 0, 1, 0.04},
    {SetParam::VibratoFreq, 0, 20, 0.49},
    {SetParam::VibratoTremolo, 0, 9, 1.6},
    {SetParam::VoiceGain, 0, 20, 1},
    {SetParam::Hoarseness, 0, 1, 0},
    {SetParam::LiveSwitch, 0, 1, 1},
    {SetParam::Whisper, 0, 1, 0},
    {SetParam::Robotizer, 0, 1, 0},
    {SetParam::Breathiness, 0, 1, 0},
    {SetParam::Nasality, 0, 1, 0},
    {SetParam::PitchQuantize, 0, 1, 0},
    {SetParam::Morph, 0, 1, 0},
    {SetParam::SynthUnvoiced, 0, 1, 1},
    {SetParam::Key, 0, 11, 0},
    {SetParam::Chord, 0, 20, 0},
    {SetParam::ChordMode, 0, 1, 0},
    {SetParam::SubHarmonicRoughness, 0, 1, 0},
    {SetParam::HalfRoughness, 0, 1, 0},
    {SetParam::PitchSmoothing, 0, 1, 0},
    {SetParam::ResidualMix, 0, 1, 0},
    {SetParam::Alien, 0, 1, 0},
    {SetParam::PitchLock, 0, 1, 0},
    {SetParam::LeadVoice, 0, 1, 0},
    {SetParam::LeadVoice_PitchTransposition, 0.1, 128, 1},
    {SetParam::LeadVoice_Gain, 0, 10, 1},
    {SetParam::LeadVoice_Delay, 0, 0.5, 1},
    {SetParam::TimbreMapping, 0, 1, 0},
    {SetParam::LeadVoice_Panning, 0, 1, 0.5},
    {SetParam::LeadVoice_MorphAmount, 0, 1, 0},
    {SetParam::LeadVoice_MorphInstrument, 0, 2, 0},
    {SetParam::LeadVoice_Note, 0, 127, 0},
};
// Set settings: {id, kind, default}. The Text entry has no number of its own to expect, yet its 0
// is still compared with the table. Every default listed is exactly representable in binary, which
// matters because these are compared as doubles; a value such as 0.1 would fail if the table had
// gone through float.
const SetSettingExpectation kSetSettings[] = {
    {SetParam::OutputFileName, S::Text, 0},
    {SetParam::SampleRate, S::F32, 44100.0},
    {SetParam::OutputStart, S::F32, 0},
    {SetParam::SourceStart, S::F32, 0},
    {SetParam::SourceEnd, S::F32, 1000.0},
    {SetParam::SecondSourceStart, S::F32, 0},
    {SetParam::SecondSourceEnd, S::F32, 1000.0},
    {SetParam::SinusoidShapeSwitch, S::I32, 0},
    {SetParam::SecondTrackAllowed, S::I32, 0},
    {SetParam::SoundFileRead, S::I32, 0},
    {SetParam::WindowType, S::I8, 11},
    {SetParam::ZeroPadFactor, S::F32, 2.0},
    {SetParam::FrameSize, S::I32, 256},
    {SetParam::Overlap, S::F32, 50.0},
    {SetParam::OutputFlags, S::I8, 1},
    {SetParam::UnvoicedUnstretched, S::I32, 0},
    {SetParam::UseModelDocument, S::I32, 0},
    {SetParam::LoadModelData, S::I32, 0},
    {SetParam::PulseSynthesis, S::I32, 0},
    {SetParam::Choir, S::I32, 0},
    {SetParam::SecondOutput, S::I32, 0},
};

// A block id cannot address a set, nor a set id a block.
template <typename Container, typename Id>
concept ReadsWith = requires(const Container& c, Id id) { c.GetValue(id, 0.0f); };
// The positive half is needed as well: if GetValue were renamed or took other arguments, the
// concept would be false for every id, and the negative half alone would still hold. Plain
// integers remain accepted, as ParameterBlockTest shows, so an enum that converted to an integer
// by itself would break this line.
static_assert(ReadsWith<ParameterSet, SetParam> && !ReadsWith<ParameterSet, BlockParam>);
// Checked separately because each class declares its own GetValue; one of them rejecting the
// foreign enum says nothing about the other.
static_assert(ReadsWith<ParameterBlock, BlockParam> && !ReadsWith<ParameterBlock, SetParam>);

// Reports every id that occurs more than once in a list. The row comparisons cannot notice this
// when two names share a configuration: MajorKeyProfile and MinorKeyProfile both expect -1000,
// 1000 and 0, so both would pass on the same row. Taking the array by reference lets the compiler
// deduce its length, so a list can grow without a count to update.
template <typename Id, size_t N, typename Row>
void ExpectDistinct(const Row (&rows)[N]) {
  std::set<uint32_t> seen;
  // insert returns false in second when the id is already in the set. EXPECT rather than ASSERT
  // lets the loop go on and name all the duplicates in one run.
  for (const Row& row : rows) EXPECT_TRUE(seen.insert(IdOf(row.id)).second) << IdOf(row.id);
}

// Walks both block lists and compares each expectation with the table row at the enumerator's
// number. Envelopes are indexed by the id itself, settings by the id less kEnvelopeCount. An
// ASSERT on a bound ends the whole test, so the rows after it and the duplicate checks at the end
// are then not reached; a mere mismatch is recorded and the walk continues.
TEST(ParameterNames, BlockNamesLandOnTheirRows) {
  // Filled in by the call below, since the returned pointer carries no length. Starting from 0
  // means that a count left unset fails the first bound check instead of letting the loop index
  // the table.
  size_t envelopeCount = 0;
  const parameter_block_tables::EnvelopeRow* envelopes = parameter_block_tables::EnvelopeRows(envelopeCount);
  for (const EnvelopeExpectation& e : kBlockEnvelopes) {
    const uint32_t id = IdOf(e.id);
    // Must come before the row is read, as an id past the end would index outside the table. It
    // also catches a setting's number given to an envelope name.
    ASSERT_LT(id, envelopeCount);
    const auto& row = envelopes[id];
    // Ties the table's order to its ids: a row left out or inserted in the middle would shift the
    // following ones, and this shows it even where neighbouring rows have equal ranges.
    EXPECT_EQ(row.id, id);
    // The table also has slots that are not in use, such as id 48, which ParameterBlock reads as
    // 0. A name must not land on one of those.
    EXPECT_TRUE(row.configured) << id;
    // Both sides are compared as floats: the double 0.3 and the float 0.3 are different numbers,
    // so the expectation is narrowed first. EXPECT_FLOAT_EQ then allows a difference of up to 4
    // units in the last place.
    EXPECT_FLOAT_EQ(row.min, static_cast<float>(e.min)) << id;
    EXPECT_FLOAT_EQ(row.max, static_cast<float>(e.max)) << id;
    EXPECT_FLOAT_EQ(row.defaultValue, static_cast<float>(e.defaultValue)) << id;
  }
  size_t settingCount = 0;
  const parameter_block_tables::SettingRow* settings = parameter_block_tables::SettingRows(settingCount);
  for (const BlockSettingExpectation& e : kBlockSettings) {
    const uint32_t id = IdOf(e.id);
    // Comes before the subtraction because ids are unsigned: an envelope id such as 10 less 64
    // would wrap to a huge number, and the next check would fail with a misleading value.
    ASSERT_GE(id, ParameterBlock::kEnvelopeCount);
    ASSERT_LT(id - ParameterBlock::kEnvelopeCount, settingCount);
    // Settings are numbered on from the envelopes but stored from index 0. With 64 envelopes, id
    // 71 is found at index 7.
    const auto& row = settings[id - ParameterBlock::kEnvelopeCount];
    // The row holds the full id, not its index, so it is compared without subtracting
    // kEnvelopeCount.
    EXPECT_EQ(row.id, id);
    EXPECT_EQ(row.kind, e.kind) << id;
    EXPECT_FLOAT_EQ(row.defaultValue, static_cast<float>(e.defaultValue)) << id;
  }
  // Each list is checked on its own. An id shared between an envelope and a setting is left to the
  // bound checks above, which keep the two number ranges apart.
  ExpectDistinct<BlockParam>(kBlockEnvelopes);
  ExpectDistinct<BlockParam>(kBlockSettings);
}

// The same walk for ParameterSet, whose tables come as containers that know their size. No id is
// compared inside a spec here: its position alone links it to the enumerator, so an entry inserted
// into the table moves all the later ones and shows up as range, kind or default mismatches.
TEST(ParameterNames, SetNamesLandOnTheirRows) {
  const auto& envelopes = parameter_set_tables::EnvelopeSpecs();
  for (const SetEnvelopeExpectation& e : kSetEnvelopes) {
    const uint32_t id = IdOf(e.id);
    ASSERT_LT(id, envelopes.size());
    const auto& spec = envelopes[id];
    EXPECT_TRUE(spec.configured) << id;
    EXPECT_FLOAT_EQ(spec.min, static_cast<float>(e.min)) << id;
    EXPECT_FLOAT_EQ(spec.max, static_cast<float>(e.max)) << id;
    EXPECT_FLOAT_EQ(spec.defaultValue, static_cast<float>(e.defaultValue)) << id;
  }
  const auto& settings = parameter_set_tables::SettingSpecs();
  for (const SetSettingExpectation& e : kSetSettings) {
    const uint32_t id = IdOf(e.id);
    ASSERT_GE(id, ParameterSet::kEnvelopeCount);
    // The index must be tested after the subtraction, because size() counts the settings alone and
    // not the envelopes numbered before them.
    ASSERT_LT(id - ParameterSet::kEnvelopeCount, settings.size());
    const auto& spec = settings[id - ParameterSet::kEnvelopeCount];
    EXPECT_EQ(spec.kind, e.kind) << id;
    // Compared as double without narrowing, unlike the envelope values above.
    EXPECT_DOUBLE_EQ(spec.defaultValue, e.defaultValue) << id;
  }
  ExpectDistinct<SetParam>(kSetEnvelopes);
  ExpectDistinct<SetParam>(kSetSettings);
}

// Pins the arithmetic that turns a base name and an index into the id of a repeated voice. Several
// members and indices are used because one sample could not tell a wrong step from a wrong start.
TEST(ParameterNames, VoiceGroupsAndCopyVoicesStepThroughTheirLayout) {
  EXPECT_EQ(IdOf(VoiceGroupParam(SetParam::LeadVoice, 1)), 193u);
  // The three group results fit groups that start at 183 and lie ten ids apart: 183 + 10 is 193.
  // With the gain two past a group's start, group 4 gives 183 + 40 + 2 = 225, and with
  // TimbreMapping four past it, group 2 gives 183 + 20 + 4 = 207.
  EXPECT_EQ(IdOf(VoiceGroupParam(SetParam::LeadVoice_Gain, 4)), 225u);
  EXPECT_EQ(IdOf(VoiceGroupParam(SetParam::TimbreMapping, 2)), 207u);
  // The CopyVoice results fit blocks of five ids starting at 87: index 2 gives 87 + 10 = 97, and
  // the last member of index 1 gives 87 + 5 + 4 = 96, the id just before it.
  EXPECT_EQ(IdOf(CopyVoiceParam(SetParam::CopyVoice, 2)), 97u);
  EXPECT_EQ(IdOf(CopyVoiceParam(SetParam::CopyVoice_Keep, 1)), 96u);
  // PitchFactor is not among the CopyVoice names, yet the same helper accepts it, so a change to
  // the helper must keep this case working too.
  EXPECT_EQ(IdOf(CopyVoiceParam(SetParam::PitchFactor, 2)), 57u);
}

}  // namespace
