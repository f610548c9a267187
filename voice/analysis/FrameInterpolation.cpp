// The frame between two frames: every content kind by its own rule (values interpolated,
// one-sided peaks and resonances faded, phases on the circle, the pitch in cents, envelopes
// morphed, what cannot be blended taken from one frame).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "voice/analysis/FrameInterpolation.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/Numbers.h"

namespace {

using FC = FrameContent;
constexpr float kFadeDepth = 40.0f;          // dB a one-sided peak lies below at its far end
constexpr double kResonanceFloor = -100.0;   // dB a one-sided resonance fades to
constexpr float kAlignmentRange = 100.0f;    // range of the temporary shape alignment
// Bit of modeFlags that fades one-sided peak and residual magnitudes; one-sided resonances fade
// whether it is set or not.
constexpr uint8_t kFadeMode = 0x1;
// Bit of modeFlags that takes the waveform whole from the nearer frame; the other contents do not
// look at it.
constexpr uint8_t kNearestMode = 0x2;
constexpr double kReferencePitch = 440.0;  // Hz at 0 cents
constexpr double kCentsPerOctave = 1200.0;

// Contents that cannot be blended: taken whole from A when A has them, else from B, in
// this order.
constexpr FrameContentMask kCopiedContents[] = {
    FC::VoiceFeatures, FC::WideRangeEnvelope, FC::TripleBlock, FC::VoiceTypeWeights, FC::ArrayA,
    FC::ArrayPair,     FC::ArrayB,            FC::WindowType,  FC::WindowLength};

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The frames' counts of a list content: m the lower, n the higher of those that hold it.
struct ListCounts {
  int32_t m = 0;
  int32_t n = 0;
};

// Counts of 30 and 40 give m = 30 and n = 40: entries below m can be blended, and those from m to
// n exist in the longer frame only. A content held by one frame gives that frame's count twice,
// and one held by neither gives zeros.
ListCounts Counts(bool hasA, int32_t countA, bool hasB, int32_t countB) {
  if (hasA && hasB) return {std::min(countA, countB), std::max(countA, countB)};
  if (hasA) return {countA, countA};
  if (hasB) return {countB, countB};
  return {};
}

// The alignment envelope of the aligned morphs: a linear point array over [0, range].
void MakeAlignment(Envelope& e, float range) {
  // Begins as the identity from (0, 0) to (1, 1); callers then add the inner points that bend it.
  e.Configure(EnvelopeMode::PointArray, EnvelopeValueType::Float, EnvelopeInterpolation::Linear, 0.0f, range, 0.0f, 2,
              false, false);
  e.SetValue(0.0, 0.0f);
  e.SetValue(1.0, 1.0f);
}

void InterpolatePeakFrequencies(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, float t) {
  const bool hasA = a.Has(FC::PeakFrequencies);
  const bool hasB = b.Has(FC::PeakFrequencies);
  const ListCounts c = Counts(hasA, a.peakCount, hasB, b.peakCount);
  const int32_t n = std::min(out.peakCount, c.n);
  // Supplies the entries past the shorter list, and all of them when only one frame has the
  // content. Equal counts choose a.
  const AnalysisFrame& longer = (hasA && (!hasB || a.peakCount >= b.peakCount)) ? a : b;
  for (int32_t i = 0; i < n; ++i) {
    // A frequency of zero means no peak, and blending towards it would slide the peak down to 0
    // Hz. The value switches at the middle instead: 440 against 0 stays 440 at t = 0.4 and is 0 at
    // t = 0.6. At exactly 0.5 a one-sided peak is 0 whichever frame it comes from.
    float v;
    if (hasA && hasB && i < c.m) {
      const float fa = a.peakFrequencies[i];
      const float fb = b.peakFrequencies[i];
      if (fa > 0.0f && fb > 0.0f)
        v = Lerp(fa, fb, t);
      else if (fa <= 0.0f)
        v = t > 0.5f ? fb : 0.0f;
      else
        v = t < 0.5f ? fa : 0.0f;
    } else {
      v = longer.peakFrequencies[i];
    }
    out.peakFrequencies[i] = v;
  }
}

void InterpolatePeakMagnitudes(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, float t,
                               bool fade) {
  const bool hasA = a.Has(FC::PeakMagnitudes);
  const bool hasB = b.Has(FC::PeakMagnitudes);
  const ListCounts c = Counts(hasA, a.peakCount, hasB, b.peakCount);
  const int32_t n = std::min(out.peakCount, c.n);
  // A peak held by b alone starts 40 dB low and rises to its own level, and one held by a alone
  // sinks the other way. At t = 0.25 they lie 30 and 10 dB below their own levels.
  const float fadeIn = (1.0f - t) * kFadeDepth;
  const float fadeOut = t * kFadeDepth;
  const bool fromA = hasA && (!hasB || a.peakCount >= b.peakCount);
  const AnalysisFrame& longer = fromA ? a : b;
  auto faded = [&](float v, bool isA) {
    // An unset magnitude must pass through untouched, or it would no longer compare equal to
    // kUnsetValue.
    if (!fade || v == kUnsetValue) return v;
    return v - (isA ? fadeOut : fadeIn);
  };
  for (int32_t i = 0; i < n; ++i) {
    // Peaks set in both frames are interpolated in dB. If one side is unset, the other side's
    // value is used, faded or as it stands, and never mixed with the unset marker.
    float v;
    if (hasA && hasB && i < c.m) {
      const float va = a.peakMagnitudes[i];
      const float vb = b.peakMagnitudes[i];
      const bool setA = va != kUnsetValue;
      const bool setB = vb != kUnsetValue;
      if (setA && setB)
        v = Lerp(va, vb, t);
      else if (setB)
        v = fade ? vb - fadeIn : vb;
      else if (setA)
        v = fade ? va - fadeOut : va;
      else
        v = kUnsetValue;
    } else {
      v = faded(longer.peakMagnitudes[i], fromA);
    }
    out.peakMagnitudes[i] = v;
  }
}

void InterpolatePeakPhases(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, float t) {
  const bool hasA = a.Has(FC::PeakPhases);
  const bool hasB = b.Has(FC::PeakPhases);
  const ListCounts c = Counts(hasA, a.peakCount, hasB, b.peakCount);
  const int32_t n = std::min(out.peakCount, c.n);
  const AnalysisFrame& longer = (hasA && (!hasB || a.peakCount >= b.peakCount)) ? a : b;
  for (int32_t i = 0; i < n; ++i) {
    // A phase with no partner is copied as it is; there is nothing to turn it towards.
    if (!(hasA && hasB && i < c.m)) {
      out.peakPhases[i] = longer.peakPhases[i];
      continue;
    }
    const double pa = a.peakPhases[i];
    const double pb = b.peakPhases[i];
    if (i == 0) {
      // The fundamental's phase is the earlier of the two, not a blend.
      out.peakPhases[0] = static_cast<float>(std::min(pa, pb));
      continue;
    }
    // Goes round the shorter arc, which relies on phases within 0 to 2 pi. From 6.0 to 0.5 the
    // difference is -5.5, so the target becomes 6.78; halfway is 6.39, which the wrap below brings
    // back to 0.11. One turn is enough for the wrap, as the shifted target is at most one turn
    // out.
    const double d = pb - pa;
    double v;
    if (d < -kPi)
      v = pa + (pb + kTwoPi - pa) * t;
    else if (d >= kPi)
      v = pa + (pb - kTwoPi - pa) * t;
    else
      v = pa + d * t;
    if (v < 0.0)
      v += kTwoPi;
    else if (v >= kTwoPi)
      v -= kTwoPi;
    out.peakPhases[i] = static_cast<float>(v);
  }
}

void InterpolateResidual(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, float t, bool fade) {
  const int32_t n = out.residualCount;
  if (out.Has(FC::ResidualMagnitudes)) {
    const bool hasA = a.Has(FC::ResidualMagnitudes);
    const bool hasB = b.Has(FC::ResidualMagnitudes);
    const ListCounts c = Counts(hasA, a.residualCount, hasB, b.residualCount);
    const bool fromA = hasA && (!hasB || a.residualCount >= b.residualCount);
    const AnalysisFrame& longer = fromA ? a : b;
    // Applies to bins past the shorter array, or to all bins when one frame has no residual
    // magnitudes. At t = 0.75 a bin of a alone is 30 dB lower, and one of b alone 10 dB.
    const float drop = fade ? (fromA ? t * kFadeDepth : (1.0f - t) * kFadeDepth) : 0.0f;
    for (int32_t i = 0; i < std::min(n, c.n); ++i) {
      if (hasA && hasB && i < c.m)
        out.residualMagnitudes[i] = Lerp(a.residualMagnitudes[i], b.residualMagnitudes[i], t);
      else
        out.residualMagnitudes[i] = longer.residualMagnitudes[i] - drop;
    }
  }
  if (!out.Has(FC::ResidualPhases)) return;
  const bool hasA = a.Has(FC::ResidualPhases);
  const bool hasB = b.Has(FC::ResidualPhases);
  // Residual phases are not blended. The shared bins come from the nearer frame, with t = 0.5
  // counting as b, and the rest from the longer one.
  if (hasA && hasB) {
    const ListCounts c = Counts(true, a.residualCount, true, b.residualCount);
    const AnalysisFrame& longer = a.residualCount >= b.residualCount ? a : b;
    const AnalysisFrame& nearer = t < 0.5f ? a : b;
    for (int32_t i = 0; i < std::min(n, c.n); ++i)
      out.residualPhases[i] = i < c.m ? nearer.residualPhases[i] : longer.residualPhases[i];
    return;
  }
  // Phases of one frame only belong to that frame's half of the way.
  const AnalysisFrame& only = hasA ? a : b;
  // At t = 0.5 phases that only a has are already dropped, while those that only b has are kept,
  // in line with the nearer-frame choice above.
  if (hasA ? t >= 0.5f : t < 0.5f) {
    out.FreeContent(LowWord(FC::ResidualPhases), HighWord(FC::ResidualPhases), 0);
    return;
  }
  const AnalysisFrame& other = hasA ? b : a;
  // Where the other frame contributes magnitudes, phases are kept only over the bins both frames
  // have: with 100 bins against 80, the first 80 keep theirs and the remainder are set to 0.
  const int32_t m = other.Has(FC::ResidualMagnitudes) ? std::min(only.residualCount, other.residualCount)
                                                       : only.residualCount;
  for (int32_t i = 0; i < n; ++i) out.residualPhases[i] = i < m ? only.residualPhases[i] : 0.0f;
}

void InterpolateWaveform(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, float t, bool nearest,
                         float timeScale) {
  if (!out.Has(FC::Waveform) || out.waveformCount <= 0) return;
  const int32_t n = out.waveformCount;
  // InterpolateFrames sized the output by the same t >= 0.5 test, and the two must stay alike, or
  // the copy would be cut short or leave samples unfilled. If the nearer frame has no waveform,
  // the count is 0 and the check above has already returned.
  if (nearest) {
    const AnalysisFrame& source = t >= 0.5f ? b : a;
    std::copy_n(source.waveform.begin(), std::min(n, source.waveformCount), out.waveform.begin());
    // The time scale takes effect in this mode alone, and it may change the output's sample count.
    if (timeScale != 1.0f) ResampleWaveform(out, timeScale);
    return;
  }
  const bool hasA = a.Has(FC::Waveform) && a.waveformCount > 0;
  const bool hasB = b.Has(FC::Waveform) && b.waveformCount > 0;
  const ListCounts c = Counts(hasA, a.waveformCount, hasB, b.waveformCount);
  const AnalysisFrame& longer = (hasA && (!hasB || a.waveformCount >= b.waveformCount)) ? a : b;
  // Samples are blended index by index and cut toward zero on the way back to 16 bits. For t
  // within 0..1 the blend lies between its two inputs, so it always fits.
  for (int32_t i = 0; i < std::min(n, c.n); ++i) {
    if (hasA && hasB && i < c.m)
      out.waveform[i] = static_cast<int16_t>(Lerp(a.waveform[i], b.waveform[i], t));
    else
      out.waveform[i] = longer.waveform[i];
  }
}

void InterpolateSpectralShape(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, float t) {
  const bool hasA = a.Has(FC::SpectralShape) && a.spectralShape != nullptr;
  const bool hasB = b.Has(FC::SpectralShape) && b.spectralShape != nullptr;
  if (!out.Has(FC::SpectralShape) || out.spectralShape == nullptr || !(hasA || hasB)) return;
  if (!(hasA && hasB)) {
    (hasA ? a : b).spectralShape->CopyTo(*out.spectralShape);
    return;
  }
  const Envelope* ca = a.Has(FC::AlignmentCurve) ? a.alignmentCurve.get() : nullptr;
  const Envelope* cb = b.Has(FC::AlignmentCurve) ? b.alignmentCurve.get() : nullptr;
  // A curve of two points or fewer has no inner points to pair, so the shapes are morphed without
  // alignment.
  if (ca == nullptr || cb == nullptr || ca->GetCount() <= 2 || cb->GetCount() <= 2) {
    a.spectralShape->Morph(*b.spectralShape, *out.spectralShape, t, nullptr);
    return;
  }
  // Inner points are paired by index, so the shorter curve sets how many pairs there are; the ends
  // are left to MakeAlignment.
  const int32_t k = std::min(ca->GetCount(), cb->GetCount());
  Envelope alignment;
  MakeAlignment(alignment, kAlignmentRange);
  // Each pair maps a position in a's shape to the matching position in b's, so that features move
  // across instead of fading in place.
  for (int32_t i = 1; i <= k - 2; ++i) alignment.SetValue(ca->GetPoint(i).x, static_cast<float>(cb->GetPoint(i).x));
  // The aligned morph moves the inputs' last values while it runs and puts them back.
  const_cast<Envelope&>(*a.spectralShape)
      .MorphAligned(const_cast<Envelope&>(*b.spectralShape), *out.spectralShape, 1.0f - t, t, &alignment, 0.0);
  // The output's own curve has its inner points at the interpolated positions, with the values
  // taken from a: points at 0.2 and 0.3 give 0.25 at t = 0.5.
  auto curve = std::make_unique<Envelope>();
  MakeAlignment(*curve, kAlignmentRange);
  // Replaces the end value of 1 that MakeAlignment sets, so this curve is 0 at both ends.
  curve->SetValue(1.0, 0.0f);
  for (int32_t i = 1; i <= k - 2; ++i)
    curve->SetValue(ca->GetPoint(i).x + (cb->GetPoint(i).x - ca->GetPoint(i).x) * t, ca->GetPoint(i).y);
  out.alignmentCurve = std::move(curve);
  out.contentMask |= FC::AlignmentCurve;
}

void InterpolatePitch(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, float t) {
  const bool hasA = a.Has(FC::Pitch);
  const bool hasB = b.Has(FC::Pitch);
  // With one pitch only, the number is copied together with its unit bit, because the same field
  // holds Hz or cents depending on that bit.
  if (!(hasA && hasB)) {
    const AnalysisFrame& only = hasA ? a : b;
    out.pitch = only.pitch;
    out.contentMask = (out.contentMask & ~FC::PitchInCents) | (only.contentMask & FC::PitchInCents);
    return;
  }
  // The unit of a decides the unit of the output, and b is converted to it on reading. Either way
  // the blend itself runs in cents.
  if (!a.Has(FC::PitchInCents)) {
    const double fa = a.pitch;
    const double fb = b.GetPitchHz();
    float v;
    // Zero or less means no pitch, and the other frame's pitch is then used unblended, so the
    // result does not glide from 0 Hz.
    if (fa <= 0.0) {
      v = static_cast<float>(fb);
    } else if (fb <= 0.0) {
      v = static_cast<float>(fa);
    } else {
      // Equal steps of t become equal musical intervals: 220 and 880 Hz are -1200 and 1200 cents,
      // which meet at 0 cents, or 440 Hz, where a blend in Hz would give 550.
      const float ca = HzToCents(static_cast<float>(fa));
      const float cb = HzToCents(static_cast<float>(fb));
      const float c = Lerp(ca, cb, t);
      v = c == -FLT_MAX ? 0.0f : static_cast<float>(kReferencePitch * std::exp2(c / kCentsPerOctave));
    }
    out.pitch = v;
    out.contentMask &= ~FC::PitchInCents;
    return;
  }
  const float ca = a.pitch;
  const float cb = b.GetPitchCents();
  // In cents a missing pitch is -FLT_MAX, since 0 cents is a real pitch of 440 Hz; the other
  // frame's value is then taken alone.
  if (ca <= -FLT_MAX)
    out.pitch = cb;
  else if (cb <= -FLT_MAX)
    out.pitch = ca;
  else
    out.pitch = Lerp(ca, cb, t);
  out.contentMask |= FC::PitchInCents;
}

void InterpolateScalars(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, float t) {
  // Blends a scalar that both frames hold and copies it from the single holder otherwise. The
  // output bit is checked first, and as it is set only for contents some frame has, one source
  // exists.
  auto pick = [&](FrameContentMask bit, float AnalysisFrame::*field) {
    if (!out.Has(bit)) return;
    const bool hasA = a.Has(bit);
    const bool hasB = b.Has(bit);
    out.*field = hasA && hasB ? Lerp(a.*field, b.*field, t) : (hasA ? a.*field : b.*field);
  };
  if (out.Has(FC::PitchNormalised)) {
    if (a.Has(FC::PitchNormalised) && b.Has(FC::PitchNormalised)) {
      const float va = a.pitchNormalisedValue;
      const float vb = b.pitchNormalisedValue;
      out.pitchNormalisedValue = va > 0.0f && vb > 0.0f ? Lerp(va, vb, t) : (a.pitch <= 0.0f ? vb : va);
    } else {
      out.pitchNormalisedValue = (a.Has(FC::PitchNormalised) ? a : b).pitchNormalisedValue;
    }
  }
  pick(FC::PeakLevel, &AnalysisFrame::peakLevel);
  pick(FC::ResidualLevel, &AnalysisFrame::residualLevel);
  pick(FC::WaveformLevel, &AnalysisFrame::waveformLevel);
  if (out.Has(FC::FeatureBlock) && out.featureBlock != nullptr) {
    const bool hasA = a.Has(FC::FeatureBlock) && a.featureBlock != nullptr;
    const bool hasB = b.Has(FC::FeatureBlock) && b.featureBlock != nullptr;
    if (hasA && hasB) {
      // A value counts as set only if both frames set it, although the loop below blends the
      // numbers regardless of the mask.
      out.featureBlock->setMask = a.featureBlock->setMask & b.featureBlock->setMask;
      // Values 1..136; the last word is left as it is.
      for (int32_t v = 1; v < FeatureBlock::kLastValue; ++v)
        out.featureBlock->Value(v) = Lerp(a.featureBlock->Value(v), b.featureBlock->Value(v), t);
    } else if (hasA || hasB) {
      *out.featureBlock = *(hasA ? a : b).featureBlock;
    }
  }
}

// Pairs resonances by index and fades the surplus of the longer list. The count n must not exceed
// the larger of the two counts, since entries past m are read straight from the longer list.
void InterpolateResonanceList(int32_t countA, const std::unique_ptr<ResonanceChunk>* listA, int32_t countB,
                              const std::unique_ptr<ResonanceChunk>* listB, int32_t n,
                              std::unique_ptr<ResonanceChunk>* out, float t) {
  const int32_t m = std::min(countA, countB);
  for (int32_t i = 0; i < n; ++i) {
    // Existing chunks in the output are reused; only empty slots get a new one, which the output
    // then owns.
    if (out[i] == nullptr) out[i] = std::make_unique<ResonanceChunk>();
    if (i < m) {
      listA[i]->InterpolateTo(listB[i].get(), out[i].get(), t);
    } else if (countA > countB) {
      const ResonanceChunk& r = *listA[i];
      // Only the gain moves, while centre and bandwidth hold: a resonance at -10 dB is at -55 dB
      // for t = 0.5 and reaches the floor at t = 1.
      out[i]->Set(r.centreFrequency, r.gainDb + (kResonanceFloor - r.gainDb) * t, r.bandwidth);
    } else {
      const ResonanceChunk& r = *listB[i];
      // The mirror case starts at the floor for t = 0 and arrives at the resonance's own gain at t
      // = 1.
      out[i]->Set(r.centreFrequency, (r.gainDb - kResonanceFloor) * t + kResonanceFloor, r.bandwidth);
    }
  }
}

void InterpolateChannel(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, int32_t c, float t,
                        int32_t sampleRate) {
  if (out.Has(FC::Resonances[c])) {
    // A frame without the content counts as an empty list, so all resonances of the other frame
    // fade.
    const int32_t na = a.Has(FC::Resonances[c]) ? a.resonanceCount[c] : 0;
    const int32_t nb = b.Has(FC::Resonances[c]) ? b.resonanceCount[c] : 0;
    InterpolateResonanceList(na, a.resonances[c].data(), nb, b.resonances[c].data(), out.resonanceCount[c],
                             out.resonances[c].data(), t);
  }
  if (out.Has(FC::Excitation[c])) {
    const bool hasA = a.Has(FC::Excitation[c]);
    const bool hasB = b.Has(FC::Excitation[c]);
    // The gain and slope values of a single holder are copied at full strength; its resonances
    // still go through the fading list below.
    if (hasA && hasB) {
      out.excitationGain[c] = Lerp(a.excitationGain[c], b.excitationGain[c], t);
      out.excitationSlope[c] = Lerp(a.excitationSlope[c], b.excitationSlope[c], t);
      out.excitationSlopeDepth[c] = Lerp(a.excitationSlopeDepth[c], b.excitationSlopeDepth[c], t);
    } else {
      const AnalysisFrame& only = hasA ? a : b;
      out.excitationGain[c] = only.excitationGain[c];
      out.excitationSlope[c] = only.excitationSlope[c];
      out.excitationSlopeDepth[c] = only.excitationSlopeDepth[c];
    }
    InterpolateResonanceList(hasA ? a.excitationResonanceCount[c] : 0, a.excitationResonance[c].data(),
                             hasB ? b.excitationResonanceCount[c] : 0, b.excitationResonance[c].data(),
                             out.excitationResonanceCount[c], out.excitationResonance[c].data(), t);
  }
  if (!out.Has(FC::ResidualEnvelope[c]) || out.residualEnvelope[c] == nullptr) return;
  const Envelope* ea = a.Has(FC::ResidualEnvelope[c]) ? a.residualEnvelope[c].get() : nullptr;
  const Envelope* eb = b.Has(FC::ResidualEnvelope[c]) ? b.residualEnvelope[c].get() : nullptr;
  Envelope& result = *out.residualEnvelope[c];
  // An envelope held by one frame is copied whole, without any fade.
  if (ea == nullptr || eb == nullptr) {
    if (ea != nullptr || eb != nullptr) (ea != nullptr ? ea : eb)->CopyTo(result);
    return;
  }
  const bool resonancesA = a.Has(FC::Resonances[c]) && a.resonanceCount[c] > 0;
  const bool resonancesB = b.Has(FC::Resonances[c]) && b.resonanceCount[c] > 0;
  // Alignment needs resonances in both frames and a sample rate to normalise their centres;
  // without these the envelopes are morphed point for position.
  if (!(resonancesA && resonancesB) || sampleRate <= 0) {
    ea->Morph(*eb, result, t, nullptr);
    return;
  }
  // The residual follows the resonances: align the envelopes on their centre frequencies.
  Envelope alignment;
  MakeAlignment(alignment, 1.0f);
  const int32_t m = std::min(a.resonanceCount[c], b.resonanceCount[c]);
  // Centres are divided by half the sample rate to fit the 0..1 axis: 2205 Hz at 44100 Hz becomes
  // 0.1. Resonances past the shorter list have no partner and add no point.
  for (int32_t i = 0; i < m; ++i)
    alignment.SetValue(2.0 * a.resonances[c][i]->centreFrequency / sampleRate,
                       static_cast<float>(2.0 * b.resonances[c][i]->centreFrequency / sampleRate));
  // The faster-looking uniform path needs both envelopes evenly spaced with the same step, and
  // comparing the position of point 1 checks the step; the counts are tested first so that this
  // point exists.
  const bool uniform = ea->IsUniform() && eb->IsUniform() && ea->GetCount() >= 2 && eb->GetCount() >= 2 &&
                       ea->GetPoint(1).x == eb->GetPoint(1).x && ea->GetPoint(1).x > 0.0;
  if (uniform)
    ea->MorphAlignedUniform(*eb, result, 1.0f - t, t, &alignment);
  else
    const_cast<Envelope*>(ea)->MorphAligned(const_cast<Envelope&>(*eb), result, 1.0f - t, t, &alignment, 0.0);
}

}  // namespace

