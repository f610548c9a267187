// AnalysisFrame contents: allocation, copying and release by content mask (run under ASan,
// so a leak or a stale pointer fails the run), peak growth, the resonance cap, resonance
// removal, the pitch accessors and the excitation fold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

using FC = FrameContent;

// Fills in a count for each counted content whatever the mask says, so the mask alone decides what
// gets allocated. The seven array counts all differ (7, 9, 11, 5, 3, 4, 6); an array sized from a
// neighbour's count is therefore likely to show up as a wrong length or as an out-of-bounds access
// under ASan.
FrameContentSizes SizesFor(FrameContentMask mask) {
  FrameContentSizes s;
  s.maskLow = LowWord(mask);
  s.maskHigh = HighWord(mask);
  s.peakCount = 7;
  s.residualCount = 9;
  s.waveformCount = 11;
  s.codeCount = 5;
  s.arrayACount = 3;
  s.arrayPairCount = 4;
  s.arrayBCount = 6;
  s.resonanceCount[0] = 4;
  // 25 is the largest count AllocResonances grants, so channel 1 runs right at the cap while
  // channel 0 stays well below it.
  s.resonanceCount[1] = 25;
  // An excitation requested with a count of zero does not get its bit set, and the table test
  // expects the resulting mask to equal the requested one. The count of 1 is what lets the rows
  // naming an excitation pass.
  s.excitationCount[0] = 1;
  s.excitationCount[1] = 1;
  return s;
}

// Every content the mask names has its storage, at least as long as its count.
void ExpectStorageFollowsMask(const AnalysisFrame& f) {
  // The check runs one way: a content whose bit is clear is skipped, because freeing with storage
  // kept leaves arrays behind after their bits are gone.
  auto holds = [&](FrameContentMask bit, size_t size, int32_t count) {
    if (f.Has(bit)) {
      EXPECT_GE(size, static_cast<size_t>(count)) << std::hex << bit;
    }
  };
  holds(FC::PeakMagnitudes, f.peakMagnitudes.size(), f.peakCount);
  holds(FC::PeakFrequencies, f.peakFrequencies.size(), f.peakCount);
  holds(FC::PeakPhases, f.peakPhases.size(), f.peakCount);
  holds(FC::ResidualMagnitudes, f.residualMagnitudes.size(), f.residualCount);
  holds(FC::ResidualPhases, f.residualPhases.size(), f.residualCount);
  holds(FC::Waveform, f.waveform.size(), f.waveformCount);
  holds(FC::CodeIndices, f.codeIndices.size(), f.codeCount);
  holds(FC::ArrayA, f.arrayA.size(), f.arrayACount);
  // One bit stands for three pieces of storage here: both arrays, which share arrayPairCount, and
  // the block checked further down. Code that sets this bit has to provide all three.
  holds(FC::ArrayPair, f.arrayPairFirst.size(), f.arrayPairCount);
  holds(FC::ArrayPair, f.arrayPairSecond.size(), f.arrayPairCount);
  holds(FC::ArrayB, f.arrayB.size(), f.arrayBCount);
  auto present = [&](FrameContentMask bit, const void* p) {
    if (f.Has(bit)) {
      EXPECT_NE(p, nullptr) << std::hex << bit;
    }
  };
  present(FC::SpectralShape, f.spectralShape.get());
  present(FC::ResidualShape, f.residualShape.get());
  present(FC::FeatureBlock, f.featureBlock.get());
  present(FC::VoiceFeatures, f.voiceFeatures.get());
  present(FC::TripleBlock, f.tripleBlock.get());
  present(FC::VoiceTypeWeights, f.voiceTypeWeights.get());
  present(FC::AlignmentCurve, f.alignmentCurve.get());
  present(FC::WideRangeEnvelope, f.wideRangeEnvelope.get());
  present(FC::ArrayPair, f.arrayPairBlock.get());
  for (int32_t c = 0; c < 2; ++c) {
    present(FC::ResidualEnvelope[c], f.residualEnvelope[c].get());
    if (f.Has(FC::Resonances[c])) {
      // The bit promises at least one resonance, so a count of zero together with a set bit is a
      // broken frame. Slots below the count must hold objects; slots above it may hold spares or
      // null.
      EXPECT_GE(f.resonanceCount[c], 1);
      EXPECT_LE(f.resonanceCount[c], AnalysisFrame::kMaxResonances);
      for (int32_t i = 0; i < f.resonanceCount[c]; ++i) { EXPECT_NE(f.resonances[c][i], nullptr); }
    }
    // Follows the count rather than the excitation bit, since an excitation may be present with no
    // excitation resonance of its own.
    for (int32_t i = 0; i < f.excitationResonanceCount[c]; ++i) { EXPECT_NE(f.excitationResonance[c][i], nullptr); }
  }
}

