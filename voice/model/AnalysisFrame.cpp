// Construction, allocation, release and copying of frame contents by content mask.
#include "voice/model/AnalysisFrame.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "voice/model/PitchAccessors.h"
#include "voice/base/ChunkTypeRegistry.h"

namespace {

// Both type codes are tied to the same factory at static initialisation. The constructor passes
// kTypeCode to the base whichever code was looked up, so a frame made through the legacy code
// starts out with the current one.
const ChunkTypeRegistration kRegistration(AnalysisFrame::Create, AnalysisFrame::kTypeCode);
const ChunkTypeRegistration kLegacyRegistration(AnalysisFrame::Create, AnalysisFrame::kLegacyTypeCode);

using FC = FrameContent;

// Bits that AllocPeaks and AllocResidual let through besides their own group: the flags of
// the low word and the high-word bits that name no content.
constexpr uint32_t kPassThroughLow = LowWord(FC::Flags);
constexpr uint32_t kPassThroughHigh = ~HighWord(FC::Known);

// Bounds of the channels' residual envelopes (dB) and of the wide-range envelope.
constexpr float kResidualEnvelopeMin = -100.0f;
constexpr float kResidualEnvelopeMax = 10.0f;
constexpr float kWideRangeLimit = 20000.0f;
// The preset kinds of the spectral and residual shapes: points and samples over -200..200.
constexpr int32_t kSpectralShapeKind = 0;
constexpr int32_t kResidualShapeKind = 3;

// Counts go through here before they size a vector, because a negative count cast to size_t would
// turn into an enormous length. Resonance and excitation counts are bounded with std::clamp
// instead.
int32_t NonNegative(int32_t count) { return count > 0 ? count : 0; }

template <typename T>
void Release(std::vector<T>& v) {
  // Swapping with an empty temporary hands the memory back, which clear() would not do.
  // ResetKeepingStorage relies on that difference and uses clear().
  std::vector<T>().swap(v);
}

// Makes an array of a counted group hold `count` values.
template <typename T>
void Provide(std::vector<T>& v, int32_t count) {
  // An array that is already long enough is left as it is, old values included; one that is too
  // short is refilled completely with T{}. A caller that needs defined contents must fill the
  // array afterwards.
  if (v.size() < static_cast<size_t>(count)) v.assign(static_cast<size_t>(count), T{});
}

// One array of the peak or residual group with its initial value.
struct GroupArray {
  FrameContentMask bit;
  // Points at the frame's own member vector and owns nothing, so a table of these must not outlive
  // the call that builds it.
  std::vector<float>* values;
  float initial;
};

// The peak and residual rule: a request that names a new array, or a present one with a
// larger count, fixes the group's count; growing keeps the values of present arrays.
template <size_t N>
void AllocCountedGroup(const GroupArray (&arrays)[N], FrameContentMask requested, FrameContentMask present,
                       FrameContentMask added, int32_t& count, int32_t wanted, bool initialise) {
  FrameContentMask group = 0;
  for (const GroupArray& a : arrays) group |= a.bit;
  // The comparison is with the group's count, not with vector sizes, since a vector may be longer
  // than the count in use.
  const bool grows = wanted > count;
  // With 40 peaks present, asking for 30 of the same arrays ends here and the count stays 40.
  // Asking for 60 goes on and zeroes entries 40 to 59 of the present arrays. Asking for 30 with an
  // array that is not yet present also goes on, and the whole group's count becomes 30.
  if ((added & group) == 0 && !((requested & present & group) != 0 && grows)) return;
  for (const GroupArray& a : arrays) {
    std::vector<float>& v = *a.values;
    // All present arrays of the group take part when it grows, also those the request does not
    // name, because they share one count and each must be long enough for it.
    if (added & a.bit) {
      if (grows) v.assign(static_cast<size_t>(wanted), 0.0f);
      Provide(v, wanted);
      // The initial value applies to newly added arrays. Entries gained by a present array become
      // 0 even where the initial value is different, as with the peak magnitudes.
      if (initialise) std::fill_n(v.begin(), wanted, a.initial);
    } else if ((present & a.bit) && grows) {
      // Storage kept from an earlier release may be larger; the added entries are 0 anyway.
      if (v.size() < static_cast<size_t>(wanted)) v.resize(static_cast<size_t>(wanted), 0.0f);
      std::fill(v.begin() + count, v.begin() + wanted, 0.0f);
    }
  }
  // Has to come last: the loop takes the old count as the start of the tail it zeroes.
  count = wanted;
}

// The object set aside, value-initialised again, or a new one.
template <typename T>
std::unique_ptr<T> Reused(std::unique_ptr<T>& spare) {
  if (spare == nullptr) return std::make_unique<T>();
  *spare = T{};
  // The move is explicit because spare is a reference. It leaves the spare slot null, so the
  // object has one owner and the slot can take another object later.
  return std::move(spare);
}

// Moves an owned object aside (one of a kind is enough; a second is released).
template <typename T>
void PutAside(std::unique_ptr<T>& member, std::unique_ptr<T>& spare) {
  // The member ends up null in either case, which is what makes the next allocation take the spare
  // or build a new object.
  if (member == nullptr) return;
  if (spare == nullptr)
    spare = std::move(member);
  else
    member.reset();
}

}  // namespace

AnalysisFrame::AnalysisFrame() : ChunkObject(kTypeCode) {}

// Releases what contentMask still names. Objects that no bit names, and the ones set aside, go
// with the destructors of the members that hold them.
AnalysisFrame::~AnalysisFrame() { FreeContent(LowWord(FC::Known), HighWord(FC::Known), 0); }

