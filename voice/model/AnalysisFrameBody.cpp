// The "FRM2" chunk body of an AnalysisFrame: the contents the frame has and the stream's
// content mask lets through, in a fixed order, with optional one-byte forms for the peaks
// and the residual. The older "FRM " body differs only in its 32-bit mask.
//
// The reader trusts no stored count: a count that does not fit in what is left of the
// chunk ends the read (the contents read so far stay, the rest of the chunk is skipped by
// the chunk reader), resonance lists keep at most their 25 (and 1) slots and skip the rest.
#include <algorithm>
#include <cstring>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/FrameCompactCodec.h"

namespace {

using FC = FrameContent;

// Sizes as stored in the chunk, used to test counts against the bytes left. A resonance is three
// doubles, 24 bytes.
constexpr int64_t kFloatBytes = 4;
constexpr int64_t kResonanceBytes = 3 * 8;
constexpr int32_t kTripleFirst = 93;
constexpr int32_t kTripleOther = 19;

// Which feature values each bit of the record's word stores: values first .. first+count-1.
struct FeatureGroup {
  // A group's place in the table is its bit number in setMask: bit 0 stores value 1 and bit 10
  // stores values 11..50. Value 132 is in no group and so isn't stored. Writer and reader both
  // walk this table, so changing its order or counts changes the stored layout.
  int32_t first;
  int32_t count;
};
constexpr FeatureGroup kFeatureGroups[] = {{1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 1},    {6, 1},   {7, 1},
                                           {8, 1},   {9, 1},   {10, 1},  {11, 40}, {51, 40},  {91, 20}, {111, 20},
                                           {131, 1}, {133, 1}, {134, 1}, {135, 1}, {136, 1},  {137, 1}};

// A frame's envelope written with its values quantised to 8 bits for this write only.
void WriteEnvelope(ChunkStream& stream, Envelope* envelope, bool eightBits) {
  // ReadBody reads an envelope for each envelope bit in the stored mask, so a set bit needs an
  // envelope behind it. The quantisation is put back after writing, which leaves the frame's own
  // envelope as it was configured.
  if (envelope == nullptr) return;
  const EnvelopeQuantisation kept = envelope->GetQuantisation();
  if (eightBits) envelope->SetQuantisation(EnvelopeQuantisation::Bits8);
  envelope->Write(stream);
  envelope->SetQuantisation(kept);
}

// Writes exactly n floats from the array (0 where the array is shorter).
void WriteFloats(ChunkStream& stream, const std::vector<float>& values, int32_t n) {
  // The count has already been written when this runs, so the array must fill exactly that many
  // places or the reader would take the following content from the wrong position.
  const int32_t held = std::min(n, static_cast<int32_t>(values.size()));
  if (held > 0) stream.WriteArray32(values.data(), static_cast<size_t>(held));
  for (int32_t i = held; i < n; ++i) stream.WriteFloat(0.0f);
}

// One-byte counterpart of WriteFloats, padding with byte 0. The encoder also gets the index, which
// the frequency form uses.
template <typename Encode>
void WriteBytes(ChunkStream& stream, const std::vector<float>& values, int32_t n, Encode encode) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(n, 0)), 0);
  for (int32_t i = 0; i < n && i < static_cast<int32_t>(values.size()); ++i)
    bytes[static_cast<size_t>(i)] = encode(values[static_cast<size_t>(i)], i);
  stream.WriteBytes(bytes.data(), bytes.size());
}

// A null slot is written with the default values, so the number of entries still agrees with the
// count before them.
void WriteResonance(ChunkStream& stream, const ResonanceChunk* r) {
  stream.WriteDouble(r != nullptr ? r->centreFrequency : ResonanceChunk::kDefaultFrequency);
  stream.WriteDouble(r != nullptr ? r->gainDb : ResonanceChunk::kDefaultGainDb);
  stream.WriteDouble(r != nullptr ? r->bandwidth : ResonanceChunk::kDefaultBandwidth);
}

// n values of `bytes` each fit in what is left of the chunk.
bool Fits(const ChunkStream& stream, int64_t n, int64_t bytes) { return n >= 0 && n <= stream.Remaining() / bytes; }

}  // namespace

