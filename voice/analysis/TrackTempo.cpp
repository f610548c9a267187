// Tempo and beats of a track from the band flux of its first region (feature values 91..98
// and their compressed sum 111, left there by ComputeBandFlux): autocorrelations of the flux
// curves give lags between pulses, pairs of lags give tempi folded into one octave
// (60..120 BPM) and gathered in histograms; pulse trains fitted to the onsets give beats.
//
// Where the exact scoring is ours to choose, this file's readings are:
// - The autocorrelation peaks are the local maxima at lags >= 0 (lag 0 included: it pairs
//   with every other peak to give that peak's own lag), each refined by a parabola through
//   it and its two neighbours; peaks below `floor` (the last setting, 0.02 at both callers)
//   times the lag-0 value are noise and not kept.
// - A pair of peaks (lags d0 < d1) weighs (v1 / m)^2 * v1^2, with v1 the later peak's value
//   and m the smallest value between them, both relative to lag 0 (m at least 0.05).
// - The tempo kernel has 3r + 1 values with sigma r bins (one BPM); a bump is the kernel
//   mirrored around its centre bin, wrapping round the octave.
// - Side values of a histogram: bin 10r holds half the share of pair tempi of 120..240 BPM,
//   bin 20r half the share of 240..480 BPM, bin 30r half the share of the others, bin 40r
//   the marker 1.1. The bin below the tempo's stays as it is: it lies inside the octave,
//   where it would change the peak that the window confidence measures.
// - The beat strength of a position is twice the larger of the two fast shares (bins 10r
//   and 20r): how much of the pulse evidence lies at subdivisions of the beat.
// - The window confidence is the mean of bins within +-10r of the histogram peak over the
//   mean within +-50r (round the octave), at most 3.
// - A tempo-curve point that disagrees with both agreeing neighbours takes their geometric
//   mean folded into 60..120 BPM.
// - Beats are laid at the local tempo from the start beat, each moved to the strongest
//   squared onset within a tenth of a beat period of where the tempo puts it.
//
// Allocates its work vectors per call; one thread at a time.
#include "voice/analysis/TrackTempo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/TrackFeatures.h"