// Gives null instead of throwing when there is no memory for the frame; otherwise the caller
// receives a plain pointer to a new object.
ChunkObject* AnalysisFrame::Create() { return new (std::nothrow) AnalysisFrame(); }

// ---- allocation ----

ChunkResult AnalysisFrame::AllocContent(FrameContentSizes sizes, bool initialise) {
  // Turns an exhausted heap into a result code. Groups completed before the failure stay allocated
  // with their bits set, since the work proceeds group by group and is not rolled back.
  try {
    return AllocContentGroups(sizes, initialise);
  } catch (const std::bad_alloc&) {
    return ChunkResult::kNoMemory;
  }
}

ChunkResult AnalysisFrame::AllocContentGroups(const FrameContentSizes& sizes, bool initialise) {
  const FrameContentMask requested = MakeContentMask(sizes.maskLow, sizes.maskHigh);
  const FrameContentMask present = contentMask;
  // `present` is a snapshot from entry, so later tests are not disturbed by bits set along the
  // way. `added` is edited as groups are handled: a group that turns out empty is struck from it,
  // because the merge at the end puts whatever is left into contentMask.
  FrameContentMask added = requested & ~present;
  const bool init = initialise;

  // An excitation comes with at least one excitation resonance; asked for again it is
  // reworked like a new one.
  for (int32_t c = 0; c < kChannels; ++c) {
    const FrameContentMask bit = FC::Excitation[c];
    if (!(requested & bit)) continue;
    // A count below 1 empties the channel's list and keeps the request from adding the bit, yet a
    // bit that was already present stays. CopyInto depends on this and sets the bit itself for an
    // excitation without resonances.
    if (sizes.excitationCount[c] < 1) {
      excitationResonanceCount[c] = 0;
      added &= ~bit;
    } else {
      added |= bit;
    }
  }

  const GroupArray peaks[] = {{FC::PeakMagnitudes, &peakMagnitudes, kUnsetValue},
                              {FC::PeakFrequencies, &peakFrequencies, 0.0f},
                              {FC::PeakPhases, &peakPhases, 0.0f}};
  // Runs before the bits are merged and works from the masks taken at entry; the helper itself
  // never touches contentMask, so the line after it must record the new arrays.
  AllocCountedGroup(peaks, requested, present, added, peakCount, NonNegative(sizes.peakCount), init);
  contentMask |= added & FC::Peaks;

  // The residual follows the peaks' rule, so that a present residual asked for with a
  // larger count grows instead of being overrun by a copy.
  const GroupArray residual[] = {{FC::ResidualMagnitudes, &residualMagnitudes, 0.0f},
                                 {FC::ResidualPhases, &residualPhases, 0.0f}};
  AllocCountedGroup(residual, requested, present, added, residualCount, NonNegative(sizes.residualCount), init);
  contentMask |= added & FC::Residual;

  {
    const int32_t wanted = NonNegative(sizes.waveformCount);
    // Unlike peaks, a growing waveform loses its samples: with 100 held and 200 wanted the result
    // is 200 zeros. A present waveform asked for with the same or a smaller count is left alone.
    if ((added & FC::Waveform) || ((requested & present & FC::Waveform) && wanted > waveformCount)) {
      if (wanted > waveformCount) waveform.assign(static_cast<size_t>(wanted), 0);
      Provide(waveform, wanted);
      // Needed when existing storage was long enough, since Provide then leaves the old samples in
      // place.
      if (init) std::fill_n(waveform.begin(), wanted, int16_t{0});
      waveformCount = wanted;
      contentMask |= FC::Waveform;
    }
  }

  struct ShapeSlot {
    FrameContentMask bit;
    std::unique_ptr<Envelope>* shape;
    int32_t kind;
  };
  for (const ShapeSlot& s : {ShapeSlot{FC::SpectralShape, &spectralShape, kSpectralShapeKind},
                             ShapeSlot{FC::ResidualShape, &residualShape, kResidualShapeKind}}) {
    // Tests the request and not `added`, so asking for a shape that is already present resets it.
    // A caller that wants to keep its contents must leave the bit out.
    if (!(requested & s.bit)) continue;
    if (*s.shape == nullptr) *s.shape = NewEnvelopeOfKind(s.kind);
    (*s.shape)->Reset();
    contentMask |= s.bit;
  }

  // A block can exist without its bit after FreeContent with keepStorage. It is then taken up
  // again as it stands, with its former values; a block that has to be obtained through Reused
  // comes value-initialised.
  if ((added & FC::FeatureBlock) && featureBlock == nullptr) featureBlock = NewFeatureBlock();
  if ((added & FC::VoiceFeatures) && voiceFeatures == nullptr) voiceFeatures = Reused(setAside_.voiceFeatures);
  if ((added & FC::TripleBlock) && tripleBlock == nullptr) tripleBlock = Reused(setAside_.tripleBlock);
  if ((added & FC::VoiceTypeWeights) && voiceTypeWeights == nullptr)
    voiceTypeWeights = Reused(setAside_.voiceTypeWeights);
  contentMask |= added & (FC::FeatureBlock | FC::VoiceFeatures | FC::TripleBlock | FC::VoiceTypeWeights);

  if ((added & FC::WideRangeEnvelope) && wideRangeEnvelope == nullptr) {
    wideRangeEnvelope = NewConfiguredEnvelope(EnvelopeInterpolation::Cubic, -kWideRangeLimit, kWideRangeLimit);
    // Sets the bit for a newly made envelope. If one was still held without its bit, this branch
    // is skipped and the final merge of `added` sets the bit.
    contentMask |= FC::WideRangeEnvelope;
  }

  // The free-length arrays are made anew for a new request, and for a present one asked for
  // with a larger count (which a copy would overrun).
  auto renews = [&](FrameContentMask bit, int32_t held, int32_t wanted) {
    // With 8 values held, a present array asked for with 8 is untouched, while a request for 12
    // replaces it with 12 zeros and drops the old values. A new bit renews the array whatever its
    // size.
    return (added & bit) || ((requested & present & bit) && wanted > held);
  };
  {
    const int32_t wanted = NonNegative(sizes.arrayACount);
    if (renews(FC::ArrayA, arrayACount, wanted)) {
      // The old memory is given back before the new array is requested, so the two do not exist
      // side by side.
      Release(arrayA);
      arrayA.assign(static_cast<size_t>(wanted), 0.0f);
      arrayACount = wanted;
      contentMask |= FC::ArrayA;
    }
  }
  {
    const int32_t wanted = NonNegative(sizes.arrayPairCount);
    if (renews(FC::ArrayPair, arrayPairCount, wanted)) {
      Release(arrayPairFirst);
      Release(arrayPairSecond);
      arrayPairFirst.assign(static_cast<size_t>(wanted), 0.0f);
      arrayPairSecond.assign(static_cast<size_t>(wanted), 0.0f);
      // The block belongs to the pair and is renewed with it: the one held before is destroyed and
      // replaced by a value-initialised one.
      arrayPairBlock = Reused(setAside_.arrayPairBlock);
      arrayPairCount = wanted;
      contentMask |= FC::ArrayPair;
    }
  }
  {
    const int32_t wanted = NonNegative(sizes.arrayBCount);
    if (renews(FC::ArrayB, arrayBCount, wanted)) {
      Release(arrayB);
      arrayB.assign(static_cast<size_t>(wanted), 0.0f);
      arrayBCount = wanted;
      contentMask |= FC::ArrayB;
    }
  }
  {
    const int32_t wanted = NonNegative(sizes.codeCount);
    if (renews(FC::CodeIndices, codeCount, wanted)) {
      Release(codeIndices);
      codeCount = wanted;
      if (wanted < 1) {
        // An empty code array is represented by an absent bit. The bit must leave `added` too, or
        // the merge at the end of the method would set it again.
        contentMask &= ~FC::CodeIndices;
        added &= ~FC::CodeIndices;
      } else {
        // Initialised entries start at -1, which cannot be confused with index 0; without
        // initialisation they are 0.
        codeIndices.assign(static_cast<size_t>(wanted), init ? -1 : 0);
        contentMask |= FC::CodeIndices;
      }
    }
  }

  // This envelope gets no kind or range here, in contrast to the other envelopes of the frame.
  if ((added & FC::AlignmentCurve) && alignmentCurve == nullptr) alignmentCurve = NewEnvelope();
  contentMask |= added & FC::AlignmentCurve;

  for (int32_t c = 0; c < kChannels; ++c) {
    const FrameContentMask resonanceBit = FC::Resonances[c];
    // Resonances asked for again are adjusted to the new count in either direction. Objects that
    // remain in their slots keep their contents, and `initialise` plays no part.
    if ((added & resonanceBit) || (requested & present & resonanceBit)) {
      const int32_t wanted = sizes.resonanceCount[c];
      auto& slots = resonances[c];
      // Going from 5 to 3 destroys the objects from slot 3 upwards. With a wanted count of 0 or
      // less the objects stay in their slots, and just the count and the bit are withdrawn below.
      if (wanted > 0 && wanted < resonanceCount[c])
        for (int32_t i = wanted; i < kMaxResonances; ++i) slots[static_cast<size_t>(i)].reset();
      resonanceCount[c] = std::clamp(wanted, 0, kMaxResonances);
      // Fills the empty slots below the count, so that code walking the list up to resonanceCount
      // can dereference each entry. Slots still holding an object from earlier reuse it.
      for (int32_t i = 0; i < resonanceCount[c]; ++i)
        if (slots[static_cast<size_t>(i)] == nullptr) slots[static_cast<size_t>(i)] = std::make_unique<ResonanceChunk>();
      // A resonance bit stands for at least one resonance. RemoveResonance keeps the same rule
      // when it takes out the last one.
      if (resonanceCount[c] == 0) {
        contentMask &= ~resonanceBit;
        added &= ~resonanceBit;
      } else {
        contentMask |= resonanceBit;
      }
    }
    const FrameContentMask excitationBit = FC::Excitation[c];
    // An excitation requested with a count of 1 or more was put into `added` at the top even if it
    // was present, so this branch also resizes an existing one. A larger count is cut to
    // kMaxExcitationResonances.
    if (added & excitationBit) {
      excitationResonanceCount[c] = std::clamp(sizes.excitationCount[c], 0, kMaxExcitationResonances);
      for (int32_t i = 0; i < excitationResonanceCount[c]; ++i)
        if (excitationResonance[c][static_cast<size_t>(i)] == nullptr)
          excitationResonance[c][static_cast<size_t>(i)] = std::make_unique<ResonanceChunk>();
      contentMask |= excitationBit;
    }
    const FrameContentMask envelopeBit = FC::ResidualEnvelope[c];
    if (requested & envelopeBit) {
      if (residualEnvelope[c] == nullptr)
        residualEnvelope[c] =
            NewConfiguredEnvelope(EnvelopeInterpolation::Linear, kResidualEnvelopeMin, kResidualEnvelopeMax);
      // As with the shapes, a request resets the envelope even if it was present, so it discards
      // what the envelope held.
      residualEnvelope[c]->Reset();
      contentMask |= envelopeBit;
    }
  }

  // Scalars, flags and bits that name no storage.
  contentMask |= added;
  return ChunkResult::kOk;
}