// ReadBody takes the contents in this same order with the same widths. Any change here needs the
// same change there.
ChunkResult AnalysisFrame::WriteBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  // The flags come from the frame alone, whatever the stream's mask holds, because they tell the
  // reader which form and unit were used. The mask has to be final before it is written below: the
  // reader derives its layout from the stored mask.
  FrameContentMask m = (stream.contentMask & contentMask) | (contentMask & FC::Flags);
  // The one-byte peak frequencies need a pitch to be multiples of.
  if ((m & FC::CompactPeaks) && !(m & FC::Pitch)) m &= ~FC::CompactPeaks;
  const bool compactPeaks = (m & FC::CompactPeaks) != 0;
  const bool compactResidual = (m & FC::CompactResidual) != 0;

  stream.WriteUInt32(frameWord);
  stream.WriteDouble(time);
  stream.WriteUInt32(LowWord(m));
  stream.WriteUInt32(HighWord(m));

  // One count serves the three peak arrays, written when at least one of them is stored.
  if (m & FC::Peaks) stream.WriteInt32(peakCount);
  // Whether magnitudes are coded as relative depends on the peak level being stored as well. The
  // reader repeats this test on the stored mask, so it must use m and not the frame's own mask.
  const bool peaksRelative = (m & FC::PeakLevel) != 0;
  if (m & FC::PeakFrequencies) {
    if (compactPeaks)
      WriteBytes(stream, peakFrequencies, peakCount, [](float v, int32_t i) { return EncodeCompactFrequency(v, i); });
    else
      WriteFloats(stream, peakFrequencies, peakCount);
  }
  if (m & FC::PeakMagnitudes) {
    if (compactPeaks)
      WriteBytes(stream, peakMagnitudes, peakCount,
                 [peaksRelative](float v, int32_t) { return EncodeCompactMagnitude(v, peaksRelative); });
    else
      WriteFloats(stream, peakMagnitudes, peakCount);
  }
  if (m & FC::PeakPhases) {
    if (compactPeaks)
      WriteBytes(stream, peakPhases, peakCount, [](float v, int32_t) { return EncodeCompactPhase(v); });
    else
      WriteFloats(stream, peakPhases, peakCount);
  }

  if (m & FC::Residual) stream.WriteInt32(residualCount);
  const bool residualRelative = (m & FC::ResidualLevel) != 0;
  if (m & FC::ResidualMagnitudes) {
    // Magnitudes without phases are always stored in full.
    if ((m & FC::ResidualPhases) && compactResidual)
      WriteBytes(stream, residualMagnitudes, residualCount,
                 [residualRelative](float v, int32_t) { return EncodeCompactMagnitude(v, residualRelative); });
    else
      WriteFloats(stream, residualMagnitudes, residualCount);
  }
  // Phases take the one-byte form on the flag alone, while the magnitudes above also need the
  // phases to be stored.
  if (m & FC::ResidualPhases) {
    if (compactResidual)
      WriteBytes(stream, residualPhases, residualCount, [](float v, int32_t) { return EncodeCompactPhase(v); });
    else
      WriteFloats(stream, residualPhases, residualCount);
  }

  if (m & FC::Waveform) {
    stream.WriteInt32(waveformCount);
    for (int32_t i = 0; i < waveformCount; ++i)
      stream.WriteInt16(i < static_cast<int32_t>(waveform.size()) ? waveform[static_cast<size_t>(i)] : int16_t{0});
  }
  // The pitch is written in its current unit, and the cents flag in the stored mask says which one
  // that is.
  if (m & FC::Pitch) stream.WriteFloat(pitch);
  if (m & FC::PitchNormalised) stream.WriteFloat(pitchNormalisedValue);
  if (m & FC::PeakLevel) stream.WriteFloat(peakLevel);
  if (m & FC::ResidualLevel) stream.WriteFloat(residualLevel);
  if (m & FC::WaveformLevel) stream.WriteFloat(waveformLevel);

  // The block's own setMask decides which groups follow it. A setMask of 0x401 stores value 1 and
  // values 11..50: 4 + 41 * 4 + 1 = 169 bytes. With a missing block, just the zero word and the
  // closing byte are written.
  if (m & FC::FeatureBlock) {
    const FeatureBlock empty;
    const FeatureBlock& block = featureBlock != nullptr ? *featureBlock : empty;
    stream.WriteUInt32(block.setMask);
    for (int32_t bit = 0; bit < static_cast<int32_t>(std::size(kFeatureGroups)); ++bit) {
      if (!(block.setMask & (1u << bit))) continue;
      const FeatureGroup& g = kFeatureGroups[bit];
      stream.WriteArray32(&block.values[g.first - 1], static_cast<size_t>(g.count));
    }
    // ReadBody consumes this byte too; leaving it out would shift everything after the block.
    stream.WriteByte(0);
  }
  if (m & FC::VoiceFeatures) {
    const std::array<float, kVoiceFeatureCount> zeros{};
    stream.WriteArray32((voiceFeatures != nullptr ? *voiceFeatures : zeros).data(), kVoiceFeatureCount);
  }
  if (m & FC::WideRangeEnvelope) WriteEnvelope(stream, wideRangeEnvelope.get(), false);
  if (m & FC::TripleBlock) {
    const TripleBlock zeros;
    const TripleBlock& block = tripleBlock != nullptr ? *tripleBlock : zeros;
    stream.WriteArray32(block.first, kTripleFirst);
    stream.WriteArray32(block.second, kTripleOther);
    stream.WriteArray32(block.third, kTripleOther);
  }
  // 35 bytes are stored, seven floats and seven bytes. The spare byte that rounds the record to
  // nine words in memory is left out.
  if (m & FC::VoiceTypeWeights) {
    const VoiceTypeWeights zeros;
    const VoiceTypeWeights& w = voiceTypeWeights != nullptr ? *voiceTypeWeights : zeros;
    stream.WriteArray32(w.weights, VoiceTypeWeights::kWeights);
    stream.WriteBytes(w.bytes, VoiceTypeWeights::kWeights);
  }
  if (m & FC::ArrayA) {
    stream.WriteInt32(arrayACount);
    WriteFloats(stream, arrayA, arrayACount);
  }
  // One count covers both arrays. The 24-word block and the two words after it have a fixed size
  // and are written even for a count of 0.
  if (m & FC::ArrayPair) {
    stream.WriteInt32(arrayPairCount);
    WriteFloats(stream, arrayPairFirst, arrayPairCount);
    WriteFloats(stream, arrayPairSecond, arrayPairCount);
    const std::array<uint32_t, kArrayPairBlockWords> zeros{};
    stream.WriteArray32((arrayPairBlock != nullptr ? *arrayPairBlock : zeros).data(), kArrayPairBlockWords);
    stream.WriteUInt32(arrayPairWordA);
    stream.WriteUInt32(arrayPairWordB);
  }
  if (m & FC::ArrayB) {
    stream.WriteInt32(arrayBCount);
    WriteFloats(stream, arrayB, arrayBCount);
  }
  // Missing indices are filled with -1, the value the quantiser uses where no code vector
  // qualifies.
  if (m & FC::CodeIndices) {
    stream.WriteInt32(codeCount);
    for (int32_t i = 0; i < codeCount; ++i)
      stream.WriteInt32(i < static_cast<int32_t>(codeIndices.size()) ? codeIndices[static_cast<size_t>(i)] : -1);
  }
  if (m & FC::WindowType) stream.WriteByte(windowType);
  if (m & FC::WindowLength) stream.WriteUInt32(windowLength);

  // Channel 0 is written completely before channel 1, with the resonances ahead of the excitation.
  for (int32_t c = 0; c < kChannels; ++c) {
    if (m & FC::Resonances[c]) {
      // The count is limited to the slots before it is written, so the loop stays inside the array
      // and the stored number matches the entries.
      const int32_t n = std::clamp(resonanceCount[c], 0, kMaxResonances);
      stream.WriteInt32(n);
      for (int32_t i = 0; i < n; ++i) WriteResonance(stream, resonances[c][static_cast<size_t>(i)].get());
    }
    if (m & FC::Excitation[c]) {
      stream.WriteFloat(excitationGain[c]);
      stream.WriteFloat(excitationSlopeDepth[c]);
      stream.WriteFloat(excitationSlope[c]);
      const int32_t n = std::clamp(excitationResonanceCount[c], 0, kMaxExcitationResonances);
      stream.WriteInt32(n);
      for (int32_t i = 0; i < n; ++i) WriteResonance(stream, excitationResonance[c][static_cast<size_t>(i)].get());
    }
  }
  // These envelopes come last, after both channels. The two shapes drop to 8 bits along with the
  // compact peaks or residual; the alignment curve and residual envelopes keep their own
  // quantisation.
  if (m & FC::SpectralShape) WriteEnvelope(stream, spectralShape.get(), compactPeaks);
  if (m & FC::ResidualShape) WriteEnvelope(stream, residualShape.get(), compactResidual);
  if (m & FC::AlignmentCurve) WriteEnvelope(stream, alignmentCurve.get(), false);
  for (int32_t c = 0; c < kChannels; ++c)
    if (m & FC::ResidualEnvelope[c]) WriteEnvelope(stream, residualEnvelope[c].get(), false);
  return ChunkResult::kOk;
}