// Steps through the samples by timeScale, so the result has trunc(n / timeScale) of them: 1000
// samples become 500 at a scale of 2 and 2000 at 0.5. A scale that is 1, not positive or NaN
// leaves the frame as it was.
ChunkResult ResampleWaveform(AnalysisFrame& frame, float timeScale) {
  if (!frame.Has(FC::Waveform) || frame.waveformCount <= 0 || !(timeScale > 0.0f) || timeScale == 1.0f)
    return ChunkResult::kOk;
  const int32_t n = frame.waveformCount;
  const double wanted = std::trunc(n / static_cast<double>(timeScale));
  // A scale this small would ask for more samples than a frame can hold.
  if (!(wanted < static_cast<double>(INT32_MAX / 4))) return ChunkResult::kOk;
  const int32_t count = static_cast<int32_t>(wanted);
  std::vector<int16_t> resampled(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const double p = k * static_cast<double>(timeScale);
    // Rounding in the product may push the position up to the end, so the index is held at the
    // last sample.
    const int32_t j = std::min(static_cast<int32_t>(p), n - 1);
    // Stretching interpolates between neighbours: at a scale of 0.5, output sample 3 lies halfway
    // between inputs 1 and 2, and the last input stands in for its missing neighbour. Shortening
    // takes the sample at or before the position.
    if (timeScale < 1.0f) {
      const double s0 = frame.waveform[j];
      const double s1 = j + 1 < n ? frame.waveform[j + 1] : s0;
      resampled[k] = static_cast<int16_t>(s0 + (s1 - s0) * (p - j));
    } else {
      resampled[k] = frame.waveform[j];
    }
  }
  frame.waveform = std::move(resampled);
  frame.waveformCount = count;
  return ChunkResult::kOk;
}