ChunkResult AnalysisFrame::AllocPeaks(int32_t count, uint32_t maskLow, uint32_t maskHigh, bool initialise) {
  FrameContentSizes sizes;
  // Bits of other groups are dropped: a mask naming peaks and the waveform allocates peaks alone.
  // The bits let through need no storage and reach contentMask through the final merge in
  // AllocContentGroups.
  sizes.maskLow = maskLow & (LowWord(FC::Peaks) | kPassThroughLow);
  sizes.maskHigh = maskHigh & kPassThroughHigh;
  sizes.peakCount = count;
  return AllocContent(sizes, initialise);
}

ChunkResult AnalysisFrame::AllocResidual(int32_t count, uint32_t maskLow, uint32_t maskHigh, bool initialise) {
  FrameContentSizes sizes;
  sizes.maskLow = maskLow & (LowWord(FC::Residual) | kPassThroughLow);
  sizes.maskHigh = maskHigh & kPassThroughHigh;
  sizes.residualCount = count;
  return AllocContent(sizes, initialise);
}

ChunkResult AnalysisFrame::AllocExcitation(int32_t channel, int32_t count, bool initialise) {
  // The channel indexes both the bit table and the count array, so it has to be checked before
  // either is used.
  if (channel < 0 || channel >= kChannels) return ChunkResult::kBadIndex;
  FrameContentSizes sizes;
  sizes.maskLow = LowWord(FC::Excitation[channel]);
  sizes.excitationCount[channel] = count;
  return AllocContent(sizes, initialise);
}

