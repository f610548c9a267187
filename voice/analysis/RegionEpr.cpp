// The EpR passes over the frames of a region: each works on one channel of every frame (or
// of the voiced ones) with the single-frame estimation and fitting operations, or smooths
// the model's values across frames.
#include "voice/analysis/RegionEpr.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice/analysis/EprFitting.h"
#include "voice/analysis/EprModel.h"
#include "voice/analysis/FrameContentCoding.h"
#include "voice/model/RegionChunk.h"

namespace {

using FC = FrameContent;

constexpr int32_t kLongestSmoothing = 15;  // frames averaged by the envelope smoothing
constexpr double kPeakReach = 200.0;       // Hz: peaks that set a resonance's gain
constexpr float kInitialGain = -50.0f;
constexpr double kRebuildSpan = 500.0;     // Hz around a resonance re-derived from the shape
constexpr double kRebuildGainRange = 10.0;
constexpr int32_t kRebuildCandidates = 40;
constexpr double kPullShare = 0.8;
constexpr float kInternalRate = 22050.0f;
constexpr double kTemplateSpacing = 1000.0;
constexpr double kTemplateOffset = 300.0;
constexpr double kRefitDeviation = 300.0;
constexpr uint32_t kScratchContents = 0x07F00687;

bool Voiced(const AnalysisFrame& f) { return f.GetPitchHz() > 0.0; }

// The curve starts at the gain for 0 Hz and, with a negative slope, falls towards gain minus
// depth. With gain -10, depth 20 and slope -0.001, 1000 Hz gives -10 + 20 * (0.368 - 1), about
// -22.6. Without excitation content the result is 0, so callers can add or subtract it
// unconditionally.
double Curve(const AnalysisFrame& f, int32_t c, double freq) {
  if (!f.Has(FC::Excitation[c])) return 0.0;
  return f.excitationGain[c] + f.excitationSlopeDepth[c] * (std::exp(f.excitationSlope[c] * freq) - 1.0);
}

// The list holds borrowed pointers and the frame keeps ownership. Since the list is a local copy,
// reordering the pointers in it would not by itself reorder the frame.
void SortChannel(AnalysisFrame& f, int32_t c) {
  ResonanceChunk* list[AnalysisFrame::kMaxResonances];
  for (int32_t i = 0; i < AnalysisFrame::kMaxResonances; ++i) list[i] = f.resonances[c][static_cast<size_t>(i)].get();
  SortResonances(f.Has(FC::Resonances[c]), f.resonanceCount[c], list);
}

// The number of resonances that may be indexed: 0 when the content is absent, whatever the count
// field says, and never beyond the array.
int32_t Resonances(const AnalysisFrame& f, int32_t c) {
  return f.Has(FC::Resonances[c]) ? std::min(f.resonanceCount[c], AnalysisFrame::kMaxResonances) : 0;
}
int32_t Excitations(const AnalysisFrame& f, int32_t c) {
  return f.Has(FC::Excitation[c]) ? std::min(f.excitationResonanceCount[c], AnalysisFrame::kMaxExcitationResonances)
                                  : 0;
}

// One value of the model that the smoothing passes average across frames.
struct Track {
  // Get and Set presume that Has is true for the frame; Smooth checks this for the whole sequence
  // first.
  virtual ~Track() = default;
  virtual bool Has(const AnalysisFrame& f) const = 0;
  virtual double Get(const AnalysisFrame& f) const = 0;
  virtual void Set(AnalysisFrame& f, double v) const = 0;
};

// Averages the values of frames 1 .. n-2 (and, for bandwidths and frequencies, the ends)
// over their neighbours, reading the old values throughout.
void Smooth(std::vector<AnalysisFrame*>& frames, const Track& track, bool ends) {
  const int32_t n = static_cast<int32_t>(frames.size());
  if (n < 3) return;
  // One frame without the value cancels the pass for all frames, so the sequence is never smoothed
  // in part.
  for (AnalysisFrame* f : frames)
    if (!track.Has(*f)) return;
  // A copy of the old values, because Set overwrites frames that later averages still need.
  std::vector<double> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = track.Get(*frames[static_cast<size_t>(i)]);
  auto at = [&](int32_t i) { return v[static_cast<size_t>(std::clamp(i, 0, n - 1))]; };
  for (int32_t i = 0; i < n; ++i) {
    double s;
    // An end frame has neighbours on one side only, so it averages four frames inwards and needs
    // at least four. The values 0, 4, 8, 12 become 6, 4, 8, 6 with ends, and 0, 4, 8, 12 without.
    if (i == 0 || i == n - 1) {
      if (!ends || n < 4) continue;
      const int32_t d = i == 0 ? 1 : -1;
      s = 0.25 * (at(i) + at(i + d) + at(i + 2 * d) + at(i + 3 * d));
    } else if (i == 1 || i == n - 2 || n < 5) {
      s = (at(i - 1) + at(i) + at(i + 1)) / 3.0;
    } else {
      s = 0.2 * (at(i - 2) + at(i - 1) + at(i) + at(i + 1) + at(i + 2));
    }
    track.Set(*frames[static_cast<size_t>(i)], s);
  }
}

using ChannelValues = float (AnalysisFrame::*)[AnalysisFrame::kChannels];

// The member pointer selects which per-channel excitation array is averaged, so one type serves
// gain, slope and slope depth.
struct ExcitationValue : Track {
  int32_t c;
  ChannelValues field;
  ExcitationValue(int32_t channel, ChannelValues f) : c(channel), field(f) {}
  bool Has(const AnalysisFrame& f) const override { return f.Has(FC::Excitation[c]); }
  double Get(const AnalysisFrame& f) const override { return (f.*field)[c]; }
  void Set(AnalysisFrame& f, double v) const override { (f.*field)[c] = static_cast<float>(v); }
};

enum class Part { Gain, Bandwidth, Frequency };

// One parameter of the resonance at a fixed index. Values are matched across frames by index
// alone, so an index should mean the same resonance in every frame; a differently ordered frame
// would mix unrelated resonances.
struct ResonanceValue : Track {
  int32_t c, index;
  bool excitation;
  Part part;
  ResonanceValue(int32_t channel, int32_t i, bool e, Part p) : c(channel), index(i), excitation(e), part(p) {}
  const ResonanceChunk* R(const AnalysisFrame& f) const {
    return excitation ? f.excitationResonance[c][static_cast<size_t>(index)].get()
                      : f.resonances[c][static_cast<size_t>(index)].get();
  }
  // The index is tested before R reads the array, and the pointer is tested because Get and Set
  // dereference it.
  bool Has(const AnalysisFrame& f) const override {
    return index < (excitation ? Excitations(f, c) : Resonances(f, c)) && R(f) != nullptr;
  }
  double Get(const AnalysisFrame& f) const override {
    const ResonanceChunk& r = *R(f);
    return part == Part::Gain ? r.gainDb : part == Part::Bandwidth ? r.bandwidth : r.centreFrequency;
  }
  // The frame is mutable here, so the cast only removes the const that R puts on its result. For a
  // bandwidth, the current centre and gain are handed back to Set so that they stay as they were.
  void Set(AnalysisFrame& f, double v) const override {
    auto* r = const_cast<ResonanceChunk*>(R(f));
    if (part == Part::Gain)
      r->SetGainDb(v);
    else if (part == Part::Bandwidth)
      r->Set(r->centreFrequency, r->gainDb, v);
    else
      r->SetFrequencyHz(v);
  }
};

// Every resonance of both lists gets the excitation curve at its centre added to its gain.
void AddCurveToGains(AnalysisFrame& f, int32_t c) {
  // The curve itself stays in the frame, so a second call on the same frame adds it to the gains
  // again.
  for (int32_t i = 0; i < Resonances(f, c); ++i) {
    ResonanceChunk& r = *f.resonances[c][static_cast<size_t>(i)];
    r.SetGainDb(r.gainDb + Curve(f, c, r.centreFrequency));
  }
  for (int32_t i = 0; i < Excitations(f, c); ++i) {
    ResonanceChunk& r = *f.excitationResonance[c][static_cast<size_t>(i)];
    r.SetGainDb(r.gainDb + Curve(f, c, r.centreFrequency));
  }
}

void SmoothAll(std::vector<AnalysisFrame*>& frames, int32_t c) {
  // Only indices present in every frame can be followed as a track. A single frame without
  // resonances brings the count to 0 and leaves that list unsmoothed.
  int32_t fewest = AnalysisFrame::kMaxResonances;
  int32_t fewestExcitation = AnalysisFrame::kMaxExcitationResonances;
  for (AnalysisFrame* f : frames) {
    fewest = std::min(fewest, Resonances(*f, c));
    fewestExcitation = std::min(fewestExcitation, Excitations(*f, c));
  }
  // The second round averages the results of the first, so an inner frame is influenced by frames
  // up to four positions away instead of two.
  for (int32_t round = 0; round < 2; ++round) {
    for (ChannelValues field :
         {&AnalysisFrame::excitationGain, &AnalysisFrame::excitationSlope, &AnalysisFrame::excitationSlopeDepth})
      Smooth(frames, ExcitationValue(c, field), false);
    for (bool excitation : {false, true})
      for (int32_t i = 0; i < (excitation ? fewestExcitation : fewest); ++i) {
        // Gains keep their values in the first and last frame; bandwidths and frequencies are
        // averaged there too.
        Smooth(frames, ResonanceValue(c, i, excitation, Part::Gain), false);
        Smooth(frames, ResonanceValue(c, i, excitation, Part::Bandwidth), true);
        Smooth(frames, ResonanceValue(c, i, excitation, Part::Frequency), true);
      }
  }
}

// The frames (or the voiced ones) in time order.
std::vector<AnalysisFrame*> FrameVector(const RegionChunk& region, bool voicedOnly) {
  // The pointers are borrowed from the region. With voicedOnly, neighbours in the vector may be
  // apart in time, so the passes that average across frames ask for all frames.
  std::vector<AnalysisFrame*> out;
  for (int32_t i = 0; i < region.GetFrameCount(); ++i)
    if (!voicedOnly || Voiced(*region.GetFrame(i))) out.push_back(region.GetFrame(i));
  return out;
}

}  // namespace