// Gives every present content values that tell frames apart.
void Fill(AnalysisFrame& f, float seed) {
  // The three peak arrays share one count but have separate bits. A frame holding magnitudes alone
  // still has a peakCount of 7, so writing phases without asking for their bit would index an
  // empty vector. With a seed of 5 the magnitudes run 5, 4, ... -1 and the frequencies 50 to 56.
  for (int32_t i = 0; i < f.peakCount; ++i) {
    if (f.Has(FC::PeakMagnitudes)) f.peakMagnitudes[i] = seed - i;
    if (f.Has(FC::PeakFrequencies)) f.peakFrequencies[i] = seed * 10 + i;
    if (f.Has(FC::PeakPhases)) f.peakPhases[i] = 0.01f * i;
  }
  for (int32_t i = 0; i < f.residualCount; ++i) {
    if (f.Has(FC::ResidualMagnitudes)) f.residualMagnitudes[i] = -seed - i;
    if (f.Has(FC::ResidualPhases)) f.residualPhases[i] = 0.02f * i;
  }
  // No bit is tested here, nor for arrayA, arrayPairSecond and arrayB below, so these loops rely
  // on the frame's count being zero when the content is absent, even though SizesFor always
  // requests a positive one. A seed of 5 gives 500 to 510.
  for (int32_t i = 0; i < f.waveformCount; ++i) f.waveform[i] = static_cast<int16_t>(seed * 100 + i);
  // Writes one entry in each block. ExpectSameContents reads back exactly these entries (91, 12,
  // 18, 6 and, for the pair block, 23), so an index changed here has to change there too.
  if (f.featureBlock) f.featureBlock->Value(91) = seed;
  if (f.voiceFeatures) (*f.voiceFeatures)[12] = seed;
  if (f.tripleBlock) f.tripleBlock->third[18] = seed;
  if (f.voiceTypeWeights) f.voiceTypeWeights->bytes[6] = 7;
  for (int32_t i = 0; i < f.codeCount && f.Has(FC::CodeIndices); ++i) f.codeIndices[i] = i + 1;
  for (int32_t i = 0; i < f.arrayACount; ++i) f.arrayA[i] = seed + i;
  for (int32_t i = 0; i < f.arrayPairCount; ++i) f.arrayPairSecond[i] = seed - i;
  for (int32_t i = 0; i < f.arrayBCount; ++i) f.arrayB[i] = seed * 2 + i;
  if (f.arrayPairBlock) (*f.arrayPairBlock)[23] = 99;
  if (f.spectralShape) f.spectralShape->SetValue(0.5, seed);
  if (f.wideRangeEnvelope) f.wideRangeEnvelope->SetValue(0.25, seed);
  for (int32_t c = 0; c < 2; ++c) {
    // Centre and bandwidth depend on the slot and the gain on the seed, so both a misplaced
    // resonance and one left over from another frame are visible. Slot 24 gets 500 * 25 = 12500
    // and 80 + 24 = 104.
    for (int32_t i = 0; i < f.resonanceCount[c]; ++i) f.resonances[c][i]->Set(500.0 * (i + 1), -seed, 80.0 + i);
    for (int32_t i = 0; i < f.excitationResonanceCount[c]; ++i) f.excitationResonance[c][i]->Set(300, -seed, 90);
    // The values are -3 for channel 0 and -4 for channel 1 whatever the seed, which tells the two
    // channels apart.
    if (f.residualEnvelope[c]) f.residualEnvelope[c]->SetValue(0.5, -3.0f - c);
  }
  f.pitch = seed;
  f.windowType = 3;
  f.windowLength = 1024;
}

// Compares the contents named by the mask, taking the lengths from the first frame. Blocks and
// envelopes are dereferenced without a null check, so both frames must already hold everything the
// mask names. Equality is exact because a copy has no reason to do arithmetic on the values.
void ExpectSameContents(const AnalysisFrame& a, const AnalysisFrame& b, FrameContentMask mask) {
  auto arrays = [&](FrameContentMask bit, const auto& x, const auto& y, int32_t n) {
    if (!(mask & bit)) return;
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(x[i], y[i]) << std::hex << bit << " entry " << i;
  };
  arrays(FC::PeakMagnitudes, a.peakMagnitudes, b.peakMagnitudes, a.peakCount);
  arrays(FC::PeakFrequencies, a.peakFrequencies, b.peakFrequencies, a.peakCount);
  arrays(FC::PeakPhases, a.peakPhases, b.peakPhases, a.peakCount);
  arrays(FC::ResidualMagnitudes, a.residualMagnitudes, b.residualMagnitudes, a.residualCount);
  arrays(FC::ResidualPhases, a.residualPhases, b.residualPhases, a.residualCount);
  arrays(FC::Waveform, a.waveform, b.waveform, a.waveformCount);
  arrays(FC::CodeIndices, a.codeIndices, b.codeIndices, a.codeCount);
  arrays(FC::ArrayA, a.arrayA, b.arrayA, a.arrayACount);
  arrays(FC::ArrayPair, a.arrayPairSecond, b.arrayPairSecond, a.arrayPairCount);
  arrays(FC::ArrayB, a.arrayB, b.arrayB, a.arrayBCount);
  if (mask & FC::FeatureBlock) { EXPECT_EQ(b.featureBlock->Value(91), a.featureBlock->Value(91)); }
  if (mask & FC::VoiceFeatures) { EXPECT_EQ((*b.voiceFeatures)[12], (*a.voiceFeatures)[12]); }
  if (mask & FC::TripleBlock) { EXPECT_EQ(b.tripleBlock->third[18], a.tripleBlock->third[18]); }
  if (mask & FC::VoiceTypeWeights) { EXPECT_EQ(b.voiceTypeWeights->bytes[6], a.voiceTypeWeights->bytes[6]); }
  if (mask & FC::ArrayPair) { EXPECT_EQ((*b.arrayPairBlock)[23], (*a.arrayPairBlock)[23]); }
  if (mask & FC::SpectralShape) { EXPECT_EQ(b.spectralShape->GetValue(0.5), a.spectralShape->GetValue(0.5)); }
  if (mask & FC::WideRangeEnvelope) { EXPECT_EQ(b.wideRangeEnvelope->GetValue(0.25), a.wideRangeEnvelope->GetValue(0.25)); }
  if (mask & FC::Pitch) { EXPECT_EQ(b.pitch, a.pitch); }
  if (mask & FC::WindowLength) { EXPECT_EQ(b.windowLength, a.windowLength); }
  for (int32_t c = 0; c < 2; ++c) {
    if (mask & FC::Resonances[c]) {
      // Guards the loop below from reaching a slot the second frame never filled. An ASSERT inside
      // a helper leaves just the helper, so the calling test carries on after the failure.
      ASSERT_EQ(b.resonanceCount[c], a.resonanceCount[c]);
      for (int32_t i = 0; i < a.resonanceCount[c]; ++i) {
        EXPECT_EQ(b.resonances[c][i]->centreFrequency, a.resonances[c][i]->centreFrequency);
        EXPECT_EQ(b.resonances[c][i]->gainDb, a.resonances[c][i]->gainDb);
        EXPECT_EQ(b.resonances[c][i]->bandwidth, a.resonances[c][i]->bandwidth);
      }
    }
    if (mask & FC::ResidualEnvelope[c]) {
      EXPECT_EQ(b.residualEnvelope[c]->GetValue(0.5), a.residualEnvelope[c]->GetValue(0.5));
    }
  }
}