ChunkResult AnalysisFrame::AllocResonances(int32_t channel, int32_t count, bool initialise) {
  if (channel < 0 || channel >= kChannels) return ChunkResult::kBadIndex;
  FrameContentSizes sizes;
  sizes.maskLow = LowWord(FC::Resonances[channel]);
  sizes.resonanceCount[channel] = count;
  return AllocContent(sizes, initialise);
}

ChunkResult AnalysisFrame::AllocResidualEnvelope(int32_t channel, bool initialise) {
  if (channel < 0 || channel >= kChannels) return ChunkResult::kBadIndex;
  FrameContentSizes sizes;
  sizes.maskLow = LowWord(FC::ResidualEnvelope[channel]);
  return AllocContent(sizes, initialise);
}

namespace {

// Narrows the caller's mask to the bits a method is responsible for. Only the low word is filled
// in; the counts keep the defaults of FrameContentSizes.
FrameContentSizes FixedSet(uint32_t maskLow, FrameContentMask set) {
  FrameContentSizes sizes;
  sizes.maskLow = maskLow & LowWord(set);
  return sizes;
}

constexpr FrameContentMask kShapeSet = FC::SpectralShape | FC::Pitch | FC::PeakLevel | FC::PitchNormalised |
                                       FC::Resonances0 | FC::Excitation0 | FC::ResidualEnvelope0 | FC::Resonances1 |
                                       FC::Excitation1 | FC::ResidualEnvelope1;

}  // namespace

ChunkResult AnalysisFrame::AllocShapeContent(uint32_t maskLow, bool initialise) {
  return AllocContent(FixedSet(maskLow, kShapeSet), initialise);
}
ChunkResult AnalysisFrame::AllocResidualShapeContent(uint32_t maskLow, bool initialise) {
  return AllocContent(FixedSet(maskLow, FC::ResidualShape | FC::ResidualLevel), initialise);
}
ChunkResult AnalysisFrame::AllocWaveformLevel(uint32_t maskLow, bool initialise) {
  return AllocContent(FixedSet(maskLow, FC::WaveformLevel), initialise);
}
ChunkResult AnalysisFrame::AllocWindowContent(uint32_t maskLow, bool initialise) {
  return AllocContent(FixedSet(maskLow, FC::WindowType | FC::WindowLength), initialise);
}
ChunkResult AnalysisFrame::AllocCodeIndices(uint32_t maskLow, bool initialise) {
  return AllocContent(FixedSet(maskLow, FC::CodeIndices), initialise);
}

// ---- reuse ----

std::unique_ptr<FeatureBlock> AnalysisFrame::NewFeatureBlock() { return Reused(setAside_.featureBlock); }

std::unique_ptr<Envelope> AnalysisFrame::NewEnvelope() {
  for (auto& spare : setAside_.envelopes) {
    if (spare == nullptr) continue;
    spare->Renew();
    // Moving out leaves the slot null, which frees it for a later ReserveEnvelope or
    // ResetKeepingStorage. The spare is renewed first because it may come from a different use.
    return std::move(spare);
  }
  return std::make_unique<Envelope>();
}

// Puts one prepared envelope into the first free spare slot, configured with `points` where
// NewConfiguredEnvelope passes 1. If all slots are taken the call has no effect. NewEnvelope later
// hands the spare out.
void AnalysisFrame::ReserveEnvelope(int32_t points) {
  for (auto& spare : setAside_.envelopes) {
    if (spare != nullptr) continue;
    spare = std::make_unique<Envelope>();
    spare->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0.0f, 0.0f,
                     0.0f, points, false, false);
    spare->Renew();
    return;
  }
}