namespace {


using track_features::kFirstFluxValue;
using track_features::kFluxBands;
constexpr int32_t kOnsetValue = track_features::kFluxSumValue;
constexpr float kOctaveLow = 60.0f;
constexpr float kOctaveHigh = 120.0f;
constexpr float kTempoSpan = 400.0f;
constexpr float kWideTempoSpan = 800.0f;
constexpr double kWideWindow = 4.0;
constexpr double kAnalysedSpan = 10.0;  // s of frames in each autocorrelation
constexpr int32_t kLargestTransform = 131072;
constexpr double kPeakShare = 0.6;
constexpr int32_t kMostPeaks = 10;
constexpr double kLeastMinimum = 0.05;
constexpr float kThirdFactor = -0.35f;
constexpr float kSideMarker = 1.1f;
constexpr int32_t kPulseKernelHalf = 10;
constexpr double kPulseSigma = 2.5;  // frame periods
// EstimateTempo's windows.
constexpr double kWindowStep = 3.2;
constexpr double kWindowLength = 8.0;
constexpr double kWindowOverhang = 0.8;
constexpr double kPositionStep = 0.5;
constexpr double kTailSpan = 5.0;
constexpr double kSharpNear = 10.0;  // BPM
constexpr double kSharpFar = 50.0;   // BPM
constexpr double kSharpest = 3.0;
constexpr double kAgreeing = 0.1;
constexpr double kDisagreeing = 0.2;
// TrackBeats.
constexpr int32_t kMostPositions = 20000;
constexpr double kShortestStep = 0.1;
constexpr int32_t kRun = 21;
constexpr double kFastFactor = 1.6;
constexpr double kSlowFactor = 0.6;
constexpr float kDoubleBelow = 80.0f;
constexpr double kDoubleStrength = 0.6;
constexpr double kBeatSearch = 0.1;  // of a beat period

float FoldIntoOctave(float t) { return FoldTempoIntoOctave(t); }

int32_t NextPowerOfTwo(int32_t n) {
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

double Feature(const AnalysisFrame& frame, int32_t n) { return track_features::Value(frame, n); }

// Adds `scale` times the kernel, mirrored round `centre` (a fractional bin of the octave
// histogram of `bins` bins starting at `offset`), wrapping round the octave.
void AddBump(std::vector<float>& histogram, int32_t offset, int32_t bins, double centre, const std::vector<float>& kernel,
             float scale) {
  const int32_t half = static_cast<int32_t>(kernel.size()) - 1;
  const int32_t c = static_cast<int32_t>(std::lround(centre));
  for (int32_t k = -half; k <= half; ++k) {
    int32_t b = (c + k) % bins;
    if (b < 0) b += bins;
    float& v = histogram[static_cast<size_t>(offset + b)];
    v = std::max(v + scale * kernel[static_cast<size_t>(std::abs(k))], 0.0f);
  }
}

int32_t ArgMax(const std::vector<float>& v, int32_t first, int32_t last) {
  int32_t best = first;
  for (int32_t i = first; i < last; ++i)
    if (v[static_cast<size_t>(i)] > v[static_cast<size_t>(best)]) best = i;
  return best;
}

// The sharpness of an octave histogram (bins offset .. offset + bins) around its peak.
double Sharpness(const std::vector<float>& h, int32_t offset, int32_t bins, int32_t r) {
  const int32_t peak = ArgMax(h, offset, offset + bins) - offset;
  const auto mean = [&](double reach) {
    const int32_t n = std::min(static_cast<int32_t>(reach * r), bins / 2);
    double sum = 0.0;
    for (int32_t k = -n; k <= n; ++k) sum += h[static_cast<size_t>(offset + ((peak + k) % bins + bins) % bins)];
    return sum / (2 * n + 1);
  };
  const double far = mean(kSharpFar);
  return far > 0.0 ? std::min(mean(kSharpNear) / far, kSharpest) : 0.0;
}

}  // namespace

float FoldTempoIntoOctave(float bpm) {
  if (!(bpm > 0.0f) || !std::isfinite(bpm)) return 0.0f;
  while (bpm < kOctaveLow) bpm *= 2.0f;
  while (bpm >= kOctaveHigh) bpm *= 0.5f;
  return bpm;
}

void PrepareTempoKernel(TrackChunk& track, int32_t n, double sigma) {
  if (static_cast<int32_t>(track.tempoKernel.size()) == n + 1) return;
  track.tempoKernel.resize(static_cast<size_t>(std::max(n + 1, 0)));
  for (int32_t i = 0; i <= n; ++i)
    track.tempoKernel[static_cast<size_t>(i)] = static_cast<float>(RealtimeAnalyzer::GaussianWeight(i, 0.0, sigma));
}

void PreparePulseKernel(TrackChunk& track, int32_t n, double step, double sigma) {
  if (static_cast<int32_t>(track.pulseKernel.size()) == n + 1) return;
  track.pulseKernel.resize(static_cast<size_t>(std::max(n + 1, 0)));
  for (int32_t i = 0; i <= n; ++i)
    track.pulseKernel[static_cast<size_t>(i)] =
        static_cast<float>(RealtimeAnalyzer::GaussianWeight(i * step, 0.0, sigma));
}

namespace {

// The frame period of the tempo analysis: the time of the first region's second frame,
// or the track's period when the region has fewer frames.
double AnalysisPeriod(const TrackChunk& track) {
  if (track.GetRegionCount() > 0 && track.GetRegion(0)->GetFrameCount() > 1 && track.GetRegion(0)->FrameTime(1) > 0.0)
    return track.GetRegion(0)->FrameTime(1);
  return track.framePeriod;
}

}  // namespace

int32_t TempoResolution(const TrackChunk& track) {
  const double p = AnalysisPeriod(track);
  return p >= 0.005 && p <= 0.006 ? 4 : 2;
}

void EstimateTempoAt(TrackChunk& track, double centre, float& tempoOut, double& beatTime, std::vector<float>& histogram,
                     float& span, double window, bool beats, float preset, float setting) {
  int32_t r = TempoResolution(track);
  const bool wide = track.tempoMode != 0;
  span = wide ? kWideTempoSpan : kTempoSpan;
  if (wide) {
    window = kWideWindow;
    r = 4;
  }
  histogram.assign(static_cast<size_t>(r * span), 0.0f);
  tempoOut = 0.0f;
  beatTime = 0.0;
  if (preset > 0.0f) {
    tempoOut = preset;
    return;
  }
  const double p = AnalysisPeriod(track);
  if (track.GetRegionCount() == 0 || !(p > 0.0)) return;
  const RegionChunk& region = *track.GetRegion(0);
  const int32_t frames = region.GetFrameCount();
  // Ten seconds of frames, zero-padded to twice the next power of two: a short frame period
  // would ask for more than the largest transform, so the stretch is shortened to fit, and
  // then placed round the window's centre.
  const int32_t wanted = std::max(static_cast<int32_t>(std::min(kAnalysedSpan / p, 1e9)), 1);
  const int32_t length = std::min(wanted, kLargestTransform / 2);
  const double reach = length < wanted ? length * p : window;
  const double start = std::min(centre, track.endTime - reach / 2) - reach / 2;
  const int32_t first = static_cast<int32_t>(std::floor(start / p + 0.5));
  const int32_t size = 2 * NextPowerOfTwo(length);
  const auto frameValue = [&](int32_t i, int32_t value) {
    return i >= 0 && i < frames ? Feature(*region.GetFrame(i), value) : 0.0;
  };

  SpectralAnalyzer transforms(nullptr);
  std::vector<float> buffer(static_cast<size_t>(size));
  const int32_t octave = static_cast<int32_t>(kOctaveLow) * r;  // bins of one octave
  const int32_t offset = octave;                                // bin of 60 BPM
  PrepareTempoKernel(track, 3 * r, r);
  double pairs = 0.0;
  double fast = 0.0;
  double faster = 0.0;
  for (int32_t band = 0; band < kFluxBands; ++band) {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    for (int32_t i = 0; i < length; ++i)
      buffer[static_cast<size_t>(i)] = static_cast<float>(frameValue(first + i, kFirstFluxValue + band));
    for (int32_t pass = 0; pass < (wide ? 1 : 2); ++pass) {
      transforms.ForwardFft(buffer.data(), size);
      buffer[0] *= buffer[0];
      buffer[1] *= buffer[1];
      for (int32_t k = 1; k < size / 2; ++k) {
        const float re = buffer[2 * static_cast<size_t>(k)];
        const float im = buffer[2 * static_cast<size_t>(k) + 1];
        buffer[2 * static_cast<size_t>(k)] = re * re + im * im;
        buffer[2 * static_cast<size_t>(k) + 1] = 0.0f;
      }
      transforms.InverseFft(buffer.data(), size);
      // The second pass correlates the first one's lags 0 .. length - 1 only.
      std::fill(buffer.begin() + length, buffer.end(), 0.0f);
    }
    const double zero = buffer[0];
    if (!(zero > 0.0)) continue;
    // Local maxima (lag 0 included), the ten largest kept.
    std::vector<double> lags;
    std::vector<double> values;
    const auto at = [&](int32_t i) { return static_cast<double>(buffer[static_cast<size_t>(std::abs(i))]) / zero; };
    for (int32_t i = 0; i + 1 < length; ++i) {
      const double v = at(i);
      const bool rises = i == 0 || v > at(i - 1);
      if (!rises || !(v >= at(i + 1)) || v < setting) continue;
      double lag = i;
      if (i > 0) {
        const double a = at(i - 1);
        const double c = at(i + 1);
        const double curve = a - 2.0 * v + c;
        if (curve < 0.0) lag += 0.5 * (a - c) / curve;
      }
      if (static_cast<int32_t>(lags.size()) < kMostPeaks) {
        lags.push_back(lag);
        values.push_back(v);
      } else {
        const auto smallest = std::min_element(values.begin(), values.end()) - values.begin();
        if (v > values[static_cast<size_t>(smallest)]) {
          lags[static_cast<size_t>(smallest)] = lag;
          values[static_cast<size_t>(smallest)] = v;
        }
      }
    }
    const double largest = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    std::vector<size_t> kept;
    for (size_t k = 0; k < values.size(); ++k)
      if (values[k] > kPeakShare * largest || values[k] == largest) kept.push_back(k);
    std::sort(kept.begin(), kept.end(), [&](size_t a, size_t b) { return lags[a] < lags[b]; });
    for (size_t a = 0; a < kept.size(); ++a) {
      for (size_t b = a + 1; b < kept.size(); ++b) {
        const double d = lags[kept[b]] - lags[kept[a]];
        if (!(d > 0.0)) continue;
        const double tempo = 60.0 / (d * p);
        pairs += 1.0;
        if (tempo >= 120.0 && tempo < 240.0) fast += 1.0;
        if (tempo >= 240.0 && tempo < 480.0) faster += 1.0;
        double minimum = 1.0;
        for (int32_t i = static_cast<int32_t>(lags[kept[a]]); i <= static_cast<int32_t>(lags[kept[b]]); ++i)
          minimum = std::min(minimum, at(i));
        minimum = std::max(minimum, kLeastMinimum);
        const double peak = values[kept[b]];
        const float weight = static_cast<float>((peak / minimum) * (peak / minimum) * peak * peak);
        const float folded = FoldIntoOctave(static_cast<float>(tempo));
        const float third = FoldIntoOctave(static_cast<float>(tempo * 2.0 / 3.0));
        if (folded > 0.0f) AddBump(histogram, offset, octave, (folded - kOctaveLow) * r, track.tempoKernel, weight);
        if (third > 0.0f)
          AddBump(histogram, offset, octave, (third - kOctaveLow) * r, track.tempoKernel, kThirdFactor * weight);
      }
    }
  }
  const int32_t peak = ArgMax(histogram, offset, offset + octave);
  const float top = histogram[static_cast<size_t>(peak)];
  if (!(top > 0.0f)) return;
  tempoOut = static_cast<float>(peak) / r;
  for (float& v : histogram) v /= top;
  if (wide) {
    tempoOut = FoldIntoOctave(std::clamp(tempoOut, 40.0f, 700.0f));
  } else if (pairs > 0.0) {
    histogram[static_cast<size_t>(10 * r)] = static_cast<float>(0.5 * fast / pairs);
    histogram[static_cast<size_t>(20 * r)] = static_cast<float>(0.5 * faster / pairs);
    histogram[static_cast<size_t>(30 * r)] = static_cast<float>(0.5 * (pairs - fast - faster) / pairs);
    histogram[static_cast<size_t>(40 * r)] = kSideMarker;
  }
  if (!beats || !(tempoOut > 0.0f)) return;

  // The pulse train at the beat period that best fits the squared onsets of the window.
  PreparePulseKernel(track, kPulseKernelHalf, p, kPulseSigma * p);
  const double period = 60.0 / tempoOut / p;  // frames
  const int32_t count = static_cast<int32_t>(std::trunc(window / p));
  std::vector<double> onset(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const double v = frameValue(first + i, kOnsetValue);
    onset[static_cast<size_t>(i)] = v * v;
  }
  double bestScore = -1.0;
  int32_t bestPhase = 0;
  for (int32_t phase = 0; phase < static_cast<int32_t>(std::ceil(period)); ++phase) {
    double score = 0.0;
    for (double t = phase; t < count; t += period) {
      const int32_t c = static_cast<int32_t>(std::lround(t));
      for (int32_t k = -kPulseKernelHalf; k <= kPulseKernelHalf; ++k) {
        const int32_t i = c + k;
        if (i >= 0 && i < count)
          score += track.pulseKernel[static_cast<size_t>(std::abs(k))] * onset[static_cast<size_t>(i)];
      }
    }
    if (score > bestScore) {
      bestScore = score;
      bestPhase = phase;
    }
  }
  beatTime = (first + bestPhase) * p;
}

void EstimateTempo(TrackChunk& track) {
  const int32_t r = TempoResolution(track);
  const int32_t bins = static_cast<int32_t>(kOctaveLow) * r;
  std::vector<float> global(static_cast<size_t>(bins), 0.0f);
  std::vector<float> windowHistogram(static_cast<size_t>(bins), 0.0f);
  track.tempoCurve.Reset();
  PrepareTempoKernel(track, 3 * r, r);
  const std::vector<float> kernel = track.tempoKernel;
  std::vector<float> histogram;
  const double end = track.endTime;
  if (!(end > 0.0)) return;
  const double limit = std::max(end * 0.5, end - kTailSpan);
  for (double s = 0.0; s < limit; s += kWindowStep) {
    double ws = s;
    double we = s + kWindowLength;
    if (we >= end + kWindowOverhang) {
      ws = std::max(end - kWindowLength, 0.0);
      we = end;
    }
    std::fill(windowHistogram.begin(), windowHistogram.end(), 0.0f);
    double sharpness = 0.0;
    double tempoSum = 0.0;
    int32_t positions = 0;
    for (double u = ws; u < we; u += kPositionStep) {
      float t = 0.0f;
      double beat = 0.0;
      float span = 0.0f;
      EstimateTempoAt(track, u, t, beat, histogram, span, kAnalysedSpan, false, 0.0f, 0.02f);
      ++positions;
      if (!(t > 0.0f)) continue;
      const int32_t hr = track.tempoMode != 0 ? 4 : r;
      sharpness +=
          Sharpness(histogram, static_cast<int32_t>(kOctaveLow) * hr, static_cast<int32_t>(kOctaveLow) * hr, hr);
      tempoSum += t;
      AddBump(windowHistogram, 0, bins, (FoldIntoOctave(t) - kOctaveLow) * r, kernel, 1.0f);
    }
    const double windowTempo = track.tempoMode != 0 && positions > 0
                                   ? tempoSum / positions
                                   : kOctaveLow + static_cast<double>(ArgMax(windowHistogram, 0, bins)) / r;
    track.tempoCurve.SetValue((ws + we) / 2.0 / end, static_cast<float>(windowTempo));
    const double confidence = positions > 0 ? sharpness / positions : 0.0;
    for (int32_t b = 0; b < bins; ++b)
      global[static_cast<size_t>(b)] +=
          windowHistogram[static_cast<size_t>(b)] * static_cast<float>(std::max(confidence, 0.0));
  }
  track.tempo = kOctaveLow + static_cast<float>(ArgMax(global, 0, bins)) / r;

  // Clean-up of the curve: the end points follow their neighbours, lone points that leave
  // an agreeing run rejoin it.
  const int32_t n = track.tempoCurve.GetCount();
  if (n < 2) return;
  std::vector<double> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = track.tempoCurve.GetPointValue(i);
  v[0] = v[1];
  v[static_cast<size_t>(n) - 1] = v[static_cast<size_t>(n) - 2];
  for (int32_t i = 0; i + 2 < n; ++i)
    if (OctaveDistance(v[static_cast<size_t>(i)], v[static_cast<size_t>(i) + 1]) > kDisagreeing &&
        OctaveDistance(v[static_cast<size_t>(i) + 1], v[static_cast<size_t>(i) + 2]) < kAgreeing)
      v[static_cast<size_t>(i)] = v[static_cast<size_t>(i) + 1];
  for (int32_t i = 1; i + 1 < n; ++i) {
    const double a = v[static_cast<size_t>(i) - 1];
    const double b = v[static_cast<size_t>(i) + 1];
    if (OctaveDistance(v[static_cast<size_t>(i)], a) > kDisagreeing &&
        OctaveDistance(v[static_cast<size_t>(i)], b) > kDisagreeing && OctaveDistance(a, b) < kAgreeing)
      v[static_cast<size_t>(i)] = FoldIntoOctave(static_cast<float>(std::sqrt(a * b)));
  }
  for (int32_t i = 0; i < n; ++i) track.tempoCurve.SetPointValue(i, static_cast<float>(v[static_cast<size_t>(i)]));
}

void TrackBeats(TrackChunk& track) {
  const double end = track.endTime;
  const double p = AnalysisPeriod(track);
  if (!(end > 0.0) || !(track.tempo > 0.0f) || !(p > 0.0) || track.GetRegionCount() == 0) return;
  const int32_t r = TempoResolution(track);
  struct Position {
    double beat;
    double agreement;
    double phase;
    double strength;
  };
  std::vector<Position> positions;
  std::vector<float> histogram;
  const double limit = std::max(end * 0.5, end - kTailSpan);
  const auto adjust = [&track](double t) {
    if (t > kFastFactor * track.tempo) return t * 0.5;
    if (t < kSlowFactor * track.tempo) return t * 2.0;
    return t;
  };
  for (double t = 0.0; t < limit && static_cast<int32_t>(positions.size()) < kMostPositions;) {
    float found = 0.0f;
    double beat = 0.0;
    float span = 0.0f;
    EstimateTempoAt(track, t, found, beat, histogram, span, kAnalysedSpan, true, 0.0f, 0.02f);
    double period = 60.0 / track.tempo;
    if (found > 0.0f) {
      const double local = adjust(found);
      period = 60.0 / local;
      Position position;
      position.beat = beat;
      position.agreement = std::max(0.0, 100.0 - 200.0 * std::fabs(local - track.tempo) / track.tempo) / 100.0;
      position.phase = beat / period;
      position.strength =
          2.0 * std::max(histogram[static_cast<size_t>(10 * r)], histogram[static_cast<size_t>(20 * r)]);
      positions.push_back(position);
    }
    t += std::max((r == 2 ? 2.0 : 1.0) * period, kShortestStep);
  }
  if (positions.empty()) return;

  // The run of 21 positions whose phases agree best gives the start beat.
  const int32_t count = static_cast<int32_t>(positions.size());
  const int32_t run = std::min(kRun, count);
  double bestScore = -1.0;
  int32_t bestStart = 0;
  for (int32_t s = 0; s + run <= count; ++s) {
    double score = 0.0;
    for (int32_t k = s; k < s + run; ++k) {
      double step = 0.0;
      if (k > 0) {
        const double d = positions[static_cast<size_t>(k)].phase - positions[static_cast<size_t>(k) - 1].phase;
        step = d - std::floor(d);
        step = std::min(step, 1.0 - step);
      }
      score += 0.25 * positions[static_cast<size_t>(k)].agreement + 1.0 / (8.0 * step + 1.0);
    }
    score /= kRun;
    if (score > bestScore) {
      bestScore = score;
      bestStart = s;
    }
  }
  double strength = 0.0;
  for (int32_t k = bestStart; k < bestStart + run; ++k) strength += positions[static_cast<size_t>(k)].strength;
  strength /= run;
  const double startBeat = positions[static_cast<size_t>(bestStart + run / 2)].beat;
  if (track.tempo < kDoubleBelow && strength > kDoubleStrength) track.tempo *= 2.0f;

  // Beats laid forwards and backwards at the local tempo, each moved to the strongest onset
  // near where the tempo puts it.
  const RegionChunk& region = *track.GetRegion(0);
  const int32_t frames = region.GetFrameCount();
  const auto onset = [&](int32_t i) {
    const double v = i >= 0 && i < frames ? Feature(*region.GetFrame(i), kOnsetValue) : 0.0;
    return v * v;
  };
  const auto localPeriod = [&](double t) {
    double local = track.tempoCurve.GetCount() > 0 ? track.tempoCurve.GetValue(t / end) : track.tempo;
    if (!(local > 0.0)) local = track.tempo;
    return 60.0 / adjust(local);
  };
  const auto snap = [&](double t, double period) {
    const int32_t reach = static_cast<int32_t>(kBeatSearch * period / p);
    const int32_t c = static_cast<int32_t>(std::lround(t / p));
    int32_t best = c;
    for (int32_t i = c - reach; i <= c + reach; ++i)
      if (onset(i) > onset(best)) best = i;
    return best * p;
  };
  std::vector<double> times;
  for (double t = startBeat; t >= 0.0; t = snap(t - localPeriod(t), localPeriod(t))) {
    times.push_back(t);
    if (times.size() > static_cast<size_t>(kMostPositions)) break;
  }
  std::reverse(times.begin(), times.end());
  for (double t = snap(startBeat + localPeriod(startBeat), localPeriod(startBeat)); t < end;
       t = snap(t + localPeriod(t), localPeriod(t))) {
    times.push_back(t);
    if (times.size() > 2 * static_cast<size_t>(kMostPositions)) break;
  }
  track.beatTimes = std::move(times);
}
