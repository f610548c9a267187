// The grid searches, the four refit passes and the drivers of the EpR fitting, and the
// expansion of a frame's model into a residual spectrum.
#include "voice/analysis/EprFitting.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "voice/analysis/EprModel.h"
#include "voice/analysis/FrameContentCoding.h"
#include "voice/model/ResonanceResponse.h"
#include "voice/model/EngineLog.h"
#include "voice/model/PhonemeDictionary.h"

namespace {

using FC = FrameContent;

// Starting error of a search. A candidate must come in below it to win, and if none does the
// search returns its lowest candidate.
constexpr double kNoError = 1e30;
constexpr double kNoStartLevel = -1000.0;
constexpr int32_t kGainCandidates = 40;
constexpr int32_t kCoarseCandidates = 20;
constexpr int32_t kFineCandidates = 40;
constexpr double kCoarseGainRange = 10.0;  // dB either side
constexpr double kFineGainRange = 2.0;
constexpr double kWidestSearchedBandwidth = 500.0;  // Hz
constexpr double kNarrowestSearchedSpan = 10.0;
constexpr double kExcitationFloor = 80.0;  // Hz above the excitation resonance
constexpr double kRefitWindow = 300.0;     // Hz either side of the centre
constexpr double kAddWindow = 200.0;
constexpr double kMinFittedBandwidth = 200.0;
constexpr double kAddStartBandwidth = 400.0;
constexpr double kRepairDeviation = 300.0;
constexpr double kDefaultDeviation = 150.0;
constexpr int32_t kTemplateResonances = 4;
constexpr double kTemplateStartFloor = 200.0;  // a first template frequency at or below...
constexpr double kTemplateStartFrequency = 210.0;  // ...starts here
// Bandwidth growth in Hz per Hz, about 0.036. The template path uses 800 / scale instead, which
// gives the same slope at a scale of 22050.
constexpr double kUnitBandwidthSlope = 800.0 / 22050.0;

// The vowel layout and the excitation resonance without a template.
constexpr double kFirstVowelResonance[3] = {500.0, 0.0, 240.0};
// These triples follow the argument order of ResonanceChunk::Set: centre frequency in Hz, gain in
// dB, bandwidth in Hz.
constexpr double kSecondVowelResonance[3] = {1500.0, 0.0, 260.0};
constexpr double kDefaultExcitation[3] = {250.0, 0.0, 350.0};
constexpr double kHigherResonanceOffset = 300.0;  // Hz above i spacing
constexpr double kHigherResonanceWidth = 200.0;   // Hz at 0 Hz, growing with f
constexpr float kTemplateFallbackSpacing = 1000.0f;
constexpr double kResidualGainBase = 100.0;
constexpr const char* kExcitationTemplate = "ER";

// The pass decides which data is acceptable and how far a fit may move. Excitation and Resonance
// can fall back to a curve built from the peaks, External and Add cannot. External also searches
// without a limit on the final frequency.
enum class Pass { Excitation, Resonance, External, Add };

// Converts dB to linear amplitude. -FLT_MAX is the marker for no level and becomes exactly 0, so
// it adds nothing to a sum or a difference.
double Amplitude(float y) {
  if (y <= -FLT_MAX) return 0.0;
  return static_cast<float>(kFullScale * std::pow(10.0, y / 20.0));
}

// Zero and negative amplitudes give the no-level marker, which Amplitude turns back into 0. A
// subtraction that overshoots therefore ends as silence instead of a NaN from the logarithm.
double ToDb(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude / kFullScale) : -FLT_MAX; }

// The excitation curve of the channel at f without (slope) or with its gain.
double SlopePart(const AnalysisFrame& frame, int32_t c, double f) {
  if (!frame.Has(FC::Excitation[c])) return 0.0;
  // The curve is 0 dB at 0 Hz, so the gain alone is the level there. With depth 20 and slope
  // -0.0005, 2000 Hz gives 20 * (e^-1 - 1), about -12.6 dB.
  return frame.excitationSlopeDepth[c] * (std::exp(frame.excitationSlope[c] * f) - 1.0);
}
double ExcitationGain(const AnalysisFrame& frame, int32_t c) {
  // An unset gain counts as 0 dB, so the marker value never enters the level arithmetic.
  return frame.excitationGain[c] == kUnsetValue ? 0.0 : frame.excitationGain[c];
}

// Adds linear magnitudes, not dB. The first n pointers must be non-null and n must not exceed the
// list's size.
double SumAt(const std::vector<ResonanceChunk*>& list, int32_t n, double f) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) sum += ResonanceMagnitude(*list[static_cast<size_t>(i)], f);
  return sum;
}

// The squared error of one candidate resonance over the window.
double Error(const EprWorkingPoints& w, const std::vector<double>& amplitude, int32_t first, int32_t last,
             const ResonanceChunk& r, float scale) {
  double e = 0.0;
  // Both ends are included and must be valid indices; Search clamps them first. The difference is
  // taken in linear amplitude, so the same dB miss weighs more at a loud point than at a quiet
  // one.
  for (int32_t j = first; j <= last; ++j) {
    const double d = ResonanceMagnitude(r, scale * w.x[static_cast<size_t>(j)]) - amplitude[static_cast<size_t>(j)];
    e += d * d;
  }
  return e;
}

// Converted once per search, so that the loop over candidates does not repeat the power function
// for each point.
std::vector<double> Amplitudes(const EprWorkingPoints& w) {
  std::vector<double> a(w.y.size());
  for (size_t j = 0; j < a.size(); ++j) a[j] = Amplitude(w.y[j]);
  return a;
}