// Replaces the bandwidths of the inner frames by a straight line from the first frame's to the
// last frame's, keeping centres and gains. Fewer than three frames leave nothing between the ends.
ChunkResult InterpolateBandwidths(RegionChunk& region, int32_t c, float scale) {
  const int32_t n = region.GetFrameCount();
  if (n < 3 || c < 0 || c > 1) return ChunkResult::kOk;
  int32_t fewest = AnalysisFrame::kMaxResonances;
  // Starts at 1 because only the first excitation resonance is interpolated.
  int32_t fewestExcitation = 1;
  for (int32_t j = 0; j < n; ++j) {
    fewest = std::min(fewest, Resonances(*region.GetFrame(j), c));
    fewestExcitation = std::min(fewestExcitation, Excitations(*region.GetFrame(j), c));
  }
  const AnalysisFrame& first = *region.GetFrame(0);
  const AnalysisFrame& last = *region.GetFrame(n - 1);
  for (int32_t j = 1; j < n - 1; ++j) {
    AnalysisFrame& f = *region.GetFrame(j);
    // With five frames, frame 1 has w = 0.25, so bandwidths of 100 and 200 at the ends give it
    // 125. The end frames are never written and stay valid as anchors.
    const double w = static_cast<double>(j) / (n - 1);
    auto blend = [&](ResonanceChunk& r, const ResonanceChunk& a, const ResonanceChunk& b) {
      r.Set(r.centreFrequency, r.gainDb, a.bandwidth + w * (b.bandwidth - a.bandwidth));
    };
    for (int32_t i = 0; i < fewest; ++i)
      blend(*f.resonances[c][static_cast<size_t>(i)], *first.resonances[c][static_cast<size_t>(i)],
            *last.resonances[c][static_cast<size_t>(i)]);
    if (fewestExcitation > 0)
      blend(*f.excitationResonance[c][0], *first.excitationResonance[c][0], *last.excitationResonance[c][0]);
    BuildResidualEnvelope(f, c, scale);
  }
  return ChunkResult::kOk;
}