// Without an open file the frame is left untouched. Past that point its old contents are gone,
// even when the new body proves malformed.
ChunkResult AnalysisFrame::ReadBody(ChunkStream& stream) {
  if (!stream.IsOpen()) return ChunkResult::kNoFile;
  // Old contents must go first: a content absent from this body would otherwise survive from the
  // frame's earlier use.
  FreeContent(LowWord(FC::Known), HighWord(FC::Known), 0);

  stream.ReadUInt32(frameWord);
  stream.ReadDouble(time);
  // The older body has no high word, so that half stays 0. The type code is tested before it is
  // set to the current type; the other way round, the older form would no longer be recognised.
  uint32_t low = 0;
  uint32_t high = 0;
  stream.ReadUInt32(low);
  if (GetTypeCode() != kLegacyTypeCode) stream.ReadUInt32(high);
  SetTypeCode(kTypeCode);
  const FrameContentMask m = MakeContentMask(low, high);
  // Flags and bits that name no content hold from the start; every content's bits are set
  // once it has been read.
  contentMask = m & ~FC::Known;

  // Reads one content; false ends the body (the rest of the chunk is left unread).
  bool intact = true;
  // Used for counts that don't fit. The read stops at once, because the start of the next content
  // can no longer be found. A damaged envelope merely clears `intact`, and reading goes on after
  // it.
  auto malformed = [&] {
    intact = false;
    return ChunkResult::kMalformedBody;
  };

  // ---- peaks ----
  if (m & FC::Peaks) {
    int32_t count = 0;
    stream.ReadInt32(count);
    // An empty peak list leaves the peak bits clear, and no arrays follow it.
    if (count >= 1) {
      const bool compact = (m & FC::CompactPeaks) != 0;
      const int64_t valueBytes = compact ? 1 : kFloatBytes;
      // Bytes one peak takes over the arrays present: 12 for three full arrays, 3 in one-byte
      // form. The check comes before any array is sized, so a damaged count cannot ask for a huge
      // allocation.
      int64_t perPeak = 0;
      for (FrameContentMask bit : {FC::PeakFrequencies, FC::PeakMagnitudes, FC::PeakPhases})
        if (m & bit) perPeak += valueBytes;
      if (!Fits(stream, count, perPeak)) return malformed();
      peakCount = count;
      const bool relative = (m & FC::PeakLevel) != 0;
      std::vector<uint8_t> bytes(compact ? static_cast<size_t>(count) : 0);
      // Reads one peak array in either form and sets its bit afterwards. The calls below must keep
      // the order in which WriteBody wrote the arrays, and they share one byte buffer.
      auto read = [&](FrameContentMask bit, std::vector<float>& values, auto decode) {
        if (!(m & bit)) return;
        values.assign(static_cast<size_t>(count), 0.0f);
        if (!compact) {
          stream.ReadArray32(values.data(), values.size());
        } else {
          stream.ReadBytes(bytes.data(), bytes.size());
          for (int32_t i = 0; i < count; ++i) values[static_cast<size_t>(i)] = decode(bytes[static_cast<size_t>(i)], i);
        }
        contentMask |= bit;
      };
      read(FC::PeakFrequencies, peakFrequencies, [](uint8_t b, int32_t i) { return DecodeCompactFrequency(b, i); });
      read(FC::PeakMagnitudes, peakMagnitudes,
           [relative](uint8_t b, int32_t) { return DecodeCompactMagnitude(b, relative); });
      read(FC::PeakPhases, peakPhases, [](uint8_t b, int32_t) { return DecodeCompactPhase(b); });
    }
  }

  // ---- residual ----
  if (m & FC::Residual) {
    int32_t count = 0;
    stream.ReadInt32(count);
    // Unlike the peaks, a residual with a count of 0 or less still gets its bits, with empty
    // arrays behind them.
    count = std::max(count, 0);
    const bool compact = (m & FC::CompactResidual) != 0;
    const bool withPhases = (m & FC::ResidualPhases) != 0;
    int64_t perValue = 0;
    // Mirrors the writer's rule that magnitudes are one byte wide only when phases are stored too.
    // In compact form a value takes 2 bytes with both arrays, but 4 with magnitudes alone.
    if (m & FC::ResidualMagnitudes) perValue += withPhases && compact ? 1 : kFloatBytes;
    if (withPhases) perValue += compact ? 1 : kFloatBytes;
    if (!Fits(stream, count, perValue)) return malformed();
    residualCount = count;
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    const bool relative = (m & FC::ResidualLevel) != 0;
    if (m & FC::ResidualMagnitudes) {
      residualMagnitudes.assign(static_cast<size_t>(count), 0.0f);
      if (withPhases && compact) {
        stream.ReadBytes(bytes.data(), bytes.size());
        for (int32_t i = 0; i < count; ++i)
          residualMagnitudes[static_cast<size_t>(i)] = DecodeCompactMagnitude(bytes[static_cast<size_t>(i)], relative);
      } else {
        stream.ReadArray32(residualMagnitudes.data(), residualMagnitudes.size());
      }
      contentMask |= FC::ResidualMagnitudes;
    }
    if (withPhases) {
      residualPhases.assign(static_cast<size_t>(count), 0.0f);
      if (compact) {
        stream.ReadBytes(bytes.data(), bytes.size());
        for (int32_t i = 0; i < count; ++i)
          residualPhases[static_cast<size_t>(i)] = DecodeCompactPhase(bytes[static_cast<size_t>(i)]);
      } else {
        stream.ReadArray32(residualPhases.data(), residualPhases.size());
      }
      contentMask |= FC::ResidualPhases;
    }
  }

  // ---- waveform and scalars ----
  if (m & FC::Waveform) {
    int32_t count = 0;
    stream.ReadInt32(count);
    count = std::max(count, 0);
    // A sample takes 2 bytes, so 1000 samples need 2000 bytes left in the chunk.
    if (!Fits(stream, count, 2)) return malformed();
    waveformCount = count;
    waveform.assign(static_cast<size_t>(count), 0);
    stream.ReadArray16(waveform.data(), waveform.size());
    contentMask |= FC::Waveform;
  }
  // A scalar that isn't stored keeps the value it has. The calls run in the order of WriteBody.
  auto scalar = [&](FrameContentMask bit, float& value) {
    if (!(m & bit)) return;
    stream.ReadFloat(value);
    contentMask |= bit;
  };
  scalar(FC::Pitch, pitch);
  scalar(FC::PitchNormalised, pitchNormalisedValue);
  scalar(FC::PeakLevel, peakLevel);
  scalar(FC::ResidualLevel, residualLevel);
  scalar(FC::WaveformLevel, waveformLevel);
  // Tests the stored mask, since the flag tells which unit was written. 440 Hz becomes 0 cents and
  // 880 Hz becomes 1200; the flag is then set so that value and unit agree.
  if ((m & FC::Pitch) && !(m & FC::PitchInCents)) {
    // A pitch stored in Hz is always read as cents.
    pitch = HzToCents(pitch);
    contentMask |= FC::PitchInCents;
  }

  // ---- blocks and arrays ----
  if (m & FC::FeatureBlock) {
    // The new block starts at zero, so values of groups missing from setMask read 0.
    featureBlock = std::make_unique<FeatureBlock>();
    stream.ReadUInt32(featureBlock->setMask);
    for (int32_t bit = 0; bit < static_cast<int32_t>(std::size(kFeatureGroups)); ++bit) {
      if (!(featureBlock->setMask & (1u << bit))) continue;
      const FeatureGroup& g = kFeatureGroups[bit];
      stream.ReadArray32(&featureBlock->values[g.first - 1], static_cast<size_t>(g.count));
    }
    uint8_t trailing = 0;
    stream.ReadByte(trailing);
    contentMask |= FC::FeatureBlock;
  }
  if (m & FC::VoiceFeatures) {
    voiceFeatures = std::make_unique<std::array<float, kVoiceFeatureCount>>();
    stream.ReadArray32(voiceFeatures->data(), kVoiceFeatureCount);
    contentMask |= FC::VoiceFeatures;
  }
  if (m & FC::WideRangeEnvelope) {
    auto e = std::make_unique<Envelope>();
    // The envelope is attached and its bit set after a good read. After a failure the temporary is
    // dropped and the frame does without this content, while the contents after it are still read.
    if (e->Read(stream) == ChunkResult::kOk) {
      wideRangeEnvelope = std::move(e);
      contentMask |= FC::WideRangeEnvelope;
    } else {
      intact = false;
    }
  }
  if (m & FC::TripleBlock) {
    tripleBlock = std::make_unique<TripleBlock>();
    stream.ReadArray32(tripleBlock->first, kTripleFirst);
    stream.ReadArray32(tripleBlock->second, kTripleOther);
    stream.ReadArray32(tripleBlock->third, kTripleOther);
    contentMask |= FC::TripleBlock;
  }
  if (m & FC::VoiceTypeWeights) {
    voiceTypeWeights = std::make_unique<VoiceTypeWeights>();
    stream.ReadArray32(voiceTypeWeights->weights, VoiceTypeWeights::kWeights);
    stream.ReadBytes(voiceTypeWeights->bytes, VoiceTypeWeights::kWeights);
    contentMask |= FC::VoiceTypeWeights;
  }
  // Shared by arrays A and B. A negative count is read as 0, and an empty array still counts as
  // present. Returning false makes the caller end the body.
  auto readArray = [&](FrameContentMask bit, int32_t& count, std::vector<float>& values) {
    int32_t n = 0;
    stream.ReadInt32(n);
    n = std::max(n, 0);
    if (!Fits(stream, n, kFloatBytes)) return false;
    count = n;
    values.assign(static_cast<size_t>(n), 0.0f);
    stream.ReadArray32(values.data(), values.size());
    contentMask |= bit;
    return true;
  };
  if ((m & FC::ArrayA) && !readArray(FC::ArrayA, arrayACount, arrayA)) return malformed();
  if (m & FC::ArrayPair) {
    int32_t n = 0;
    stream.ReadInt32(n);
    n = std::max(n, 0);
    // Both arrays are tested together, 8 bytes per entry, before either is sized.
    if (!Fits(stream, n, 2 * kFloatBytes)) return malformed();
    arrayPairCount = n;
    arrayPairFirst.assign(static_cast<size_t>(n), 0.0f);
    arrayPairSecond.assign(static_cast<size_t>(n), 0.0f);
    stream.ReadArray32(arrayPairFirst.data(), arrayPairFirst.size());
    stream.ReadArray32(arrayPairSecond.data(), arrayPairSecond.size());
    arrayPairBlock = std::make_unique<std::array<uint32_t, kArrayPairBlockWords>>();
    stream.ReadArray32(arrayPairBlock->data(), kArrayPairBlockWords);
    stream.ReadUInt32(arrayPairWordA);
    stream.ReadUInt32(arrayPairWordB);
    contentMask |= FC::ArrayPair;
  }
  if ((m & FC::ArrayB) && !readArray(FC::ArrayB, arrayBCount, arrayB)) return malformed();
  if (m & FC::CodeIndices) {
    int32_t n = 0;
    stream.ReadInt32(n);
    // A count of 0 or less leaves the content absent, unlike the arrays above.
    if (n > 0) {
      if (!Fits(stream, n, kFloatBytes)) return malformed();
      codeCount = n;
      codeIndices.assign(static_cast<size_t>(n), -1);
      stream.ReadArray32(codeIndices.data(), codeIndices.size());
      contentMask |= FC::CodeIndices;
    }
  }
  if (m & FC::WindowType) {
    stream.ReadByte(windowType);
    contentMask |= FC::WindowType;
  }
  if (m & FC::WindowLength) {
    stream.ReadUInt32(windowLength);
    contentMask |= FC::WindowLength;
  }

  // ---- the EpR channels ----
  // Reads a stored list into at most `slots` objects and skips the rest of it.
  auto readResonances = [&](int32_t stored, auto& list, int32_t slots, int32_t& count) {
    stored = std::max(stored, 0);
    if (!Fits(stream, stored, kResonanceBytes)) return false;
    count = std::min(stored, slots);
    for (int32_t i = 0; i < count; ++i) {
      double centre = 0.0;
      double gain = 0.0;
      double width = 0.0;
      stream.ReadDouble(centre);
      stream.ReadDouble(gain);
      stream.ReadDouble(width);
      // An object already in the slot is reused and overwritten, so new ones are made just for
      // empty slots.
      if (list[static_cast<size_t>(i)] == nullptr) list[static_cast<size_t>(i)] = std::make_unique<ResonanceChunk>();
      list[static_cast<size_t>(i)]->Set(centre, gain, width);
    }
    // Moves to the end of the stored list, where the next content starts. With 30 stored and 25
    // slots, 5 * 24 = 120 bytes are passed over.
    if (stored > count) stream.SetPosition(stream.GetPosition() + (stored - count) * kResonanceBytes);
    return true;
  };
  for (int32_t c = 0; c < kChannels; ++c) {
    if (m & FC::Resonances[c]) {
      int32_t stored = 0;
      stream.ReadInt32(stored);
      if (!readResonances(stored, resonances[c], kMaxResonances, resonanceCount[c])) return malformed();
      // An empty list leaves the resonance bit clear. The excitation bit below is set even without
      // resonances, since gain and slope are contents by themselves.
      if (resonanceCount[c] > 0) contentMask |= FC::Resonances[c];
    }
    if (m & FC::Excitation[c]) {
      stream.ReadFloat(excitationGain[c]);
      // Just documents of type "SMS2" are read as holding a slope depth. For others the field
      // keeps its value and the slope follows the gain directly.
      if (stream.documentType == MakeChunkType("SMS2")) stream.ReadFloat(excitationSlopeDepth[c]);
      stream.ReadFloat(excitationSlope[c]);
      int32_t stored = 0;
      stream.ReadInt32(stored);
      if (!readResonances(stored, excitationResonance[c], kMaxExcitationResonances, excitationResonanceCount[c]))
        return malformed();
      contentMask |= FC::Excitation[c];
    }
  }

  // ---- envelopes ----
  auto readEnvelope = [&](FrameContentMask bit, std::unique_ptr<Envelope>& slot, std::unique_ptr<Envelope> e) {
    if (!(m & bit)) return;
    if (e->Read(stream) != ChunkResult::kOk) {
      intact = false;
      return;
    }
    slot = std::move(e);
    contentMask |= bit;
  };
  readEnvelope(FC::SpectralShape, spectralShape, std::make_unique<Envelope>(0));
  readEnvelope(FC::ResidualShape, residualShape, std::make_unique<Envelope>(3));
  readEnvelope(FC::AlignmentCurve, alignmentCurve, std::make_unique<Envelope>());
  for (int32_t c = 0; c < kChannels; ++c) {
    readEnvelope(FC::ResidualEnvelope[c], residualEnvelope[c], std::make_unique<Envelope>());
    // Runs after the read, so the limits -100 to 10 apply to whatever range was stored. The
    // pointer is null when the envelope was absent or failed to read.
    if (residualEnvelope[c] != nullptr) residualEnvelope[c]->LimitRange(-100.0f, 10.0f);
  }
  // A damaged envelope shows up here: the frame keeps the other contents, with their bits set, and
  // the result still reports the damage.
  return intact ? ChunkResult::kOk : ChunkResult::kMalformedBody;
}