// The grid search shared by the three: `set` puts candidate v into the working resonance.
template <typename SetCandidate>
double Search(const EprWorkingPoints& w, int32_t first, int32_t last, double lo, double hi, int32_t n, float scale,
              SetCandidate set, GridTrace* trace) {
  // At least one candidate is tried, which also keeps the step below from dividing by zero.
  if (n < 1) n = 1;
  // The inner max keeps the upper bound at 0 when there are no points, because std::clamp needs
  // its low bound not to exceed its high one.
  first = std::clamp(first, 0, std::max(w.Count() - 1, 0));
  last = std::clamp(last, first, std::max(w.Count() - 1, 0));
  const std::vector<double> amplitude = Amplitudes(w);
  // The upper end is not a candidate itself. From -10 to 10 with 40 candidates the step is 0.5,
  // the centre 0 is candidate 20 and the last one tried is 9.5.
  const double step = (hi - lo) / n;
  ResonanceChunk r;
  double best = kNoError;
  int32_t bestK = 0;
  for (int32_t k = 0; k < n; ++k) {
    set(r, lo + k * step);
    // Without points each candidate has error 0, so the first wins and the result is lo.
    const double e = w.Count() > 0 ? Error(w, amplitude, first, last, r, scale) : 0.0;
    // The strict comparison settles ties in favour of the earliest candidate, the one nearest lo.
    if (e < best) {
      best = e;
      bestK = k;
    }
  }
  if (trace != nullptr) *trace = {n, lo, lo + (n - 1) * step};
  return lo + bestK * step;
}

// The working envelope of a pass: the measured levels reduced to the target of one
// resonance, and the source S they came from.
struct Working {
  // Has one point per point of the source, in the same order, so an index found in one is valid in
  // the other. AddResonance relies on this.
  EprWorkingPoints work;
  Envelope peakCurve;
  // Points either into the frame or at peakCurve in this same object. A filled Working must
  // therefore not be copied or moved, and must not outlive the frame's shape.
  const Envelope* source = nullptr;
  std::vector<ResonanceChunk*> others;
  // The number of usable entries in others. Loops go by this count and not by the vector's size.
  int32_t otherCount = 0;
};

// Turns the measured levels into what the one resonance being fitted should supply: the peak level
// is added, the excitation curve taken off in dB, then the remaining resonances taken off in
// linear amplitude. A return of false means there is nothing to fit against, and the callers then
// leave the model unchanged.
bool MakeWorking(const AnalysisFrame& frame, int32_t c, float scale, Pass pass, int32_t excitationLeftOut,
                 int32_t resonanceLeftOut, Working& w) {
  const Envelope* shape = frame.Has(FC::SpectralShape) ? frame.spectralShape.get() : nullptr;
  // A missing, sampled or unconfigured shape offers no usable list of points, so the two passes
  // over the frame's own resonances build a curve from the peaks instead.
  if (shape == nullptr || shape->GetMode() == EnvelopeMode::Sampled || shape->GetMode() == EnvelopeMode::Unconfigured) {
    if (pass == Pass::External || pass == Pass::Add) return false;
    BuildPeakCurve(frame, w.peakCurve);
    shape = &w.peakCurve;
  }
  w.source = shape;
  const int32_t n = shape->GetCount();
  if (n < 2) return false;
  w.work.x.resize(static_cast<size_t>(n));
  w.work.y.resize(static_cast<size_t>(n));
  const double level = frame.Has(FC::PeakLevel) ? frame.peakLevel : 0.0;
  const double gain = ExcitationGain(frame, c);
  for (int32_t i = 0; i < n; ++i) {
    const EnvelopePoint& p = shape->GetPoint(i);
    double y = p.y;
    // The last point keeps its raw level. For the others, a point at -10 dB with peak level -6,
    // gain -20 and slope part -12.6 becomes -10 - 6 + 20 + 12.6 = 16.6 dB, the height above the
    // excitation.
    if (i < n - 1) y += level - gain - SlopePart(frame, c, scale * p.x);
    w.work.x[static_cast<size_t>(i)] = p.x;
    w.work.y[static_cast<size_t>(i)] = static_cast<float>(y);
  }
  // The two indices name the resonance being fitted, so its own present contribution is not
  // subtracted from its target; -1 leaves none out.
  frame.CollectResonances(c, w.others, w.otherCount, excitationLeftOut, resonanceLeftOut, nullptr, nullptr);
  if (w.otherCount > 0) {
    // Both end points are skipped. This has to follow the dB step above, since the resonances are
    // measured relative to the excitation curve.
    for (int32_t i = 1; i < n - 1; ++i) {
      float& y = w.work.y[static_cast<size_t>(i)];
      // An amplitude of 100 with the others summing to 60 leaves 40. If they sum to 120 the rest
      // is negative and the point is stored as having no level.
      const double rest = Amplitude(y) - SumAt(w.others, w.otherCount, scale * w.work.x[static_cast<size_t>(i)]);
      y = static_cast<float>(ToDb(rest));
    }
  }
  return true;
}

// Inclusive indices into the working points.
struct Window {
  int32_t first = 1;
  int32_t last = 1;
};

Window SearchWindow(const EprWorkingPoints& w, double centre, double half, float scale) {
  Window win;
  const int32_t n = w.Count();
  // Centre and half width are in Hz while x is a fraction of scale, hence the division. Starting
  // at 1 or later keeps the first point out of the fit.
  win.first = std::max(w.NearestIndex((centre - half) / scale), 1);
  // Widened to three points where the envelope is sparse: if both edges land on index 7 the window
  // is 7 to 9. The end of the envelope still cuts it short.
  win.last = std::min(std::max(w.NearestIndex((centre + half) / scale), win.first + 2), n - 1);
  return win;
}