// The name becomes the suffix of the generated test name, so GoogleTest needs it to be unique,
// non-empty and made of letters and digits.
struct MaskCase {
  const char* name;
  FrameContentMask mask;
};

class ContentMaskTable : public testing::TestWithParam<MaskCase> {};

// Takes one mask through the whole life of a frame: allocate and fill, copy into an empty frame,
// copy over a filled smaller one, free while keeping storage, allocate again, then free for good.
// The order matters, as the source has to stay intact until both copies have been compared.
TEST_P(ContentMaskTable, AllocatesCopiesAndFreesEveryNamedContent) {
  const FrameContentMask mask = GetParam().mask;
  AnalysisFrame source;
  ASSERT_EQ(source.AllocContent(SizesFor(mask), 1), ChunkResult::kOk);
  // Counted contents that were given a count are present; the rest of the mask is.
  EXPECT_EQ(source.contentMask, mask);
  ExpectStorageFollowsMask(source);
  Fill(source, 5.0f);

  AnalysisFrame fresh;
  // Set after Fill and named by no content bit: CopyContent carries the time over whatever the
  // mask. CopyContentInto, tested further down, leaves the destination's time alone.
  source.time = 1.25;
  ASSERT_EQ(source.CopyContent(fresh, LowWord(mask), HighWord(mask), 1), ChunkResult::kOk);
  EXPECT_EQ(fresh.contentMask, mask);
  EXPECT_EQ(fresh.time, 1.25);
  ExpectStorageFollowsMask(fresh);
  ExpectSameContents(source, fresh, mask);

  // A destination that already holds every content with smaller counts grows to take the
  // copy instead of being written past.
  AnalysisFrame smaller;
  FrameContentSizes few = SizesFor(mask);
  // Each array has to grow, for instance peaks from 1 to 7 and channel 1 resonances from 1 to 25.
  // The smaller frame is filled with seed 1 against the source's 5, so an entry that was not
  // overwritten fails the comparison.
  few.peakCount = few.residualCount = few.waveformCount = few.codeCount = 1;
  few.arrayACount = few.arrayPairCount = few.arrayBCount = 1;
  few.resonanceCount[0] = few.resonanceCount[1] = 1;
  ASSERT_EQ(smaller.AllocContent(few, 1), ChunkResult::kOk);
  Fill(smaller, 1.0f);
  ASSERT_EQ(source.CopyContent(smaller, LowWord(mask), HighWord(mask), 0), ChunkResult::kOk);
  ExpectStorageFollowsMask(smaller);
  ExpectSameContents(source, smaller, mask);

  // Keeping storage clears the bits and keeps the arrays; releasing frees everything.
  ASSERT_EQ(fresh.FreeContent(LowWord(mask), HighWord(mask), 1), ChunkResult::kOk);
  // What may remain after a release is the part of the mask inside these bits, which comes to zero
  // for a row that names neither.
  const FrameContentMask kept = FC::PitchNormalised | FC::Flags;  // never released
  EXPECT_EQ(fresh.contentMask, mask & kept);
  // The vector keeps its 7 entries although its bit is now clear. Presence therefore has to be
  // read from the mask, not from the size of an array or from a non-null pointer.
  if (mask & FC::PeakMagnitudes) { EXPECT_EQ(fresh.peakMagnitudes.size(), 7u); }
  if (mask & FC::SpectralShape) { EXPECT_NE(fresh.spectralShape, nullptr); }
  if (mask & FC::Resonances0) { EXPECT_NE(fresh.resonances[0][0], nullptr); }
  // Asking again reuses what was kept.
  ASSERT_EQ(fresh.AllocContent(SizesFor(mask), 1), ChunkResult::kOk);
  ExpectStorageFollowsMask(fresh);

  // Asks for far more than most rows allocated, so releasing a content the frame does not hold
  // must be harmless. It also lets the checks below run for every row without looking at the mask.
  ASSERT_EQ(source.FreeContent(LowWord(FC::Known), HighWord(FC::Known), 0), ChunkResult::kOk);
  EXPECT_EQ(source.contentMask, mask & kept);
  EXPECT_EQ(source.peakCount, 0);
  EXPECT_EQ(source.residualCount, 0);
  EXPECT_TRUE(source.peakMagnitudes.empty());
  EXPECT_EQ(source.spectralShape, nullptr);
  EXPECT_EQ(source.featureBlock, nullptr);
  EXPECT_EQ(source.resonances[0][0], nullptr);
  EXPECT_EQ(source.resonanceCount[1], 0);
}

