/*
 * Runs biquad sections in series with left and right side by side in one vector, leaving the rare
 * cases to FilterSample. ProcessBiquadCascade loads the section memories into lanes, sends pieces
 * of up to 64 frames through RunPass and writes the output only when no lane raised a fault. A
 * faulty piece is restored from a snapshot and run again by ProcessBiquadCascadePlain, after which
 * the lanes are reloaded. FilterSweptPiece follows the same plan for a single section whose
 * coefficients change with each sample.
 */
#include "audio/framework/BiquadCascade.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "platform/crt/ScopedNoDenormals.h"

AUDIO_GENERATION_BEGIN

namespace {

// Four float lanes: left, right and two idle ones.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int __attribute__((vector_size(16)));

constexpr int kPiece = 64;         // frames checked together; a faulty piece is run again plainly
constexpr int kPassSections = 3;   // sections whose recurrences overlap in one pass
constexpr int kMaxSections = 32;   // longest cascade one call runs

struct LaneState {
  Lanes x1, x2, y1, y2;
};

struct LaneCoefficients {
  Lanes b0, b1, b2, a1, a2;
  Lanes limit;  // an output beyond it (or not a number) sends the piece down the plain road
};

Lanes Splat(float v) { return Lanes{v, v, v, v}; }

// Clearing the sign bit gives the absolute value in every lane without a branch.
Lanes Magnitude(Lanes v) { return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v) & 0x7FFFFFFF); }

// All ones in a lane whose value is beyond the limit or not a number.
LaneMask Beyond(Lanes v, Lanes limit) { return ~(Magnitude(v) <= limit); }

// The largest output magnitude the fast road may give without asking the step.
float FastRoadLimit(SectionStep step) {
  // Each limit matches the point where FilterSample would step in, and a value exactly on it
  // passes on both roads. For the unguarded step only infinity and NaN exceed FLT_MAX. The window
  // step lets NaN through, but the fault merely leads to a rerun that does the same.
  switch (step) {
    case SectionStep::kUnguarded:
      return FLT_MAX;
    case SectionStep::kWindow:
      return kWindowLimit;
    case SectionStep::kRangeKept:
      return kRangeLimit;
    default:
      return kRunawayLimit;
  }
}

LaneCoefficients ToLanes(const BiquadCascadeSection& s) {
  const BiquadCoefficients& c = *s.coefficients;
  return LaneCoefficients{Splat(c.b0), Splat(c.b1), Splat(c.b2),
                          Splat(c.a1), Splat(c.a2), Splat(FastRoadLimit(s.step))};
}

LaneState LoadState(const BiquadCascadeSection& s) {
  // A channel without memory gets zeros, so its lane stays silent beside the other one.
  const BiquadSection zero;
  const BiquadSection& l = s.state[0] ? *s.state[0] : zero;
  const BiquadSection& r = s.state[1] ? *s.state[1] : zero;
  return LaneState{Lanes{l.x1, r.x1, 0, 0}, Lanes{l.x2, r.x2, 0, 0}, Lanes{l.y1, r.y1, 0, 0},
                   Lanes{l.y2, r.y2, 0, 0}};
}

// A channel that is not run still passes through the lanes with zero input, so its real memory
// must not be overwritten here.
void StoreState(const LaneState& lanes, const BiquadCascadeSection& s, const bool run[2]) {
  for (int ch = 0; ch < 2; ++ch)
    if (run[ch] && s.state[ch])
      *s.state[ch] = BiquadSection{lanes.x1[ch], lanes.x2[ch], lanes.y1[ch], lanes.y2[ch]};
}