std::unique_ptr<Envelope> AnalysisFrame::NewEnvelopeOfKind(int32_t kind) {
  std::unique_ptr<Envelope> e = NewEnvelope();
  // The kind is applied after NewEnvelope because the envelope may be a spare that served another
  // purpose and had another configuration.
  e->ConfigureKind(kind);
  return e;
}

std::unique_ptr<Envelope> AnalysisFrame::NewConfiguredEnvelope(EnvelopeInterpolation interpolation, float min,
                                                               float max) {
  std::unique_ptr<Envelope> e = NewEnvelope();
  e->Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, interpolation, min, max, 0.0f, 1, false, false);
  return e;
}

ChunkResult AnalysisFrame::ResetKeepingStorage() {
  for (std::vector<float>* v : {&peakFrequencies, &peakMagnitudes, &peakPhases, &residualMagnitudes, &residualPhases,
                                &arrayA, &arrayPairFirst, &arrayPairSecond, &arrayB}) {
    // clear() leaves the capacity alone, so the next assign of a similar size in the peak or
    // residual group needs no allocation. The counts are set to 0 further down to agree with the
    // now empty vectors.
    v->clear();
  }
  waveform.clear();
  codeIndices.clear();

  // Stores the envelope in the first free spare slot and destroys it when none is left. The member
  // is null afterwards either way.
  auto putEnvelopeAside = [this](std::unique_ptr<Envelope>& member) {
    if (member == nullptr) return;
    for (auto& spare : setAside_.envelopes) {
      if (spare == nullptr) {
        spare = std::move(member);
        return;
      }
    }
    member.reset();
  };
  // If there are fewer free slots than envelopes, the order of these calls decides which are kept:
  // the shapes come first and the residual envelopes last.
  putEnvelopeAside(spectralShape);
  putEnvelopeAside(residualShape);
  putEnvelopeAside(wideRangeEnvelope);
  putEnvelopeAside(alignmentCurve);
  for (auto& e : residualEnvelope) putEnvelopeAside(e);
  PutAside(featureBlock, setAside_.featureBlock);
  PutAside(voiceFeatures, setAside_.voiceFeatures);
  PutAside(tripleBlock, setAside_.tripleBlock);
  PutAside(voiceTypeWeights, setAside_.voiceTypeWeights);
  PutAside(arrayPairBlock, setAside_.arrayPairBlock);

  for (int32_t c = 0; c < kChannels; ++c) {
    // Resonance objects are destroyed here and not set aside, so a reused frame builds them anew.
    for (auto& r : resonances[c]) r.reset();
    for (auto& r : excitationResonance[c]) r.reset();
    resonanceCount[c] = 0;
    excitationResonanceCount[c] = 0;
    excitationGain[c] = kUnsetValue;
    excitationSlopeDepth[c] = kUnsetValue;
    excitationSlope[c] = 0.0f;
  }

  frameWord = 0;
  time = 0.0;
  // Clears the whole mask, including the flags and PitchNormalised, which FreeContent leaves
  // standing.
  contentMask = 0;
  peakCount = 0;
  residualCount = 0;
  waveformCount = 0;
  codeCount = 0;
  pitch = 0.0f;
  pitchNormalisedValue = 0.0f;
  tuningOffset = 0.0f;
  pitchMarkPhase = kNoPitchMark;
  // The levels return to kInitialLevel here, whereas FreeContent sets a released level to 0.
  peakLevel = kInitialLevel;
  residualLevel = kInitialLevel;
  waveformLevel = kInitialLevel;
  windowType = kNoWindowType;
  windowLength = 0;
  arrayACount = 0;
  arrayPairCount = 0;
  arrayPairWordA = 0;
  arrayPairWordB = 0;
  arrayBCount = 0;
  SetSize(0);
  SetChunkPosition(-1);
  SetId(0);
  return ChunkResult::kOk;
}

// ---- release ----