// Rows group related contents so that a failure points at one family; the last row then runs them
// together, where contents could disturb one another.
const MaskCase kMaskCases[] = {
    {"Peaks", FC::Peaks},
    {"Residual", FC::Residual},
    {"Waveform", FC::Waveform},
    {"Shapes", FC::SpectralShape | FC::ResidualShape},
    {"Scalars", FC::Pitch | FC::PeakLevel | FC::ResidualLevel | FC::WaveformLevel | FC::WindowType | FC::WindowLength},
    {"Blocks", FC::FeatureBlock | FC::VoiceFeatures | FC::TripleBlock | FC::VoiceTypeWeights},
    {"CodeIndices", FC::CodeIndices},
    {"Curves", FC::AlignmentCurve | FC::WideRangeEnvelope},
    {"Channel0", FC::Resonances0 | FC::Excitation0 | FC::ResidualEnvelope0},
    {"Channel1", FC::Resonances1 | FC::Excitation1 | FC::ResidualEnvelope1},
    {"Arrays", FC::ArrayA | FC::ArrayPair | FC::ArrayB},
    {"Everything", FC::Known},
};
INSTANTIATE_TEST_SUITE_P(Masks, ContentMaskTable, testing::ValuesIn(kMaskCases),
                         [](const testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// The owned envelopes of a frame, in one list.
std::vector<const Envelope*> Envelopes(const AnalysisFrame& f) {
  // The order is fixed and null entries stay in the list, so the same index means the same content
  // for any two frames. The pointers are borrowed and are valid while the frame keeps its
  // envelopes.
  return {f.spectralShape.get(),     f.residualShape.get(),      f.wideRangeEnvelope.get(),
          f.alignmentCurve.get(),    f.residualEnvelope[0].get(), f.residualEnvelope[1].get()};
}

// ResetKeepingStorage goes further than freeing with storage kept. The public members look
// untouched afterwards, with empty vectors and null pointers, while the memory is held aside and
// handed out again by the next AllocContent. The test checks both halves: nothing old may be
// readable, and the addresses must come back.
TEST(AnalysisFrame, AFrameMadeNewAgainReadsAsANewOneAndReusesItsStorage) {
  AnalysisFrame used;
  ASSERT_EQ(used.AllocContent(SizesFor(FC::Known), 1), ChunkResult::kOk);
  Fill(used, 5.0f);
  used.time = 2.5;
  used.frameWord = 9;
  used.peakLevel = used.residualLevel = used.waveformLevel = -3.0f;
  used.tuningOffset = 12.0f;
  used.excitationGain[1] = used.excitationSlopeDepth[0] = -6.0f;
  // Moves one envelope's quantisation and another's whole configuration away from their initial
  // state. If the reset recycled the objects without restoring these settings, the
  // property-by-property comparison at the end would show it.
  used.spectralShape->SetQuantisation(EnvelopeQuantisation::Bits8);
  used.alignmentCurve->Configure(EnvelopeMode::Sampled, EnvelopeValueType::Integer, EnvelopeInterpolation::Cubic, -1.0f,
                                 1.0f, 0.5f, 40, true, true);
  // Addresses taken before the reset serve purely for comparison later; they are not dereferenced.
  const float* peaks = used.peakMagnitudes.data();
  const float* residual = used.residualPhases.data();
  const FeatureBlock* block = used.featureBlock.get();
  std::vector<const Envelope*> envelopes = Envelopes(used);

  ASSERT_EQ(used.ResetKeepingStorage(), ChunkResult::kOk);
  const AnalysisFrame fresh;
  EXPECT_EQ(used.contentMask, 0u);
  EXPECT_EQ(used.time, fresh.time);
  EXPECT_EQ(used.frameWord, fresh.frameWord);
  // Adding the counts gives one check for four fields. With the sizes requested above the sum was
  // 7 + 9 + 11 + 5 = 32 before the reset.
  EXPECT_EQ(used.peakCount + used.residualCount + used.waveformCount + used.codeCount, 0);
  EXPECT_EQ(used.arrayACount + used.arrayPairCount + used.arrayBCount, 0);
  EXPECT_TRUE(used.peakMagnitudes.empty());
  EXPECT_TRUE(used.residualPhases.empty());
  EXPECT_EQ(used.pitch, fresh.pitch);
  EXPECT_EQ(used.peakLevel, fresh.peakLevel);
  EXPECT_EQ(used.residualLevel, fresh.residualLevel);
  EXPECT_EQ(used.waveformLevel, fresh.waveformLevel);
  EXPECT_EQ(used.tuningOffset, fresh.tuningOffset);
  EXPECT_EQ(used.windowType, fresh.windowType);
  EXPECT_EQ(used.windowLength, fresh.windowLength);
  EXPECT_EQ(used.featureBlock, nullptr);
  EXPECT_EQ(used.voiceTypeWeights, nullptr);
  for (const Envelope* e : Envelopes(used)) EXPECT_EQ(e, nullptr);
  for (int32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(used.resonanceCount[c], 0);
    EXPECT_EQ(used.resonances[c][0], nullptr);
    EXPECT_EQ(used.excitationGain[c], fresh.excitationGain[c]);
    EXPECT_EQ(used.excitationSlopeDepth[c], fresh.excitationSlopeDepth[c]);
  }

  // Asked for everything again, it holds what a new frame would, in the storage it kept.
  AnalysisFrame reference;
  ASSERT_EQ(reference.AllocContent(SizesFor(FC::Known), 1), ChunkResult::kOk);
  ASSERT_EQ(used.AllocContent(SizesFor(FC::Known), 1), ChunkResult::kOk);
  EXPECT_EQ(used.contentMask, reference.contentMask);
  // Resonances are left out, so this comparison makes no promise about the values found in a
  // resonance object that is handed out again.
  ExpectSameContents(reference, used, FC::Known & ~(FC::Resonances0 | FC::Resonances1));
  for (int32_t i = 0; i < used.peakCount; ++i) EXPECT_EQ(used.peakMagnitudes[i], reference.peakMagnitudes[i]);
  // Compares the whole block, since the helper above looks at a single entry. A reused block has
  // to be set back to its initial bytes, including value 91, which Fill had set to 5.
  EXPECT_EQ(std::memcmp(used.featureBlock.get(), reference.featureBlock.get(), sizeof(FeatureBlock)), 0);
  EXPECT_EQ(used.voiceTypeWeights->bytes[6], 0);
  const std::vector<const Envelope*> renewed = Envelopes(used);
  const std::vector<const Envelope*> made = Envelopes(reference);
  for (size_t i = 0; i < made.size(); ++i) {
    // The index in a failure message is the position in Envelopes: 0 is the spectral shape, whose
    // quantisation was changed, and 3 the alignment curve, which was reconfigured.
    SCOPED_TRACE(i);
    EXPECT_EQ(renewed[i]->GetMode(), made[i]->GetMode());
    EXPECT_EQ(renewed[i]->GetValueType(), made[i]->GetValueType());
    EXPECT_EQ(renewed[i]->GetInterpolation(), made[i]->GetInterpolation());
    EXPECT_EQ(renewed[i]->GetMinValue(), made[i]->GetMinValue());
    EXPECT_EQ(renewed[i]->GetMaxValue(), made[i]->GetMaxValue());
    EXPECT_EQ(renewed[i]->GetCount(), made[i]->GetCount());
    EXPECT_EQ(renewed[i]->GetValue(0.5), made[i]->GetValue(0.5));
    EXPECT_EQ(renewed[i]->IsUntouched(), made[i]->IsUntouched());
    EXPECT_EQ(renewed[i]->IsUniform(), made[i]->IsUniform());
    EXPECT_EQ(renewed[i]->IsHoldAtMinimum(), made[i]->IsHoldAtMinimum());
    EXPECT_EQ(renewed[i]->GetQuantisation(), made[i]->GetQuantisation());
  }
  EXPECT_EQ(used.peakMagnitudes.data(), peaks);
  EXPECT_EQ(used.residualPhases.data(), residual);
  EXPECT_EQ(used.featureBlock.get(), block);
  std::vector<const Envelope*> now = renewed;
  // Sorting drops the question of which content received which object. A kept envelope may come
  // back in another role; what has to hold is that the same six objects are in use, with none
  // newly made and none lost.
  std::sort(envelopes.begin(), envelopes.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, envelopes);
}

TEST(AnalysisFrame, StartsEmptyWithItsUnsetValues) {
  AnalysisFrame f;
  // New frames report "FRM2", although the registry also builds this class for "FRM ".
  EXPECT_EQ(f.GetTypeCode(), MakeChunkType("FRM2"));
  EXPECT_EQ(f.contentMask, 0u);
  // The unset values are not zero: -200 for the levels, 0xFF for the window type and 10000 for the
  // excitation gain and slope depth. Code that does arithmetic on them should consult the content
  // bit first.
  EXPECT_EQ(f.peakLevel, -200.0f);
  EXPECT_EQ(f.residualLevel, -200.0f);
  EXPECT_EQ(f.waveformLevel, -200.0f);
  EXPECT_EQ(f.windowType, 0xFF);
  for (int32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(f.excitationGain[c], 10000.0f);
    EXPECT_EQ(f.excitationSlopeDepth[c], 10000.0f);
  }
}

TEST(AnalysisFrame, GrowingPeaksKeepsTheirValuesAndAddsZeros) {
  AnalysisFrame f;
  // The mask 0x7 yields all three peak arrays, which the loop below relies on when it indexes them
  // without asking for their bits.
  ASSERT_EQ(f.AllocPeaks(10, 0x7, 0, 1), ChunkResult::kOk);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(f.peakMagnitudes[i], 10000.0f);
    EXPECT_EQ(f.peakFrequencies[i], 0.0f);
    EXPECT_EQ(f.peakPhases[i], 0.0f);
    f.peakMagnitudes[i] = -10.0f - i;
    f.peakFrequencies[i] = 100.0f * (i + 1);
  }
  ASSERT_EQ(f.AllocPeaks(20, 0x7, 0, 1), ChunkResult::kOk);
  EXPECT_EQ(f.peakCount, 20);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(f.peakMagnitudes[i], -10.0f - i);
    EXPECT_EQ(f.peakFrequencies[i], 100.0f * (i + 1));
  }
  for (int32_t i = 10; i < 20; ++i) {
    // Entries added by growth start at zero, whereas magnitudes from the first allocation start at
    // 10000. A caller that grows the peaks cannot recognise the new entries by the initial value.
    EXPECT_EQ(f.peakMagnitudes[i], 0.0f);
    EXPECT_EQ(f.peakFrequencies[i], 0.0f);
  }
  // Flags pass through the peak form; other content bits do not.
  ASSERT_EQ(f.AllocPeaks(20, 0x7 | 0x40000000 | 0x200, 0, 1), ChunkResult::kOk);
  // Two bits were added to the 0x7 request. 0x40000000 comes through and reads as CompactPeaks,
  // while 0x200 is dropped and Pitch stays clear.
  EXPECT_TRUE(f.Has(FC::CompactPeaks));
  EXPECT_FALSE(f.Has(FC::Pitch));
}