// Refits voiced frames but lets only part of the result through: resonances take the fitted gain
// and keep their old centre and bandwidth, while the excitation resonance keeps its old gain. The
// channel is not range-checked here, so the caller must pass a valid one.
ChunkResult RefitVoicedFrames(RegionChunk& region, int32_t c, float scale) {
  for (AnalysisFrame* f : FrameVector(region, true)) {
    // The copy must be taken before FitEpr changes the model in place.
    AnalysisFrame kept;
    f->CopyContent(kept, LowWord(FC::Resonances[c] | FC::Excitation[c]), 0, 0);
    FitEpr(*f, c, scale);
    for (int32_t i = 0; i < std::min(Resonances(*f, c), Resonances(kept, c)); ++i) {
      ResonanceChunk& r = *f->resonances[c][static_cast<size_t>(i)];
      const ResonanceChunk& k = *kept.resonances[c][static_cast<size_t>(i)];
      r.Set(k.centreFrequency, r.gainDb, k.bandwidth);
    }
    RefitExcitationResonance(*f, c, scale, 0, 1, static_cast<float>(kRefitDeviation));
    if (Excitations(*f, c) > 0 && Excitations(kept, c) > 0)
      f->excitationResonance[c][0]->SetGainDb(kept.excitationResonance[c][0]->gainDb);
    // Sorting has to wait until the kept values are restored, since those are paired with the
    // fitted ones by index.
    SortChannel(*f, c);
    BuildResidualEnvelope(*f, c, scale);
  }
  return ChunkResult::kOk;
}