// Chooses the contents, sizes and allocates the output, then runs one rule per kind, so t = 0
// stands for a and t = 1 for b. The output must be a separate frame, because it is allocated while
// a and b are still to be read.
ChunkResult InterpolateFrames(const AnalysisFrame& a, const AnalysisFrame& b, AnalysisFrame& out, uint32_t maskLow,
                              uint32_t maskHigh, float t, uint8_t modeFlags, int32_t sampleRate, int32_t /*hopSize*/,
                              float timeScale, int32_t /*resonanceMode*/, int32_t /*spare*/) {
  // A content is produced only if it was asked for and at least one frame holds it, which lets the
  // helpers take b whenever a lacks it.
  const FrameContentMask selected = MakeContentMask(maskLow, maskHigh) & (a.contentMask | b.contentMask);
  const bool fade = (modeFlags & kFadeMode) != 0;
  const bool nearest = (modeFlags & kNearestMode) != 0;

  // The out frame's blended contents and their counts; the copied ones come with their own.
  FrameContentMask blended = selected;
  for (FrameContentMask bit : kCopiedContents) blended &= ~bit;
  // These two are neither allocated nor blended here, and they are not in the copied list either.
  blended &= ~(FC::CodeIndices | FC::Flags);
  FrameContentSizes sizes;
  // Only selected peak contents count towards the length: a frame whose sole peak content was not
  // asked for does not make the output longer.
  if (blended & FC::Peaks) {
    const bool hasA = (a.contentMask & blended & FC::Peaks) != 0;
    const bool hasB = (b.contentMask & blended & FC::Peaks) != 0;
    sizes.peakCount = Counts(hasA, a.peakCount, hasB, b.peakCount).n;
  }
  if (blended & FC::Residual) {
    const bool hasA = (a.contentMask & blended & FC::Residual) != 0;
    const bool hasB = (b.contentMask & blended & FC::Residual) != 0;
    sizes.residualCount = Counts(hasA, a.residualCount, hasB, b.residualCount).n;
  }
  if (blended & FC::Waveform) {
    const int32_t wa = a.Has(FC::Waveform) ? a.waveformCount : 0;
    const int32_t wb = b.Has(FC::Waveform) ? b.waveformCount : 0;
    // Nearest mode takes the length of the frame InterpolateWaveform will copy from; blending
    // needs room for the longer waveform.
    sizes.waveformCount = nearest ? (t >= 0.5f ? wb : wa) : std::max(wa, wb);
  }
  for (int32_t c = 0; c < AnalysisFrame::kChannels; ++c) {
    if (blended & FC::Resonances[c])
      sizes.resonanceCount[c] = Counts(a.Has(FC::Resonances[c]), a.resonanceCount[c], b.Has(FC::Resonances[c]),
                                       b.resonanceCount[c]).n;
    if (blended & FC::Excitation[c])
      sizes.excitationCount[c] = Counts(a.Has(FC::Excitation[c]), a.excitationResonanceCount[c],
                                        b.Has(FC::Excitation[c]), b.excitationResonanceCount[c]).n;
  }
  sizes.maskLow = LowWord(blended);
  sizes.maskHigh = HighWord(blended);
  // Must come before the helpers, which test the output's mask and write into its arrays by index
  // without allocating them.
  out.AllocContent(sizes, 0);
  if ((blended & FC::Residual) && a.Has(FC::SpreadResidual)) out.contentMask |= FC::SpreadResidual;

  out.time = a.time + (b.time - a.time) * t;
  if (out.Has(FC::PeakFrequencies)) InterpolatePeakFrequencies(a, b, out, t);
  if (out.Has(FC::PeakMagnitudes)) InterpolatePeakMagnitudes(a, b, out, t, fade);
  if (out.Has(FC::PeakPhases)) InterpolatePeakPhases(a, b, out, t);
  InterpolateResidual(a, b, out, t, fade);
  InterpolateWaveform(a, b, out, t, nearest, timeScale);
  InterpolateSpectralShape(a, b, out, t);
  // Unlike the spectral shape, the residual shape is morphed without any alignment.
  if (out.Has(FC::ResidualShape) && out.residualShape != nullptr) {
    const bool hasA = a.Has(FC::ResidualShape) && a.residualShape != nullptr;
    const bool hasB = b.Has(FC::ResidualShape) && b.residualShape != nullptr;
    if (hasA && hasB)
      a.residualShape->Morph(*b.residualShape, *out.residualShape, t, nullptr);
    else if (hasA || hasB)
      (hasA ? a : b).residualShape->CopyTo(*out.residualShape);
  }
  if (out.Has(FC::Pitch)) InterpolatePitch(a, b, out, t);
  InterpolateScalars(a, b, out, t);

  for (FrameContentMask bit : kCopiedContents) {
    // Each copied content is decided separately, so one may come from a and the next from b,
    // whatever t is.
    if (!(selected & bit)) continue;
    // CopyContent only reads its source.
    AnalysisFrame& source = const_cast<AnalysisFrame&>(a.Has(bit) ? a : b);
    source.CopyContent(out, LowWord(bit), HighWord(bit), 0);
  }

  for (int32_t c = 0; c < AnalysisFrame::kChannels; ++c) InterpolateChannel(a, b, out, c, t, sampleRate);
  if (a.Has(FC::AlignmentCurve) && b.Has(FC::AlignmentCurve) && out.Has(FC::AlignmentCurve) &&
      a.alignmentCurve != nullptr && b.alignmentCurve != nullptr && out.alignmentCurve != nullptr)
    a.alignmentCurve->Morph(*b.alignmentCurve, *out.alignmentCurve, t, nullptr);
  return ChunkResult::kOk;
}