// The measured level at f: S with the peak level.
double MeasuredAt(const AnalysisFrame& frame, const Envelope& source, double f, float scale) {
  // This level still contains the excitation, so callers subtract gain and slope part before using
  // it as a resonance gain.
  return source.GetValue(f / scale) + (frame.Has(FC::PeakLevel) ? frame.peakLevel : 0.0);
}

// The starting gain of the list and external refits: the working level at the point where
// the measured level stands highest above the other resonances.
double PeakStartGain(const AnalysisFrame& frame, const Working& w, Window win, float scale) {
  // Points at or below this level are not picked. If that rules out the whole window, the start
  // gain is 0 dB.
  double best = kNoStartLevel;
  int32_t at = -1;
  for (int32_t j = win.first; j <= win.last; ++j) {
    const double f = scale * w.work.x[static_cast<size_t>(j)];
    const double sum = SumAt(w.others, w.otherCount, f);
    // Without other resonances nothing is taken off.
    const double v = MeasuredAt(frame, *w.source, f, scale) - (sum > 0.0 ? ToDb(sum) : 0.0);
    if (v > best) {
      best = v;
      at = j;
    }
  }
  if (at < 0) return 0.0;
  if (w.work.y[static_cast<size_t>(at)] > -FLT_MAX) return w.work.y[static_cast<size_t>(at)];
  // Where the other resonances already exceed the measured level there is no level to start
  // a gain search from (every candidate would tie at no level): the window's highest
  // remaining level serves instead.
  float highest = -FLT_MAX;
  for (int32_t j = win.first; j <= win.last; ++j) highest = std::max(highest, w.work.y[static_cast<size_t>(j)]);
  return highest > -FLT_MAX ? highest : 0.0;
}

// Binds the arguments shared by one sequence of searches. It holds references, so it must not
// outlive the frame or the working points.
struct Schedule {
  const AnalysisFrame& frame;
  int32_t c;
  const EprWorkingPoints& work;
  Window win;
  float scale;
  double F(double g, double b, int32_t n) const {
    return GridSearchFrequency(frame, c, work, win.first, win.last, g, b, n, scale);
  }
  double G(double f, double b, double centre, double range) const {
    // With 40 candidates, the coarse range of 10 dB either side gives steps of 0.5 dB and the fine
    // range of 2 dB gives steps of 0.1 dB.
    return GridSearchGain(work, win.first, win.last, f, b, centre - range, centre + range, kGainCandidates, scale);
  }
  double B(double f, double g, double lo, double hi) const {
    // One candidate per Hz of the requested range. The count is taken before GridSearchBandwidth
    // limits the range, so a range that gets cut is searched in steps finer than 1 Hz.
    return GridSearchBandwidth(work, win.first, win.last, f, g, lo, hi, static_cast<int32_t>(hi - lo), scale);
  }
};

// The refits of one resonance held by the frame (or outside it).
void Refit(AnalysisFrame& frame, int32_t c, float scale, Pass pass, ResonanceChunk& target, const Working& w,
           bool full, double d) {
  // The starting values are read up front because the limits below refer to them, and the target
  // is not written until the sequence ends. Each search varies one parameter with the other two
  // held at their latest values, which is why the order of the steps matters.
  const double fc = target.centreFrequency;
  const double bw = target.bandwidth;
  // For an external resonance the deviation sets the width of the window; for the others it limits
  // the result instead.
  const Window win = SearchWindow(w.work, fc, pass == Pass::External ? d : kRefitWindow, scale);
  const Schedule s{frame, c, w.work, win, scale};
  const bool clamp = pass != Pass::External;
  // Holds the frequency within d of where it started, so d = 0 pins it. d must not be negative, or
  // the bounds given to std::clamp would be reversed.
  auto limit = [&](double f) { return clamp ? std::clamp(f, fc - d, fc + d) : f; };
  if (pass == Pass::Excitation) {
    const double pitch = frame.GetPitchHz();
    // The higher of the levels at the pitch and at the resonance's centre, so a strong fundamental
    // beside the centre still counts.
    const double l = std::max(MeasuredAt(frame, *w.source, pitch, scale), MeasuredAt(frame, *w.source, fc, scale));
    // The height of that level above the excitation curve at the centre. A level of -15 dB over a
    // curve at -22 dB starts the gain at 7 dB.
    const double g0 = l - (ExcitationGain(frame, c) + SlopePart(frame, c, fc));
    // The short form sets the gain alone. It keeps frequency and bandwidth and does not use d.
    if (!full) {
      target.Set(fc, g0, bw);
      return;
    }
    // The search may go down to 30 Hz, but the result is raised to at least 200 Hz. A bandwidth of
    // 350 is searched from 250 to 450.
    const double b1 = std::max(kMinFittedBandwidth, s.B(fc, g0, std::max(bw - 100.0, 30.0), bw + 100.0));
    const double f1 = limit(s.F(g0, b1, kFineCandidates));
    const double g1 = s.G(f1, b1, g0, kCoarseGainRange);
    // The fine gain search centres on the coarse result, so it refines that choice and can move it
    // by at most 2 dB.
    const double g2 = s.G(f1, b1, g1, kFineGainRange);
    const double b2 = std::max(kMinFittedBandwidth, s.B(f1, g2, std::max(b1 - 50.0, 30.0), b1 + 50.0));
    target.Set(f1, g2, b2);
    return;
  }
  const double g0 = PeakStartGain(frame, w, win, scale);
  // A first, coarse placement with the old bandwidth. A window of 600 Hz split into 20 gives steps
  // of 30 Hz.
  const double f1 = limit(s.F(g0, bw, kCoarseCandidates));
  const double g1 = s.G(f1, bw, g0, kCoarseGainRange);
  const double g2 = s.G(f1, bw, g1, kFineGainRange);
  // The short form stops here, with frequency and gain fitted and the bandwidth left as it was.
  if (!full) {
    target.Set(f1, g2, bw);
    return;
  }
  // Resonances of the frame are searched between fixed outer limits of 100 and 550 Hz, and
  // GridSearchBandwidth lowers the upper one to 500. A bandwidth of 240 is searched from 100 to
  // 340.
  const double lo = pass == Pass::External ? std::max(bw - 100.0, 30.0) : std::max(bw - 150.0, 100.0);
  const double hi = pass == Pass::External ? bw + 100.0 : std::min(bw + 100.0, 550.0);
  const double b1 = std::max(kMinFittedBandwidth, s.B(f1, g2, lo, hi));
  // The second round repeats frequency and gain with twice the frequency candidates, because the
  // new bandwidth changes which position fits best.
  const double f2 = limit(s.F(g2, b1, kFineCandidates));
  const double g3 = s.G(f2, b1, g2, kCoarseGainRange);
  const double g4 = s.G(f2, b1, g3, kFineGainRange);
  const double b2 = std::max(kMinFittedBandwidth, s.B(f2, g4, std::max(b1 - 50.0, 30.0), b1 + 50.0));
  target.Set(f2, g4, b2);
}