TEST(AnalysisFrame, ResonanceRequestsAreLimitedToTwentyFive) {
  AnalysisFrame f;
  // Asking for 40 succeeds and quietly yields 25, so a caller has to read resonanceCount back
  // instead of trusting the number it passed.
  ASSERT_EQ(f.AllocResonances(1, 40, 1), ChunkResult::kOk);
  EXPECT_EQ(f.resonanceCount[1], 25);
  EXPECT_TRUE(f.Has(FC::Resonances1));
  // Slot 24 is the last one granted; it shows that new resonances start at 1000, -20 and 200 right
  // up to the cap.
  EXPECT_EQ(f.resonances[1][24]->centreFrequency, 1000.0);
  EXPECT_EQ(f.resonances[1][24]->gainDb, -20.0);
  EXPECT_EQ(f.resonances[1][24]->bandwidth, 200.0);

  // A request for none is a success that leaves the bit clear and creates no object, in keeping
  // with the rule that a set bit means at least one resonance.
  ASSERT_EQ(f.AllocResonances(0, 0, 1), ChunkResult::kOk);
  EXPECT_FALSE(f.Has(FC::Resonances0));
  EXPECT_EQ(f.resonances[0][0], nullptr);

  // The excitation holds one resonance per channel, so a request for 5 is cut to 1.
  ASSERT_EQ(f.AllocExcitation(0, 5, 1), ChunkResult::kOk);
  EXPECT_EQ(f.excitationResonanceCount[0], 1);
  // An excitation asked for without an excitation resonance is not added.
  ASSERT_EQ(f.AllocExcitation(1, 0, 1), ChunkResult::kOk);
  EXPECT_FALSE(f.Has(FC::Excitation1));

  // Shrinking to a smaller positive count destroys the objects beyond it.
  ASSERT_EQ(f.AllocResonances(1, 3, 1), ChunkResult::kOk);
  EXPECT_EQ(f.resonanceCount[1], 3);
  // Slot 3 is the first beyond the new count. RemoveResonance behaves differently and leaves the
  // spare object in its slot.
  EXPECT_EQ(f.resonances[1][3], nullptr);
}