// Sets new gains from a spectral shape computed afresh from each voiced frame's peaks. Centres and
// bandwidths stay, and the residual envelope is not rebuilt here.
ChunkResult RebuildResonances(RegionChunk& region, int32_t c, float scale) {
  for (AnalysisFrame* f : FrameVector(region, true)) {
    AnalysisFrame scratch;
    f->CopyContent(scratch, kScratchContents, 0, 1);
    // Drops any copied shape, so that the check after encoding finds only a newly made one.
    scratch.FreeContent(LowWord(FC::SpectralShape), 0, 0);
    EncodeContent(scratch, FrameConversionStep::ShapeFromPeaks, 0, kInternalRate, false);
    if (!scratch.Has(FC::SpectralShape) || scratch.spectralShape == nullptr) continue;
    const Envelope& shape = *scratch.spectralShape;
    EprWorkingPoints work;
    for (int32_t i = 0; i < shape.GetCount(); ++i) {
      work.x.push_back(shape.GetPoint(i).x);
      work.y.push_back(shape.GetPoint(i).y);
    }
    if (work.Count() < 2) continue;
    auto rederive = [&](ResonanceChunk& r) {
      const double fc = r.centreFrequency;
      // Positions in the shape are frequencies divided by scale. For a centre of 1000 Hz the
      // search covers the points nearest 750 to 1250 Hz; the lower index is held at 0 or above.
      const int32_t first = std::max(work.NearestIndex((fc - kRebuildSpan / 2) / scale), 0);
      const int32_t last = work.NearestIndex((fc + kRebuildSpan / 2) / scale);
      const double g0 = shape.GetValue(fc / scale);
      // The search tries gains within 10 either side of the shape's own value at the centre.
      const double g = GridSearchGain(work, first, last, fc, r.bandwidth, g0 - kRebuildGainRange,
                                      g0 + kRebuildGainRange, kRebuildCandidates, scale);
      r.SetGainDb(g + Curve(*f, c, fc));
    };
    for (int32_t i = 0; i < Resonances(*f, c); ++i) rederive(*f->resonances[c][static_cast<size_t>(i)]);
    for (int32_t i = 0; i < Excitations(*f, c); ++i) rederive(*f->excitationResonance[c][static_cast<size_t>(i)]);
  }
  return ChunkResult::kOk;
}

// Touches voiced frames only, so passes that smooth all frames and end here leave the envelopes of
// unvoiced frames as they were.
ChunkResult RebuildResidualEnvelopes(RegionChunk& region, int32_t c, float scale) {
  for (AnalysisFrame* f : FrameVector(region, true)) BuildResidualEnvelope(*f, c, scale);
  return ChunkResult::kOk;
}

// Smooths the model over all frames, and with a nonzero pull also draws the first resonance's
// bandwidth towards the narrowest in the region. Residual envelopes are not rebuilt, unlike in
// SmoothEprTracksB.
ChunkResult SmoothEprTracks(RegionChunk& region, int32_t c, float /*scale*/, int32_t pull) {
  std::vector<AnalysisFrame*> frames = FrameVector(region, false);
  if (frames.empty() || c < 0 || c > 1) return ChunkResult::kOk;
  // Must precede SmoothAll, which changes both the curve's parameters and the centres at which the
  // curve is read.
  for (AnalysisFrame* f : frames) AddCurveToGains(*f, c);
  SmoothAll(frames, c);
  if (pull != 0) {
    // The start value lies above real bandwidths. It is never blended in, because frames without a
    // resonance are skipped below as well.
    double narrowest = 1e30;
    for (AnalysisFrame* f : frames)
      if (Resonances(*f, c) > 0) narrowest = std::min(narrowest, f->resonances[c][0]->bandwidth);
    for (AnalysisFrame* f : frames) {
      if (Resonances(*f, c) < 1) continue;
      ResonanceChunk& r = *f->resonances[c][0];
      // A bandwidth of 200 with a narrowest of 100 becomes 0.2 * 200 + 0.8 * 100 = 120.
      r.Set(r.centreFrequency, r.gainDb, (1.0 - kPullShare) * r.bandwidth + kPullShare * narrowest);
    }
  }
  return ChunkResult::kOk;
}