ResonanceChunk* const* ChannelList(AnalysisFrame& frame, int32_t c, ResonanceChunk** list) {
  // Copies raw pointers for every slot, including empty ones. Ownership stays with the frame.
  for (int32_t i = 0; i < AnalysisFrame::kMaxResonances; ++i) list[i] = frame.resonances[c][static_cast<size_t>(i)].get();
  return list;
}

void SortChannel(AnalysisFrame& frame, int32_t c) {
  // The array is local and holds borrowed pointers, so only changes made through them to the
  // resonances reach the frame.
  ResonanceChunk* list[AnalysisFrame::kMaxResonances];
  SortResonances(frame.Has(FC::Resonances[c]), frame.resonanceCount[c], ChannelList(frame, c, list));
}

// Resonance i >= 2 of the default layouts: spaced above the first ones, wider as they rise.
void SetHigherResonance(ResonanceChunk& r, int32_t i, float spacing, double widthSlope) {
  // With a spacing of 1000 Hz, resonance 2 goes to 2300 Hz and, at a slope of 800 / 22050, gets a
  // width of about 283 Hz.
  const double f = i * static_cast<double>(spacing) + kHigherResonanceOffset;
  r.Set(f, 0.0, widthSlope * f + kHigherResonanceWidth);
}

// Releases the channel's resonances and excitation and allocates n resonances (and, when
// asked, one excitation resonance) anew.
int32_t Restart(AnalysisFrame& frame, int32_t c, float scale, float spacing, bool excitation) {
  frame.FreeContent(LowWord(FC::Resonances[c] | FC::Excitation[c]), 0, 0);
  // A scale of 22050 with spacing 1000 gives 22 resonances. The cap applies before the conversion
  // because a tiny spacing would give a quotient too large for an int32_t; a spacing of zero or
  // less gives none.
  const int32_t n = spacing > 0.0f ? static_cast<int32_t>(std::min(scale / spacing, 1e6f)) : 0;
  frame.AllocResonances(c, n, 1);
  if (excitation) frame.AllocExcitation(c, 1, 1);
  // Callers index by the count the frame holds after allocation, not by the number requested.
  return frame.resonanceCount[c];
}

}  // namespace

int32_t EprWorkingPoints::NearestIndex(double v) const {
  const int32_t n = Count();
  if (n < 1) return 0;
  // The binary search needs x in ascending order. Values outside the range map to the first or
  // last point, and a value midway between two points goes to the lower one.
  const auto it = std::lower_bound(x.begin(), x.end(), v);
  if (it == x.begin()) return 0;
  if (it == x.end()) return n - 1;
  const int32_t j = static_cast<int32_t>(it - x.begin());
  return v - x[static_cast<size_t>(j - 1)] <= x[static_cast<size_t>(j)] - v ? j - 1 : j;
}

double GridSearchGain(const EprWorkingPoints& work, int32_t first, int32_t last, double frequency, double bandwidth,
                      double lo, double hi, int32_t n, float scale) {
  // Extends the window to at least two points where the envelope has them.
  last = std::min(std::max(last, first + 1), work.Count() - 1);
  return Search(work, first, last, lo, hi, n, scale,
                [&](ResonanceChunk& r, double v) { r.Set(frequency, v, bandwidth); }, nullptr);
}

double GridSearchFrequency(const AnalysisFrame& frame, int32_t channel, const EprWorkingPoints& work, int32_t first,
                           int32_t last, double gain, double bandwidth, int32_t n, float scale) {
  if (work.Count() < 1) return 0.0;
  first = std::clamp(first, 0, work.Count() - 1);
  last = std::clamp(last, 0, work.Count() - 1);
  // The frequency range comes from the window's end points, converted to Hz.
  double lo = scale * work.x[static_cast<size_t>(first)];
  // The search starts at least 80 Hz above the channel's first excitation resonance: with that at
  // 250 Hz, no lower than 330 Hz. Refit may still clamp the result afterwards.
  if (frame.Has(FC::Excitation[channel]) && frame.excitationResonanceCount[channel] >= 1 &&
      frame.excitationResonance[channel][0] != nullptr)
    lo = std::max(lo, frame.excitationResonance[channel][0]->centreFrequency + kExcitationFloor);
  const double hi = scale * work.x[static_cast<size_t>(last)];
  return Search(work, first, last, lo, hi, n, scale,
                [&](ResonanceChunk& r, double v) { r.Set(v, gain, bandwidth); }, nullptr);
}