TEST(AnalysisFrame, FreeingTheScalarsResetsThemAndKeepingStorageResetsTheShape) {
  AnalysisFrame f;
  FrameContentSizes s;
  s.maskLow = LowWord(FC::Pitch | FC::SpectralShape | FC::WindowType);
  ASSERT_EQ(f.AllocContent(s, 1), ChunkResult::kOk);
  f.pitch = 220.0f;
  f.windowType = 2;
  f.spectralShape->SetValue(0.5, 7.0f);
  const Envelope* shape = f.spectralShape.get();
  // The last argument keeps storage, but scalars have none to keep and return to their unset
  // values all the same.
  f.FreeContent(LowWord(FC::Pitch | FC::SpectralShape | FC::WindowType), 0, 1);
  EXPECT_EQ(f.pitch, 0.0f);
  EXPECT_EQ(f.windowType, 0xFF);
  EXPECT_EQ(f.contentMask, 0u);
  // The envelope is the same object, yet it is back to two points and reads 0 at 0.5 instead of
  // the 7 stored above. Whoever reuses it does not see the previous shape.
  EXPECT_EQ(f.spectralShape.get(), shape);
  EXPECT_EQ(f.spectralShape->GetCount(), 2);
  EXPECT_EQ(f.spectralShape->GetValue(0.5), 0.0);
}