ChunkResult AnalysisFrame::FreeContent(uint32_t maskLow, uint32_t maskHigh, bool keepStorage) {
  // Limited to bits that are present, so a caller may pass a mask of everything known.
  // PitchNormalised and the flags are taken out and therefore survive a full release.
  const FrameContentMask named =
      MakeContentMask(maskLow, maskHigh) & contentMask & ~(FC::PitchNormalised | FC::Flags);
  if (named == 0) return ChunkResult::kOk;
  const bool keep = keepStorage;
  auto gone = [&](FrameContentMask bit) { return (named & bit) != 0; };

  auto releaseArray = [&](FrameContentMask bit, std::vector<float>& v) {
    // With keepStorage the array and its group's count stay as they are and just the bit goes, so
    // a later allocation can use the memory again.
    if (gone(bit) && !keep) Release(v);
  };
  releaseArray(FC::PeakMagnitudes, peakMagnitudes);
  releaseArray(FC::PeakFrequencies, peakFrequencies);
  releaseArray(FC::PeakPhases, peakPhases);
  releaseArray(FC::ResidualMagnitudes, residualMagnitudes);
  releaseArray(FC::ResidualPhases, residualPhases);
  if (gone(FC::Waveform) && !keep) Release(waveform);

  for (auto [bit, shape] : {std::pair{FC::SpectralShape, &spectralShape}, std::pair{FC::ResidualShape, &residualShape}}) {
    if (!gone(bit)) continue;
    if (!keep)
      shape->reset();
    else if (*shape != nullptr)
      (*shape)->Reset();
  }
  // Scalars hold no storage, so they are reset whether or not keepStorage is set.
  if (gone(FC::Pitch)) pitch = 0.0f;
  if (gone(FC::PeakLevel)) peakLevel = 0.0f;
  if (gone(FC::ResidualLevel)) residualLevel = 0.0f;
  if (gone(FC::WaveformLevel)) waveformLevel = 0.0f;
  if (gone(FC::WindowType)) windowType = kNoWindowType;
  if (gone(FC::WindowLength)) windowLength = 0;
  // With keepStorage these blocks, envelopes and arrays remain untouched, counts included; they
  // merely lose their bits at the end.
  if (!keep) {
    if (gone(FC::FeatureBlock)) featureBlock.reset();
    if (gone(FC::VoiceFeatures)) voiceFeatures.reset();
    if (gone(FC::TripleBlock)) tripleBlock.reset();
    if (gone(FC::VoiceTypeWeights)) voiceTypeWeights.reset();
    if (gone(FC::AlignmentCurve)) alignmentCurve.reset();
    if (gone(FC::WideRangeEnvelope)) wideRangeEnvelope.reset();
    if (gone(FC::ArrayA)) {
      Release(arrayA);
      arrayACount = 0;
    }
    if (gone(FC::ArrayPair)) {
      Release(arrayPairFirst);
      Release(arrayPairSecond);
      arrayPairBlock.reset();
      arrayPairCount = 0;
    }
    if (gone(FC::ArrayB)) {
      Release(arrayB);
      arrayBCount = 0;
    }
  }
  if (gone(FC::CodeIndices)) {
    // The code indices are given back even with keepStorage, unlike the other arrays.
    Release(codeIndices);
    codeCount = 0;
  }
  for (int32_t c = 0; c < kChannels; ++c) {
    if (gone(FC::Resonances[c])) {
      if (!keep)
        for (auto& r : resonances[c]) r.reset();
      // The count drops to 0 in both cases. With keepStorage the objects remain in their slots,
      // where AllocContentGroups finds them and does not create new ones.
      resonanceCount[c] = 0;
    }
    if (gone(FC::Excitation[c])) {
      if (!keep)
        for (auto& r : excitationResonance[c]) r.reset();
      // The channel's excitation gain, slope and slope depth are not reset here; ExcitationLevelDb
      // checks the bit before it uses the slope values.
      excitationResonanceCount[c] = 0;
    }
    if (gone(FC::ResidualEnvelope[c])) {
      if (!keep)
        residualEnvelope[c].reset();
      else if (residualEnvelope[c] != nullptr)
        residualEnvelope[c]->Reset();
    }
  }

  contentMask &= ~named;
  if (!keep) {
    // Must follow the clearing of the bits, because Has looks at the updated mask. One count
    // serves several arrays of a group, so it cannot be zeroed along with a single array.
    if (!Has(FC::Peaks)) peakCount = 0;
    if (!Has(FC::Residual)) residualCount = 0;
    if (!Has(FC::Waveform)) waveformCount = 0;
  }
  return ChunkResult::kOk;
}

// ---- copies ----

ChunkResult AnalysisFrame::CopyContent(AnalysisFrame& destination, uint32_t maskLow, uint32_t maskHigh,
                                       bool copyTime) {
  return CopyInto(destination, MakeContentMask(maskLow, maskHigh), copyTime, false);
}