double GridSearchBandwidth(const EprWorkingPoints& work, int32_t first, int32_t last, double frequency, double gain,
                           double lo, double hi, int32_t n, float scale, GridTrace* trace) {
  if (n < 0) n = 1;
  hi = std::min(hi, kWidestSearchedBandwidth);
  // Keeps at least 10 Hz to search after the upper end has been cut. A request for 495 to 600
  // becomes 490 to 500.
  lo = std::min(lo, hi - kNarrowestSearchedSpan);
  return Search(work, first, last, lo, hi, n, scale,
                [&](ResonanceChunk& r, double v) { r.Set(frequency, gain, v); }, trace);
}

double TemplateStartFrequency(double templateFrequency, double deviation, double pitch) {
  // A template at 180 Hz starts at 210. With a deviation of 125, a pitch of 300 then moves the
  // start to 300, while a pitch of 400 moves it to 335, the furthest allowed.
  double f = templateFrequency <= kTemplateStartFloor ? kTemplateStartFrequency : templateFrequency;
  if (pitch > f) f = std::min(pitch, f + deviation);
  return f;
}

void WidenTemplateDeviations(double deviations[4], bool wide, bool vowel, bool diphthong) {
  static constexpr double kWide[4] = {150.0, 150.0, 200.0, 200.0};
  static constexpr double kVowel[4] = {75.0, 125.0, 150.0, 150.0};
  static constexpr double kDiphthong[4] = {100.0, 150.0, 150.0, 150.0};
  static constexpr double kOther[4] = {50.0, 50.0, 50.0, 50.0};
  // The first matching case wins, so wide overrides the phoneme class and a vowel comes before a
  // diphthong. The amounts are added to the caller's array in place.
  const double* add = wide ? kWide : vowel ? kVowel : diphthong ? kDiphthong : kOther;
  for (int32_t i = 0; i < 4; ++i) deviations[i] += add[i];
}

ChunkResult RefitExcitationResonance(AnalysisFrame& frame, int32_t channel, float scale, int32_t index, int32_t full,
                                     float deviation) {
  if (channel < 0 || channel >= AnalysisFrame::kChannels || !frame.Has(FC::Excitation[channel]) || index < 0 ||
      index >= std::min(frame.excitationResonanceCount[channel], AnalysisFrame::kMaxExcitationResonances) ||
      frame.excitationResonance[channel][static_cast<size_t>(index)] == nullptr)
    return ChunkResult::kBadIndex;
  Working w;
  // With no usable envelope the resonance stays as it was and the call still reports kOk.
  if (!MakeWorking(frame, channel, scale, Pass::Excitation, index, -1, w)) return ChunkResult::kOk;
  Refit(frame, channel, scale, Pass::Excitation, *frame.excitationResonance[channel][static_cast<size_t>(index)], w,
        full != 0, deviation);
  return ChunkResult::kOk;
}

ChunkResult RefitResonance(AnalysisFrame& frame, int32_t channel, float scale, int32_t index, int32_t full,
                           float deviation) {
  if (channel < 0 || channel >= AnalysisFrame::kChannels || index < 0 ||
      index >= std::min(frame.resonanceCount[channel], AnalysisFrame::kMaxResonances) ||
      frame.resonances[channel][static_cast<size_t>(index)] == nullptr)
    return ChunkResult::kBadIndex;
  Working w;
  // Index is passed as the resonance to leave out, so the fit sees the measured level less all the
  // others, not less itself.
  if (!MakeWorking(frame, channel, scale, Pass::Resonance, -1, index, w)) return ChunkResult::kOk;
  Refit(frame, channel, scale, Pass::Resonance, *frame.resonances[channel][static_cast<size_t>(index)], w, full != 0,
        deviation);
  return ChunkResult::kOk;
}

ChunkResult FitExternalResonance(AnalysisFrame& frame, int32_t channel, float scale, ResonanceChunk* resonance,
                                 int32_t full, float deviation) {
  // Unlike the refits by index, a bad channel or a null resonance is ignored here and reported as
  // kOk.
  if (channel < 0 || channel >= AnalysisFrame::kChannels || resonance == nullptr) return ChunkResult::kOk;
  Working w;
  // Nothing is left out, because this resonance is not in the frame's lists: it is fitted to what
  // the whole present model leaves over.
  if (!MakeWorking(frame, channel, scale, Pass::External, -1, -1, w)) return ChunkResult::kOk;
  Refit(frame, channel, scale, Pass::External, *resonance, w, full != 0, deviation);
  return ChunkResult::kOk;
}