// P sections in series over n frames of v, in place. FilterSample's sum, term by term.
template <int P>
void RunPass(const LaneCoefficients* c, LaneState* state, Lanes* v, int n, LaneMask& fault) {
  // Local copies let the compiler keep the memories in registers, and a fixed P lets it unroll the
  // inner loop.
  LaneState s[P];
  for (int p = 0; p < P; ++p) s[p] = state[p];
  LaneMask beyond = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    Lanes x = v[i];
    for (int p = 0; p < P; ++p) {
      const Lanes y = c[p].b0 * x + c[p].b2 * s[p].x2 + c[p].b1 * s[p].x1 - c[p].a1 * s[p].y1 - c[p].a2 * s[p].y2;
      // Every section's output is checked, not just the last one's, because FilterSample could
      // have replaced a value halfway down the cascade.
      beyond |= Beyond(y, c[p].limit);
      s[p].x2 = s[p].x1;
      s[p].x1 = x;
      s[p].y2 = s[p].y1;
      s[p].y1 = y;
      x = y;
    }
    v[i] = x;
  }
  for (int p = 0; p < P; ++p) state[p] = s[p];
  fault |= beyond;
}

bool AnyLane(LaneMask m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// Without accumulation, equal pointers need no work, and memmove copes with buffers that partly
// overlap.
void CopyOrAdd(const float* from, float* to, unsigned frames, bool accumulate) {
  if (accumulate)
    for (unsigned i = 0; i < frames; ++i) to[i] += from[i];
  else if (from != to)
    std::memmove(to, from, frames * sizeof(float));
}

}  // namespace

void ProcessBiquadCascadePlain(const BiquadCascadeSection* sections, int count, float* const in[2],
                               float* const out[2], unsigned frames, bool accumulate) {
  for (int ch = 0; ch < 2; ++ch) {
    if (in[ch] == nullptr || out[ch] == nullptr) continue;
    for (unsigned i = 0; i < frames; ++i) {
      // The input is read before the output at the same index is written, which is what lets the
      // two share a buffer.
      float x = in[ch][i];
      for (int k = 0; k < count; ++k)
        x = FilterSample(*sections[k].coefficients, *sections[k].state[ch], x, sections[k].step);
      if (accumulate)
        out[ch][i] += x;
      else
        out[ch][i] = x;
    }
  }
}

void ProcessBiquadCascade(const BiquadCascadeSection* sections, int count, float* const in[2], float* const out[2],
                          unsigned frames, bool accumulate) {
  const bool run[2] = {in[0] != nullptr && out[0] != nullptr, in[1] != nullptr && out[1] != nullptr};
  if (!run[0] && !run[1]) return;
  if (count <= 0) {
    for (int ch = 0; ch < 2; ++ch)
      if (run[ch]) CopyOrAdd(in[ch], out[ch], frames, accumulate);
    return;
  }
  // The lane arrays below live on the stack with room for kMaxSections, so a longer cascade takes
  // the plain road whole.
  if (count > kMaxSections) {
    ProcessBiquadCascadePlain(sections, count, in, out, frames, accumulate);
    return;
  }
  const crt::ScopedNoDenormals noDenormals;
  LaneCoefficients coefficients[kMaxSections];
  LaneState state[kMaxSections], saved[kMaxSections];
  for (int k = 0; k < count; ++k) {
    coefficients[k] = ToLanes(sections[k]);
    state[k] = LoadState(sections[k]);
  }
  const Lanes largest = Splat(FLT_MAX);
  Lanes v[kPiece];
  for (unsigned start = 0; start < frames; start += kPiece) {
    // The last piece may be short: 150 frames run as 64, 64 and 22.
    const int n = static_cast<int>(std::min<unsigned>(kPiece, frames - start));
    const float* left = run[0] ? in[0] + start : nullptr;
    const float* right = run[1] ? in[1] + start : nullptr;
    LaneMask fault = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
      // The whole piece is read before any of its output is written, so in-place buffers work and
      // the input is still intact if the piece must be run again.
      v[i] = Lanes{left ? left[i] : 0.0f, right ? right[i] : 0.0f, 0.0f, 0.0f};
      fault |= Beyond(v[i], largest);
    }
    // RunPass overwrites the state, so the snapshot has to be taken before the first pass.
    std::copy_n(state, count, saved);
    // Seven sections run as passes of 3, 3 and 1. Each pass finishes the piece before the next
    // begins, which changes nothing in the result, as a section depends only on the output of the
    // one before it.
    for (int k = 0; k < count; k += kPassSections) {
      switch (std::min(count - k, kPassSections)) {
        case 1:
          RunPass<1>(coefficients + k, state + k, v, n, fault);
          break;
        case 2:
          RunPass<2>(coefficients + k, state + k, v, n, fault);
          break;
        default:
          RunPass<3>(coefficients + k, state + k, v, n, fault);
          break;
      }
    }
    if (AnyLane(fault)) {
      // A special case somewhere in the piece: FilterSample runs it from the saved state.
      for (int k = 0; k < count; ++k) StoreState(saved[k], sections[k], run);
      float* pieceIn[2] = {run[0] ? in[0] + start : nullptr, run[1] ? in[1] + start : nullptr};
      float* pieceOut[2] = {run[0] ? out[0] + start : nullptr, run[1] ? out[1] + start : nullptr};
      ProcessBiquadCascadePlain(sections, count, pieceIn, pieceOut, static_cast<unsigned>(n), accumulate);
      // The plain road advanced the real section memories, so the lanes must pick them up before
      // the next piece.
      for (int k = 0; k < count; ++k) state[k] = LoadState(sections[k]);
      continue;
    }
    // Adding 0 turns a negative zero into the positive zero FilterSample gives.
    for (int ch = 0; ch < 2; ++ch) {
      if (!run[ch]) continue;
      float* y = out[ch] + start;
      if (accumulate)
        for (int i = 0; i < n; ++i) y[i] += v[i][ch] + 0.0f;
      else
        for (int i = 0; i < n; ++i) y[i] = v[i][ch] + 0.0f;
    }
  }
  // Unless a piece faulted, the real memories are behind the lanes until this point; leaving the
  // loop without storing would make the next block start from old history.
  for (int k = 0; k < count; ++k) StoreState(state[k], sections[k], run);
}