TEST(AnalysisFrame, FreeingLeavesTheFlagsAndThePitchNormalisedBit) {
  AnalysisFrame f;
  f.contentMask = FC::Flags | FC::PitchNormalised;
  // Requests every bit of both words, so the two groups survive because FreeContent spares them,
  // not because the caller left them out.
  f.FreeContent(0xFFFFFFFF, 0xFFFFFFFF, 0);
  EXPECT_EQ(f.contentMask, FC::Flags | FC::PitchNormalised);
}

TEST(AnalysisFrame, CopyingAPitchInCentsKeepsItsUnit) {
  AnalysisFrame source;
  // Scalar contents own no storage, so setting the bits by hand is enough to make the frame hold a
  // pitch.
  source.contentMask = FC::Pitch | FC::PitchInCents;
  source.pitch = -1200.0f;
  AnalysisFrame d;
  ASSERT_EQ(source.CopyContent(d, 0xFFFFFFFF, 0, 0), ChunkResult::kOk);
  // The unit flag has to travel with the number; without it, -1200 would be read as a frequency in
  // Hz.
  EXPECT_TRUE(d.Has(FC::PitchInCents));
  EXPECT_EQ(d.pitch, -1200.0f);
  // 1/1200 is taken as the float 0.00083333335.
  EXPECT_NEAR(d.GetPitchHz(), 440.0 * std::exp2(-1200.0 * static_cast<double>(1.0f / 1200.0f)), 1e-9);
}

TEST(AnalysisFrame, CopyingAnExcitationWithoutExcitationResonanceKeepsIt) {
  AnalysisFrame source;
  // The bit is set with no excitation resonance allocated. AllocExcitation does not add the bit
  // for a count of zero, so a copy that relied on it alone would lose the gain and slope values.
  source.contentMask = FC::Excitation0;
  source.excitationGain[0] = -12.0f;
  source.excitationSlopeDepth[0] = 40.0f;
  source.excitationSlope[0] = -0.001f;
  AnalysisFrame d;
  ASSERT_EQ(source.CopyContent(d, LowWord(FC::Known), 0, 0), ChunkResult::kOk);
  EXPECT_TRUE(d.Has(FC::Excitation0));
  EXPECT_EQ(d.excitationGain[0], -12.0f);
  EXPECT_EQ(d.excitationSlopeDepth[0], 40.0f);
  EXPECT_EQ(d.excitationSlope[0], -0.001f);
}

TEST(AnalysisFrame, TheSecondCopyKeepsTheDestinationsUnitAndTimeAndClonesTheShapes) {
  AnalysisFrame source;
  FrameContentSizes s;
  s.maskLow = LowWord(FC::SpectralShape | FC::Pitch | FC::ResidualMagnitudes);
  s.residualCount = 4;
  ASSERT_EQ(source.AllocContent(s, 1), ChunkResult::kOk);
  source.contentMask |= FC::PitchInCents | FC::CompactPeaks | FC::SpreadResidual;
  source.pitch = 100.0f;
  source.time = 3.0;
  source.spectralShape->SetValue(0.5, 9.0f);
  AnalysisFrame d;
  d.time = 1.0;
  // A null destination is reported through the result code instead of being dereferenced.
  EXPECT_EQ(source.CopyContentInto(nullptr, 0xFFFFFFFF, 0), ChunkResult::kNoDestination);
  ASSERT_EQ(source.CopyContentInto(&d, 0xFFFFFFFF, 0), ChunkResult::kOk);
  EXPECT_EQ(d.time, 1.0);
  // The number is copied without conversion while the unit flag is not, so 100 stored as cents
  // arrives in a frame that reads it as Hz. Callers have to make the units agree before using this
  // copy.
  EXPECT_EQ(d.pitch, 100.0f);
  EXPECT_FALSE(d.Has(FC::PitchInCents));
  EXPECT_FALSE(d.Has(FC::CompactPeaks));
  EXPECT_TRUE(d.Has(FC::SpreadResidual));
  ASSERT_NE(d.spectralShape, nullptr);
  // A separate object with the same value: each frame owns its shape, and changing or freeing one
  // leaves the other intact.
  EXPECT_NE(d.spectralShape.get(), source.spectralShape.get());
  EXPECT_EQ(d.spectralShape->GetValue(0.5), 9.0);
}

TEST(AnalysisFrame, RemovingAResonanceMovesTheLaterOnesDown) {
  AnalysisFrame f;
  ASSERT_EQ(f.AllocResonances(0, 3, 1), ChunkResult::kOk);
  // The slots get centres 100, 200, 300 and bandwidths 50, 51, 52. Removing slot 0 must then leave
  // 200 in slot 0 and 52 in slot 1.
  for (int32_t i = 0; i < 3; ++i) f.resonances[0][i]->Set(100.0 * (i + 1), -1.0 * i, 50.0 + i);
  // Valid indices run from 0 to the count minus one, so 3 is refused with three resonances
  // present. A refused call leaves the count as it was, as the later check for 2 confirms.
  EXPECT_EQ(f.RemoveResonance(0, 3), ChunkResult::kBadIndex);
  EXPECT_EQ(f.RemoveResonance(0, -1), ChunkResult::kBadIndex);
  ASSERT_EQ(f.RemoveResonance(0, 0), ChunkResult::kOk);
  EXPECT_EQ(f.resonanceCount[0], 2);
  EXPECT_EQ(f.resonances[0][0]->centreFrequency, 200.0);
  EXPECT_EQ(f.resonances[0][1]->bandwidth, 52.0);
  EXPECT_NE(f.resonances[0][2], nullptr);  // kept for reuse
  ASSERT_EQ(f.RemoveResonance(0, 1), ChunkResult::kOk);
  ASSERT_EQ(f.RemoveResonance(0, 0), ChunkResult::kOk);
  // Removing the last resonance clears the bit, so a set bit still means a count of at least one.
  EXPECT_FALSE(f.Has(FC::Resonances0));

  ASSERT_EQ(f.AllocExcitation(1, 1, 1), ChunkResult::kOk);
  ASSERT_EQ(f.RemoveExcitationResonance(1, 0), ChunkResult::kOk);
  EXPECT_EQ(f.excitationResonanceCount[1], 0);
  // Unlike the resonances, the excitation keeps its bit at a count of zero, since its gain and
  // slope are still content.
  EXPECT_TRUE(f.Has(FC::Excitation1));
}