ChunkResult AddResonance(AnalysisFrame& frame, int32_t channel, float scale) {
  if (channel < 0 || channel >= AnalysisFrame::kChannels) return ChunkResult::kOk;
  Working w;
  if (!MakeWorking(frame, channel, scale, Pass::Add, -1, -1, w)) return ChunkResult::kOk;
  // Where the shape stands highest above the excitation and the listed resonances.
  const Envelope& shape = *w.source;
  const double level = frame.Has(FC::PeakLevel) ? frame.peakLevel : 0.0;
  std::vector<ResonanceChunk*> listed;
  for (int32_t i = 0; frame.Has(FC::Resonances[channel]) && i < frame.resonanceCount[channel]; ++i)
    listed.push_back(frame.resonances[channel][static_cast<size_t>(i)].get());
  double best = -FLT_MAX;
  int32_t at = 0;
  for (int32_t i = 0; i < shape.GetCount(); ++i) {
    const EnvelopePoint& p = shape.GetPoint(i);
    // Points outside 0 to 1 lie outside the span that scale maps to Hz, so they cannot become the
    // centre of a new resonance.
    if (p.x < 0.0 || p.x > 1.0) continue;
    const double f = scale * p.x;
    double y = p.y + level;
    if (frame.Has(FC::Excitation[channel])) y -= ExcitationGain(frame, channel) + SlopePart(frame, channel, f);
    const double sum = SumAt(listed, static_cast<int32_t>(listed.size()), f);
    if (sum > 0.0) y -= ToDb(sum);
    if (y > best) {
      best = y;
      at = i;
    }
  }
  const double f0 = scale * shape.GetPoint(at).x;
  // The same index serves both because the working points mirror the shape's points one for one.
  const double g0 = w.work.y[static_cast<size_t>(at)];
  const Window win = SearchWindow(w.work, f0, kAddWindow, scale);
  const Schedule s{frame, channel, w.work, win, scale};
  const double f1 = s.F(g0, kAddStartBandwidth, kCoarseCandidates);
  const double g1 = s.G(f1, kAddStartBandwidth, g0, kCoarseGainRange);
  const double g2 = s.G(f1, kAddStartBandwidth, g1, kFineGainRange);
  // The upper limit rises from 400 Hz at 0 Hz towards 700 Hz at full scale, but
  // GridSearchBandwidth stops at 500. At half scale the limit of 550 asks for 450 candidates,
  // spread over the 400 Hz from 100 to 500.
  const double b1 = s.B(f1, g2, 100.0, 400.0 + 300.0 * f1 / scale);
  const double f2 = s.F(g2, b1, kFineCandidates);
  const double g3 = s.G(f2, b1, g2, kCoarseGainRange);
  const double g4 = s.G(f2, b1, g3, kFineGainRange);
  const double b2 = s.B(f2, g4, std::max(b1 - 50.0, 100.0), std::min(b1 + 50.0, 400.0 + 300.0 * f2 / scale));
  const int32_t n = frame.Has(FC::Resonances[channel]) ? frame.resonanceCount[channel] : 0;
  // A full channel is left unchanged, and the caller still gets kOk.
  if (n >= AnalysisFrame::kMaxResonances) return ChunkResult::kOk;
  auto& slot = frame.resonances[channel][static_cast<size_t>(n)];
  // A slot past the count may already own a chunk, which is then reused.
  if (slot == nullptr) slot = std::make_unique<ResonanceChunk>();
  slot->Set(f2, g4, b2);
  // Count and content flag are updated together. If the flag was absent, n was 0, so the new
  // resonance becomes the first of the list.
  frame.resonanceCount[channel] = n + 1;
  frame.contentMask |= FC::Resonances[channel];
  return ChunkResult::kOk;
}

ChunkResult FitEpr(AnalysisFrame& frame, int32_t channel, float scale, float deviation) {
  // Written as a negated comparison so that a NaN pitch is rejected along with zero and negative
  // ones.
  if (channel < 0 || channel >= AnalysisFrame::kChannels || !(frame.GetPitchHz() > 0.0)) return ChunkResult::kOk;
  // The excitation resonances get their gains first, because each resonance refit below subtracts
  // them from its target.
  for (int32_t k = 0; frame.Has(FC::Excitation[channel]) && k < frame.excitationResonanceCount[channel]; ++k)
    RefitExcitationResonance(frame, channel, scale, k, 0, deviation);
  const int32_t n =
      frame.Has(FC::Resonances[channel]) ? std::min(frame.resonanceCount[channel], AnalysisFrame::kMaxResonances) : 0;
  auto& list = frame.resonances[channel];
  Envelope peakCurve;
  const Envelope* measured = frame.Has(FC::SpectralShape) ? frame.spectralShape.get() : nullptr;
  if (measured == nullptr) {
    BuildPeakCurve(frame, peakCurve);
    measured = &peakCurve;
  }
  // Where the lower neighbour stood before its own refit, needed to measure its move and to put it
  // back.
  double previousOriginal = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    ResonanceChunk& r = *list[static_cast<size_t>(i)];
    const double original = r.centreFrequency;
    RefitResonance(frame, channel, scale, i, 1, deviation);
    if (i > 0) {
      // Two neighbours that crossed over while refitting go back and are refitted again.
      ResonanceChunk& previous = *list[static_cast<size_t>(i - 1)];
      const double a = previous.centreFrequency - previousOriginal;
      const double b = previous.centreFrequency - original;
      // Starts of 1000 and 1400 refitted to 1250 and 1200 give a = 250 and b = -150. The second
      // moved 200, more than the 150 separating the first from its start, and 150 is below 250, so
      // both are reset. Only the size of the second one's move is tested, not its direction.
      if (a > 0.0 && b < 0.0 && std::fabs(b) < std::fabs(r.centreFrequency - original) && -b < a) {
        previous.SetFrequencyHz(previousOriginal);
        r.SetFrequencyHz(original);
        // The upper one is refitted while the lower is back at its old place; the lower one then
        // fits against the new upper one.
        RefitResonance(frame, channel, scale, i, 1, static_cast<float>(kRepairDeviation));
        RefitResonance(frame, channel, scale, i - 1, 1, static_cast<float>(kRepairDeviation));
      }
    }
    // No resonance may sit below the measured level at its centre.
    const double fi = r.centreFrequency;
    const double e = ExcitationGain(frame, channel) + SlopePart(frame, channel, fi);
    const double l = MeasuredAt(frame, *measured, fi, scale);
    // The gain is only raised here. With the excitation at -30 dB, a gain of 5 and a measured
    // level of -20, it becomes 10.
    if (e + r.gainDb < l) r.SetGainDb(l - e);
    // Stores the frequency from before the refit, even where a repair has just moved the resonance
    // again.
    previousOriginal = original;
  }
  return ChunkResult::kOk;
}