// The y buffers must not overlap x: y is written during the loop, and a fault found afterwards
// reads x again from the start. At most two channels fit, and state[1] is needed only for the
// second.
void FilterSweptPiece(const BiquadCoefficients (*sets)[2], BiquadSection* const state[2], int channels,
                      const float* const x[2], float* const y[2], int n) {
  if (channels <= 0 || n <= 0) return;
  const crt::ScopedNoDenormals noDenormals;
  const bool run[2] = {true, channels > 1};
  const BiquadSection zero;
  const BiquadSection& l = *state[0];
  const BiquadSection& r = run[1] ? *state[1] : zero;
  Lanes x1{l.x1, r.x1, 0, 0}, x2{l.x2, r.x2, 0, 0}, y1{l.y1, r.y1, 0, 0}, y2{l.y2, r.y2, 0, 0};
  // The rerun below calls FilterSample with its default guarded step, so this limit has to be the
  // runaway one.
  const Lanes limit = Splat(kRunawayLimit);
  LaneMask fault = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const BiquadCoefficients& a = sets[i][0];
    // Loaded even for one channel, where it multiplies zeros; a non-finite coefficient there only
    // causes a rerun.
    const BiquadCoefficients& b = sets[i][1];
    const Lanes in{x[0][i], run[1] ? x[1][i] : 0.0f, 0, 0};
    fault |= Beyond(in, Splat(FLT_MAX));
    const Lanes out = Lanes{a.b0, b.b0, 0, 0} * in + Lanes{a.b2, b.b2, 0, 0} * x2 + Lanes{a.b1, b.b1, 0, 0} * x1 -
                      Lanes{a.a1, b.a1, 0, 0} * y1 - Lanes{a.a2, b.a2, 0, 0} * y2;
    fault |= Beyond(out, limit);
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = out;
    y[0][i] = out[0] + 0.0f;  // a negative zero becomes the positive one FilterSample gives
    if (run[1]) y[1][i] = out[1] + 0.0f;
  }
  if (AnyLane(fault)) {
    // A special case somewhere in the piece: FilterSample runs it from the state it began with.
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < n; ++i) y[c][i] = FilterSample(sets[i][c], *state[c], x[c][i]);
    return;
  }
  // The caller's memories are written only here on the fast road, which leaves them at their
  // starting values for the rerun above.
  for (int c = 0; c < channels; ++c) *state[c] = BiquadSection{x1[c], x2[c], y1[c], y2[c]};
}

AUDIO_GENERATION_END