ChunkResult SmoothEprTracksB(RegionChunk& region, int32_t c, float scale) {
  std::vector<AnalysisFrame*> frames = FrameVector(region, false);
  if (frames.empty() || c < 0 || c > 1) return ChunkResult::kOk;
  for (AnalysisFrame* f : frames) AddCurveToGains(*f, c);
  SmoothAll(frames, c);
  return RebuildResidualEnvelopes(region, c, scale);
}

// Averages each resonance track over a wider window than SmoothAll, in one round and with the end
// frames included. The gains are averaged as stored, without adding the excitation curve.
ChunkResult SmoothResonancesByEnvelope(RegionChunk& region, int32_t c, float scale) {
  std::vector<AnalysisFrame*> frames = FrameVector(region, false);
  const int32_t n = static_cast<int32_t>(frames.size());
  if (n < 2 || c < 0 || c > 1) return ChunkResult::kOk;
  int32_t fewest = AnalysisFrame::kMaxResonances;
  for (AnalysisFrame* f : frames) fewest = std::min(fewest, Resonances(*f, c));
  // 40 frames give a half width of 7, a window of 15; 6 frames give 3, a window of up to 7.
  const int32_t half = std::min(kLongestSmoothing, n) / 2;
  for (int32_t i = 0; i < fewest; ++i) {
    for (Part part : {Part::Frequency, Part::Gain, Part::Bandwidth}) {
      // Has need not be asked, as the index stays below the smallest count of all frames.
      const ResonanceValue track(c, i, false, part);
      // The track as a curve over the frames' positions, averaged over a window of frames.
      std::vector<double> v(static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j) v[static_cast<size_t>(j)] = track.Get(*frames[static_cast<size_t>(j)]);
      for (int32_t j = 0; j < n; ++j) {
        const int32_t a = std::max(j - half, 0);
        const int32_t b = std::min(j + half, n - 1);
        double sum = 0.0;
        for (int32_t k = a; k <= b; ++k) sum += v[static_cast<size_t>(k)];
        // The window is cut off at the ends and the divisor follows it: with a half width of 7,
        // frame 0 averages the 8 values of frames 0 to 7.
        track.Set(*frames[static_cast<size_t>(j)], sum / (b - a + 1));
      }
    }
  }
  return RebuildResidualEnvelopes(region, c, scale);
}

ChunkResult InitResonancesFromPeaks(RegionChunk& region) {
  constexpr int32_t c = 0;
  for (AnalysisFrame* f : FrameVector(region, false)) {
    for (int32_t i = 0; i < Resonances(*f, c); ++i) {
      ResonanceChunk& r = *f->resonances[c][static_cast<size_t>(i)];
      const double fc = r.centreFrequency;
      // The bandwidth is 400 up to 1000 Hz and rises to 1500 at 11000 Hz; a centre at 3000 Hz gets
      // 620. This comes before the voicing test, so unvoiced frames and resonances without a
      // nearby peak keep these starting values.
      r.Set(fc, kInitialGain, 400.0 + 1100.0 * std::clamp((fc - 1000.0) * 0.0001, 0.0, 1.0));
      if (!Voiced(*f) || !f->HasAll(FC::PeakFrequencies | FC::PeakMagnitudes)) continue;
      // A first peak below 5 is taken to mean that the frequencies are stored as multiples of the
      // pitch: at a pitch of 220 Hz, a stored 2.0 becomes 440 Hz.
      const double ratio = f->peakCount > 0 && f->peakFrequencies[0] < 5.0 ? f->GetPitchHz() : 1.0;
      const double level = f->Has(FC::PeakLevel) ? f->peakLevel : 0.0;
      double sum = 0.0;
      double weights = 0.0;
      for (int32_t p = 0; p < f->peakCount; ++p) {
        const double fp = ratio * f->peakFrequencies[static_cast<size_t>(p)];
        const float m = f->peakMagnitudes[static_cast<size_t>(p)];
        if (m == kUnsetValue || std::fabs(fp - fc) > kPeakReach) continue;
        // Closer peaks count more: at a bandwidth of 400, a peak at the centre weighs 1 and one
        // 100 Hz away 0.75. Levels of -20 and -30 there average to about -24.3.
        const double w = std::max(0.0, 1.0 - std::fabs(fp - fc) / r.bandwidth);
        sum += w * (m + level);
        weights += w;
      }
      // The curve is subtracted, so the stored gain is relative to it, and gain plus curve gives
      // the measured level.
      if (weights > 0.0) r.SetGainDb(sum / weights - Curve(*f, c, fc));
    }
  }
  return ChunkResult::kOk;
}