ChunkResult InitVowelEpr(AnalysisFrame& frame, int32_t channel, float scale, float spacing) {
  if (channel < 0 || channel >= AnalysisFrame::kChannels || !(frame.GetPitchHz() > 0.0)) return ChunkResult::kOk;
  // Discards the channel's earlier model. The excitation resonance is not requested here because
  // it is allocated further down, after the estimate.
  const int32_t n = Restart(frame, channel, scale, spacing, false);
  EstimateEpr(frame, channel, scale, 0);
  auto& list = frame.resonances[channel];
  const double pitch = frame.GetPitchHz();
  if (n > 0) {
    // The first resonance starts on the second harmonic for low voices and at 500 Hz at most: a
    // pitch of 120 gives 240, a pitch of 300 gives 500.
    const double f = 2.0 * pitch < kFirstVowelResonance[0] ? 2.0 * pitch : kFirstVowelResonance[0];
    list[0]->Set(f, kFirstVowelResonance[1], kFirstVowelResonance[2]);
  }
  if (n > 1) list[1]->Set(kSecondVowelResonance[0], kSecondVowelResonance[1], kSecondVowelResonance[2]);
  for (int32_t i = 2; i < n; ++i) SetHigherResonance(*list[static_cast<size_t>(i)], i, spacing, kUnitBandwidthSlope);
  frame.AllocExcitation(channel, 1, 0);
  if (frame.excitationResonanceCount[channel] > 0)
    frame.excitationResonance[channel][0]->Set(kDefaultExcitation[0], kDefaultExcitation[1], kDefaultExcitation[2]);
  // Two rounds, since each refit depends on where the others stood at the time. They run from the
  // highest resonance down, then sort, as the fits may have changed the order that FitEpr's
  // neighbour test depends on.
  for (int32_t round = 0; round < 2; ++round) {
    for (int32_t i = n - 1; i >= 0; --i)
      RefitResonance(frame, channel, scale, i, 1, static_cast<float>(kRepairDeviation));
    SortChannel(frame, channel);
    RefitExcitationResonance(frame, channel, scale, 0, 0, static_cast<float>(kRepairDeviation));
  }
  // The last pass allows half the movement of the rounds above. The residual is built after it, so
  // that it reflects the final model.
  FitEpr(frame, channel, scale, static_cast<float>(kDefaultDeviation));
  BuildResidualEnvelope(frame, channel, scale);
  return ChunkResult::kOk;
}

ChunkResult FitEprFromTemplate(AnalysisFrame& frame, int32_t channel, float scale, const ResonanceTemplates& templates,
                               const PhonemeDictionary& dictionary, int32_t phoneme, bool wide, float spacing) {
  if (channel < 0 || channel >= AnalysisFrame::kChannels || !(frame.GetPitchHz() > 0.0)) return ChunkResult::kOk;
  // The excitation resonance is requested here because the code below dereferences it straight
  // away.
  const int32_t n = Restart(frame, channel, scale, spacing, true);
  // The excitation resonance from the "ER" template; one without a pair counts as none.
  const auto er = templates.find(kExcitationTemplate);
  ResonanceChunk& excitation = *frame.excitationResonance[channel][0];
  if (er != templates.end() && !er->second.empty())
    excitation.Set(er->second[0].first, 0.0, er->second[0].second);
  else
    excitation.Set(kDefaultExcitation[0], kDefaultExcitation[1], kDefaultExcitation[2]);
  EstimateEpr(frame, channel, scale, 0);

  // The dictionary takes an int8_t, so a number outside that range is treated as unknown instead
  // of wrapping round to another phoneme.
  const PhonemeRecord* record = phoneme >= -128 && phoneme <= 127 ? dictionary.GetName(static_cast<int8_t>(phoneme))
                                                                 : nullptr;
  const auto found = record != nullptr ? templates.find(record->name) : templates.end();
  if (found == templates.end()) {
    // This restarts the channel, so the setup above is thrown away and the caller's spacing gives
    // way to 1000 Hz.
    InitVowelEpr(frame, channel, scale, kTemplateFallbackSpacing);
    return ChunkResult::kOk;
  }
  const TemplatePoints& points = found->second;
  // The channel has already been restarted by now, so on this error the frame holds the new,
  // unfitted resonances and not its former ones.
  if (static_cast<int32_t>(points.size()) < kTemplateResonances) {
    EngineLogPrintf(nullptr, "Error:\nEpR resonances template contains less than 4 resonances, unable to optimize.\n");
    return ChunkResult::kMalformedBody;
  }
  if (static_cast<int32_t>(points.size()) > kTemplateResonances)
    EngineLogPrintf(nullptr,
                    "Warning:\nEpR resonances template contains more than 4 resonances, only first 4 will be taken "
                    "into account.\n");
  // Working copies, since the deviations are widened and the first frequency moved while the
  // templates stay const.
  double f[kTemplateResonances];
  double d[kTemplateResonances];
  for (int32_t i = 0; i < kTemplateResonances; ++i) {
    f[i] = points[static_cast<size_t>(i)].first;
    d[i] = points[static_cast<size_t>(i)].second;
  }
  const PhonemeGroups* groups = dictionary.groups.get();
  WidenTemplateDeviations(d, wide, groups != nullptr && groups->IsMember(phoneme, "Vowels"),
                          groups != nullptr && groups->IsMember(phoneme, "Diphthongs"));
  // Must follow the widening, because d[0] limits how far a high pitch can push the first
  // frequency.
  f[0] = TemplateStartFrequency(f[0], d[0], frame.GetPitchHz());
  auto& list = frame.resonances[channel];
  // Bandwidths start at 290, 320, 350 and 380 Hz. A wide spacing can give fewer than four
  // resonances, hence the min.
  for (int32_t i = 0; i < std::min(n, kTemplateResonances); ++i) list[static_cast<size_t>(i)]->Set(f[i], 0.0, 290.0 + 30.0 * i);
  for (int32_t i = kTemplateResonances; i < n; ++i)
    SetHigherResonance(*list[static_cast<size_t>(i)], i, spacing, 800.0 / scale);
  for (int32_t round = 0; round < 2; ++round) {
    // Resonances beyond the template may move less the higher they are: 200 Hz for index 4, 150
    // for 5, 100 for 6 and 50 from 7 on.
    for (int32_t i = n - 1; i >= kTemplateResonances; --i)
      RefitResonance(frame, channel, scale, i, 0, static_cast<float>(std::max(50, 50 * (8 - i))));
    for (int32_t i = std::min(n, kTemplateResonances) - 1; i >= 0; --i)
      RefitResonance(frame, channel, scale, i, 0, static_cast<float>(d[i]));
    SortChannel(frame, channel);
    // The deviation of 0 has no effect, because the short excitation refit sets the gain alone.
    RefitExcitationResonance(frame, channel, scale, 0, 0, 0.0f);
  }
  // A deviation of 0 pins each resonance where the rounds left it, so this pass adjusts gains and
  // bandwidths.
  FitEpr(frame, channel, scale, 0.0f);
  BuildResidualEnvelope(frame, channel, scale);
  return ChunkResult::kOk;
}