// Carries out both public copies. With `second` false a failed allocation ends the copy, and flags
// and time can be carried over. With `second` true the copy continues with whatever the
// destination has, the two shapes are cloned, and of the flags just SpreadResidual can be passed
// on.
ChunkResult AnalysisFrame::CopyInto(AnalysisFrame& d, FrameContentMask mask, bool copyTime, bool second) {
  // Besides being pointless, a copy onto itself would lose data: AllocContent resets the shapes
  // and residual envelopes it is asked for before they are read.
  if (&d == this) return ChunkResult::kOk;
  FrameContentMask selected = mask & contentMask;
  // A residual-envelope bit without an envelope names nothing to copy; it is dropped here.
  for (int32_t c = 0; c < kChannels; ++c) {
    const FrameContentMask bit = FC::ResidualEnvelope[c];
    if ((selected & bit) && residualEnvelope[c] == nullptr) {
      // The bit is also withdrawn from both frames, so this copy can alter its source; that is why
      // the method is not const.
      selected &= ~bit;
      contentMask &= ~bit;
      d.contentMask &= ~bit;
    }
  }

  FrameContentSizes sizes;
  // AllocContent merges requested flags into the destination's mask, so the second mode has to
  // leave them out of the request.
  const FrameContentMask request = second ? selected & ~FC::Flags : selected;
  sizes.maskLow = LowWord(request);
  sizes.maskHigh = HighWord(request);
  sizes.peakCount = peakCount;
  sizes.residualCount = residualCount;
  sizes.waveformCount = waveformCount;
  sizes.codeCount = codeCount;
  sizes.arrayACount = arrayACount;
  sizes.arrayPairCount = arrayPairCount;
  sizes.arrayBCount = arrayBCount;
  for (int32_t c = 0; c < kChannels; ++c) {
    sizes.resonanceCount[c] = resonanceCount[c];
    sizes.excitationCount[c] = excitationResonanceCount[c];
  }
  const ChunkResult allocated = d.AllocContent(sizes, 1);
  // In the second mode the copy goes on after a failure. The checks on d.contentMask and for null
  // pointers below then skip the parts that could not be made.
  if (allocated != ChunkResult::kOk && !second) return allocated;

  auto copyArray = [&](FrameContentMask bit, const auto& from, auto& to, int32_t count) {
    if (!(selected & bit) || !(d.contentMask & bit)) return;
    // Taking the smallest of the count and both sizes keeps the copy within either vector: a count
    // of 64 with 64 source and 48 destination entries copies 48.
    const size_t n = std::min({static_cast<size_t>(NonNegative(count)), from.size(), to.size()});
    std::copy_n(from.begin(), n, to.begin());
  };
  copyArray(FC::PeakMagnitudes, peakMagnitudes, d.peakMagnitudes, peakCount);
  copyArray(FC::PeakFrequencies, peakFrequencies, d.peakFrequencies, peakCount);
  copyArray(FC::PeakPhases, peakPhases, d.peakPhases, peakCount);
  copyArray(FC::ResidualMagnitudes, residualMagnitudes, d.residualMagnitudes, residualCount);
  copyArray(FC::ResidualPhases, residualPhases, d.residualPhases, residualCount);
  copyArray(FC::Waveform, waveform, d.waveform, waveformCount);
  copyArray(FC::CodeIndices, codeIndices, d.codeIndices, codeCount);
  copyArray(FC::ArrayA, arrayA, d.arrayA, arrayACount);
  copyArray(FC::ArrayPair, arrayPairFirst, d.arrayPairFirst, arrayPairCount);
  copyArray(FC::ArrayPair, arrayPairSecond, d.arrayPairSecond, arrayPairCount);
  copyArray(FC::ArrayB, arrayB, d.arrayB, arrayBCount);
  if ((selected & FC::ArrayPair) && (d.contentMask & FC::ArrayPair)) {
    // Assigns the contents, so each frame keeps its own block and no pointer is shared.
    if (arrayPairBlock != nullptr && d.arrayPairBlock != nullptr) *d.arrayPairBlock = *arrayPairBlock;
    d.arrayPairWordA = arrayPairWordA;
    d.arrayPairWordB = arrayPairWordB;
  }

  auto copyEnvelope = [&](FrameContentMask bit, const std::unique_ptr<Envelope>& from, std::unique_ptr<Envelope>& to,
                          bool replace) {
    if (!(selected & bit) || from == nullptr) return;
    if (replace) {
      // CloneNew receives the destination's pointer itself, so this path does not need an envelope
      // from AllocContent, and the bit is set here for the same reason. The other path copies into
      // an existing envelope and skips a missing one.
      from->CloneNew(to);
      d.contentMask |= bit;
    } else if (to != nullptr) {
      from->CopyTo(*to);
    }
  };
  copyEnvelope(FC::SpectralShape, spectralShape, d.spectralShape, second);
  copyEnvelope(FC::ResidualShape, residualShape, d.residualShape, second);
  copyEnvelope(FC::WideRangeEnvelope, wideRangeEnvelope, d.wideRangeEnvelope, false);
  copyEnvelope(FC::AlignmentCurve, alignmentCurve, d.alignmentCurve, false);
  for (int32_t c = 0; c < kChannels; ++c)
    copyEnvelope(FC::ResidualEnvelope[c], residualEnvelope[c], d.residualEnvelope[c], false);

  auto copyBlock = [&](FrameContentMask bit, const auto& from, auto& to) {
    // The value is assigned into the destination's own object. A block missing on either side is
    // passed over.
    if ((selected & bit) && from != nullptr && to != nullptr) *to = *from;
  };
  copyBlock(FC::FeatureBlock, featureBlock, d.featureBlock);
  copyBlock(FC::VoiceFeatures, voiceFeatures, d.voiceFeatures);
  copyBlock(FC::TripleBlock, tripleBlock, d.tripleBlock);
  copyBlock(FC::VoiceTypeWeights, voiceTypeWeights, d.voiceTypeWeights);

  if (selected & FC::WindowType) d.windowType = windowType;
  if (selected & FC::WindowLength) d.windowLength = windowLength;
  if (selected & FC::Pitch) d.pitch = pitch;
  if (selected & FC::PitchNormalised) d.pitchNormalisedValue = pitchNormalisedValue;
  if (selected & FC::PeakLevel) d.peakLevel = peakLevel;
  if (selected & FC::ResidualLevel) d.residualLevel = residualLevel;
  if (selected & FC::WaveformLevel) d.waveformLevel = waveformLevel;

  for (int32_t c = 0; c < kChannels; ++c) {
    if (selected & FC::Resonances[c]) {
      // Uses the smaller count because the destination's list may be shorter, for instance after a
      // failed allocation in the second mode.
      const int32_t n = std::min(resonanceCount[c], d.resonanceCount[c]);
      for (int32_t i = 0; i < n; ++i) {
        const ResonanceChunk* from = resonances[c][static_cast<size_t>(i)].get();
        if (from != nullptr) from->CopyTo(d.resonances[c][static_cast<size_t>(i)].get());
      }
    }
    if (selected & FC::Excitation[c]) {
      // An excitation without an excitation resonance is still an excitation: the request
      // above does not add it, so it is added here rather than lost.
      d.contentMask |= FC::Excitation[c];
      const int32_t n = std::min(excitationResonanceCount[c], d.excitationResonanceCount[c]);
      for (int32_t i = 0; i < n; ++i) {
        const ResonanceChunk* from = excitationResonance[c][static_cast<size_t>(i)].get();
        if (from != nullptr) from->CopyTo(d.excitationResonance[c][static_cast<size_t>(i)].get());
      }
      d.excitationGain[c] = excitationGain[c];
      d.excitationSlopeDepth[c] = excitationSlopeDepth[c];
      d.excitationSlope[c] = excitationSlope[c];
    }
  }

  // Makes the flag equal to the source's, clearing it as well as setting it. AllocContent can only
  // add flags, so one left over in the destination would otherwise go on describing data that has
  // been replaced.
  auto follow = [&](FrameContentMask flag) { d.contentMask = (d.contentMask & ~flag) | (contentMask & flag); };
  const bool residualCopied = (selected & FC::Residual) != 0;
  if (second) {
    // In this mode the flag is set when the source has it, but one already set in the destination
    // is not cleared.
    if (residualCopied && (contentMask & FC::SpreadResidual)) d.contentMask |= FC::SpreadResidual;
    return ChunkResult::kOk;
  }
  if (selected & FC::Peaks) follow(FC::CompactPeaks);
  if (residualCopied || (selected & FC::ResidualLevel)) follow(FC::SpreadResidual);
  if (residualCopied) follow(FC::CompactResidual);
  // The pitch field holds hertz or cents depending on this flag. A pitch of 220 Hz copied into a
  // frame that still had the flag set would be returned by GetPitchCents as 220 cents.
  if (selected & FC::Pitch) follow(FC::PitchInCents);
  if (copyTime) d.time = time;
  return ChunkResult::kOk;
}