TEST(AnalysisFrame, PitchReadsInEitherUnit) {
  AnalysisFrame f;
  // Without the unit flag the stored number is in Hz. Cents are counted from 440, so 880 gives
  // 1200 * log2(2) = 1200.
  f.pitch = 880.0f;
  EXPECT_DOUBLE_EQ(f.GetPitchHz(), 880.0);
  EXPECT_NEAR(f.GetPitchCents(), 1200.0f, 1e-3);
  f.pitch = 0.0f;
  // A pitch of zero has no logarithm, so -FLT_MAX stands for it in cents, and the end of this test
  // shows that value reading back as 0 Hz.
  EXPECT_EQ(f.GetPitchCents(), -FLT_MAX);
  f.contentMask = FC::PitchInCents;
  f.pitch = 1200.0f;
  EXPECT_NEAR(f.GetPitchHz(), 880.0, 1e-4);
  EXPECT_EQ(f.GetPitchCents(), 1200.0f);
  f.pitch = -FLT_MAX;
  EXPECT_EQ(f.GetPitchHz(), 0.0);
}

// Folding adds the excitation's curve and gain to each resonance gain and then drops the
// excitation. The curve is (exp(frequency * slope) - 1) * depth. At 500 it is (exp(-0.5) - 1) *
// 60, about -23.6, so a gain of 6 becomes -23.6 + 6 - 10, about -27.6.
TEST(AnalysisFrame, FoldingTheExcitationGivesResonancesTheirAbsoluteLevel) {
  AnalysisFrame f;
  ASSERT_EQ(f.AllocResonances(0, 2, 1), ChunkResult::kOk);
  f.contentMask |= FC::Excitation0;
  f.excitationGain[0] = -10.0f;
  f.excitationSlopeDepth[0] = 60.0f;
  f.excitationSlope[0] = -0.001f;
  f.resonances[0][0]->Set(500.0, 6.0, 100.0);
  f.resonances[0][1]->Set(2000.0, 3.0, 100.0);
  // The slope is widened from the float, because the double -0.001 is a slightly different number
  // and the tolerance is just 1e-9.
  const double curve500 = (std::exp(500.0 * static_cast<double>(-0.001f)) - 1.0) * 60.0;
  EXPECT_NEAR(f.ExcitationLevelDb(0, 500.0f), curve500, 1e-9);
  // Channel 1 has no excitation and contributes a level of zero.
  EXPECT_EQ(f.ExcitationLevelDb(1, 500.0f), 0.0);
  ASSERT_EQ(f.FoldExcitationIntoResonances(0), ChunkResult::kOk);
  // The bit has to go once the level sits in the gains, or a later reader would add the excitation
  // a second time.
  EXPECT_FALSE(f.Has(FC::Excitation0));
  EXPECT_NEAR(f.resonances[0][0]->gainDb, curve500 + 6.0 - 10.0, 1e-9);
  EXPECT_NEAR(f.resonances[0][1]->gainDb, (std::exp(2000.0 * static_cast<double>(-0.001f)) - 1.0) * 60.0 - 7.0, 1e-9);

  // Without resonances the excitation is still released.
  AnalysisFrame g;
  g.contentMask = FC::Excitation1;
  ASSERT_EQ(g.FoldExcitationIntoResonances(1), ChunkResult::kOk);
  EXPECT_EQ(g.contentMask, 0u);
  ASSERT_EQ(f.FreeResonances(0), ChunkResult::kOk);
  EXPECT_FALSE(f.Has(FC::Resonances0));
}

TEST(AnalysisFrame, TheRegistryMakesFramesForBothTypeCodes) {
  for (const char* code : {"FRM2", "FRM "}) {
    // MakeChunkType takes an array of five characters, which the loop variable has decayed from,
    // hence the cast back. It holds for literals of exactly four characters, so the trailing blank
    // in "FRM " is needed. The unique_ptr takes ownership of the created chunk.
    std::unique_ptr<ChunkObject> chunk(
        ChunkTypeRegistry::Library().Create(MakeChunkType(*reinterpret_cast<const char(*)[5]>(code))));
    ASSERT_NE(dynamic_cast<AnalysisFrame*>(chunk.get()), nullptr) << code;
  }
}

}  // namespace