ChunkResult ModelToResidual(AnalysisFrame& frame, int32_t n, float scale, bool keepStorage) {
  if (n < 2) return ChunkResult::kOk;
  constexpr uint32_t kExpansionContents = 562;  // peak frequencies, residual, pitch
  FrameContentSizes sizes;
  sizes.maskLow = kExpansionContents | LowWord(FC::PeakMagnitudes | FC::PeakPhases);
  sizes.peakCount = n;
  sizes.residualCount = n;
  // If the allocation fails, the expansion is skipped and the caller still gets kOk.
  if (frame.AllocContent(sizes, 1) != ChunkResult::kOk) return ChunkResult::kOk;
  frame.contentMask &= ~FC::PitchInCents;
  // The pitch is set in Hz so that n harmonics span the scale: 22050 over 1024 is about 21.5 Hz.
  // The cents flag has to be cleared, or the value would be read in the wrong unit.
  frame.pitch = scale / static_cast<float>(n);
  for (int32_t i = 0; i < n; ++i) frame.peakFrequencies[static_cast<size_t>(i)] = static_cast<float>(i);
  // Dropped before decoding so that the test afterwards shows whether the decode produced
  // magnitudes.
  frame.FreeContent(LowWord(FC::PeakMagnitudes), 0, 1);
  DecodeContent(
      frame,
      FrameConversionStep::ShapeFromPeaks | FrameConversionStep::PeakLevel | FrameConversionStep::HarmonicFrequencies,
      0, n, 0.0f, nullptr, scale, scale, 0.0f, nullptr, 0.0f, false, keepStorage, 0);
  if (!frame.Has(FC::PeakMagnitudes) || frame.peakCount < 2) {
    frame.FreeContent(LowWord(FC::Peaks), 0, 0);
    return ChunkResult::kOk;
  }
  // The decode may leave a different number of peaks, while the residual was sized for n. Both are
  // at least 2 here, so the neighbour copies below stay in range.
  const int32_t m = std::min(frame.peakCount, n);
  // The two end values are replaced by their inner neighbours, for the phases as well.
  frame.peakMagnitudes[0] = frame.peakMagnitudes[1];
  frame.peakMagnitudes[static_cast<size_t>(m - 1)] = frame.peakMagnitudes[static_cast<size_t>(m - 2)];
  if (frame.Has(FC::PeakPhases)) {
    frame.peakPhases[0] = frame.peakPhases[1];
    frame.peakPhases[static_cast<size_t>(m - 1)] = frame.peakPhases[static_cast<size_t>(m - 2)];
  }
  for (int32_t i = 0; i < m; ++i) {
    frame.residualMagnitudes[static_cast<size_t>(i)] = frame.peakMagnitudes[static_cast<size_t>(i)];
    if (frame.Has(FC::PeakPhases))
      frame.residualPhases[static_cast<size_t>(i)] = frame.peakPhases[static_cast<size_t>(i)];
  }
  // Shifts the residual so that a gain of 100 in channel 0 leaves it unchanged; a gain of 90
  // raises each magnitude by 10.
  if (frame.Has(FC::Excitation0) && frame.excitationGain[0] != kUnsetValue)
    for (int32_t i = 0; i < m; ++i)
      frame.residualMagnitudes[static_cast<size_t>(i)] -=
          static_cast<float>(frame.excitationGain[0] - kResidualGainBase);
  // The peaks were only scratch space for the expansion; the result stays in the residual arrays.
  frame.FreeContent(LowWord(FC::Peaks), 0, 0);
  return ChunkResult::kOk;
}