// Starts every voiced frame from the template's model and then fits it to that frame. The template
// is itself extended in place when it holds too few resonances, which the caller will see
// afterwards.
ChunkResult ApplyTemplateFrame(RegionChunk& region, int32_t c, float rate, AnalysisFrame& templateFrame) {
  if (c < 0 || c > 1) return ChunkResult::kOk;
  // One resonance per 1000 of rate, so 22050 asks for 22, subject to the array limit.
  const int32_t wanted = std::min(static_cast<int32_t>(rate * 0.001f), AnalysisFrame::kMaxResonances);
  const int32_t held = Resonances(templateFrame, c);
  if (wanted > held) {
    templateFrame.AllocResonances(c, wanted, 1);
    for (int32_t j = held; j < wanted; ++j) {
      // Only the added slots get default values. Slot 5 is centred at 5300 Hz, and at a rate of
      // 22050 its bandwidth is 200 + 800 * 5300 / 22050, about 392.
      const double centre = j * kTemplateSpacing + kTemplateOffset;
      templateFrame.resonances[c][static_cast<size_t>(j)]->Set(centre, 0.0, 200.0 + 800.0 * centre / rate);
    }
  }
  const int32_t n = Resonances(templateFrame, c);
  for (AnalysisFrame* f : FrameVector(region, true)) {
    // The old model is released first, so the allocations below start without the frame's earlier
    // resonances or excitation.
    f->FreeContent(LowWord(FC::Resonances[c] | FC::Excitation[c] | FC::ResidualEnvelope[c]), 0, 0);
    f->AllocResonances(c, n, 1);
    f->AllocExcitation(c, 1, 1);
    for (int32_t i = 0; i < std::min(n, Resonances(*f, c)); ++i)
      templateFrame.resonances[c][static_cast<size_t>(i)]->CopyTo(f->resonances[c][static_cast<size_t>(i)].get());
    if (Excitations(templateFrame, c) > 0 && Excitations(*f, c) > 0)
      templateFrame.excitationResonance[c][0]->CopyTo(f->excitationResonance[c][0].get());
    f->excitationGain[c] = templateFrame.excitationGain[c];
    f->excitationSlope[c] = templateFrame.excitationSlope[c];
    f->excitationSlopeDepth[c] = templateFrame.excitationSlopeDepth[c];
    // The first fit starts from the template's values, the second from what EstimateEpr leaves
    // behind. Sorting and the residual envelope follow once the values are final.
    FitEpr(*f, c, rate);
    EstimateEpr(*f, c, rate, 1);
    FitEpr(*f, c, rate);
    SortChannel(*f, c);
    BuildResidualEnvelope(*f, c, rate);
  }
  return ChunkResult::kOk;
}

// Works on voiced frames only. Unlike RefitVoicedFrames it keeps no copy of the earlier model, so
// centres and bandwidths are left as the estimate and the fit set them.
ChunkResult RefitAllFrames(RegionChunk& region, int32_t c, float scale, int32_t /*flag*/) {
  if (c < 0 || c > 1) return ChunkResult::kOk;
  for (AnalysisFrame* f : FrameVector(region, true)) {
    // Has to come before the estimate, which then works on the resonance list that includes the
    // folded excitation.
    f->FoldExcitationIntoResonances(c);
    EstimateEpr(*f, c, scale, 1);
    FitEpr(*f, c, scale);
    SortChannel(*f, c);
    BuildResidualEnvelope(*f, c, scale);
  }
  return ChunkResult::kOk;
}