ChunkResult AnalysisFrame::CopyContentInto(AnalysisFrame* destination, uint32_t maskLow, uint32_t maskHigh) {
  if (destination == nullptr) return ChunkResult::kNoDestination;
  // The result can be dropped because CopyInto returns kOk on each of its paths when `second` is
  // true.
  CopyInto(*destination, MakeContentMask(maskLow, maskHigh), false, true);
  return ChunkResult::kOk;
}

// ---- resonance lists ----

ChunkResult AnalysisFrame::RemoveResonance(int32_t channel, int32_t index) {
  if (channel < 0 || channel >= kChannels || index < 0 || index >= resonanceCount[channel])
    return ChunkResult::kBadIndex;
  auto& list = resonances[channel];
  // Contents are shifted down while the objects stay in place. Removing index 1 of 4 copies 2 to 1
  // and 3 to 2; the count becomes 3, and the object in slot 3 stays there for a later allocation
  // to use.
  for (int32_t i = index; i + 1 < resonanceCount[channel]; ++i)
    list[static_cast<size_t>(i + 1)]->CopyTo(list[static_cast<size_t>(i)].get());
  // The bit goes with the last resonance, as AllocContentGroups also withdraws it for a count of
  // 0.
  if (--resonanceCount[channel] == 0) contentMask &= ~FC::Resonances[channel];
  return ChunkResult::kOk;
}

ChunkResult AnalysisFrame::RemoveExcitationResonance(int32_t channel, int32_t index) {
  if (channel < 0 || channel >= kChannels || index < 0 || index >= excitationResonanceCount[channel])
    return ChunkResult::kBadIndex;
  auto& list = excitationResonance[channel];
  for (int32_t i = index; i + 1 < excitationResonanceCount[channel]; ++i)
    list[static_cast<size_t>(i + 1)]->CopyTo(list[static_cast<size_t>(i)].get());
  // The excitation bit stays even at a count of 0, because the excitation still has its gain and
  // slope. CopyInto treats such an excitation as present too.
  --excitationResonanceCount[channel];
  return ChunkResult::kOk;
}

// ---- pitch and the excitation ----

double AnalysisFrame::GetPitchHz() const { return PitchFieldToHz(contentMask, pitch); }

float AnalysisFrame::GetPitchCents() const {
  // The flag tells that the field already holds cents; otherwise it is in hertz and has to be
  // converted.
  if (Has(FC::PitchInCents)) return pitch;
  return HzToCents(pitch);
}

double AnalysisFrame::ExcitationLevelDb(int32_t channel, float f) const {
  if (channel < 0 || channel >= kChannels || !Has(FC::Excitation[channel])) return 0.0;
  // The curve is 0 at f = 0, and a slope of 0 makes it 0 everywhere. With a slope of -0.001 and a
  // depth of 10, f = 1000 gives (e^-1 - 1) * 10, about -6.3; for larger f the value approaches
  // -10.
  return (std::exp(static_cast<double>(f) * excitationSlope[channel]) - 1.0) * excitationSlopeDepth[channel];
}

ChunkResult AnalysisFrame::FoldExcitationIntoResonances(int32_t channel) {
  if (channel < 0 || channel >= kChannels) return ChunkResult::kBadIndex;
  if (Has(FC::Resonances[channel])) {
    for (int32_t i = 0; i < resonanceCount[channel]; ++i) {
      ResonanceChunk& r = *resonances[channel][static_cast<size_t>(i)];
      // Adds the curve at the resonance's centre and the channel's gain to the resonance's own
      // gain. A curve value of -6.3, a resonance gain of 6 and an excitation gain of 2 give 1.7.
      const double level =
          ExcitationLevelDb(channel, static_cast<float>(r.centreFrequency)) + r.gainDb + excitationGain[channel];
      r.SetGainDb(level);
    }
  }
  // Released after the loop, since ExcitationLevelDb returns 0 once the bit is gone. Without the
  // release, the same contribution would be added again by a second call.
  return FreeContent(LowWord(FC::Excitation[channel]), HighWord(FC::Excitation[channel]), 0);
}

ChunkResult AnalysisFrame::FreeResonances(int32_t channel) {
  if (channel < 0 || channel >= kChannels) return ChunkResult::kBadIndex;
  // Releases with keepStorage off, so the resonance objects are destroyed along with the count and
  // the bit. The channel's excitation is not affected.
  return FreeContent(LowWord(FC::Resonances[channel]), HighWord(FC::Resonances[channel]), 0);
}
