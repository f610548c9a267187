/*
 * Builds a stereo reverberation from the sum of two inputs in two forms that must give the same
 * output: Render goes frame by frame through Step, RenderPieces takes up to 128 frames at a time
 * through RunCombs and RunAllpasses with SSE. Pieces work because every delay line is longer than
 * a piece, so no read in a piece depends on a write of that piece. CReverb hands its parameters to
 * the model's setters, and UpdateModel derives the gains and comb coefficients from them. The
 * model exists only between Start and Stop; without it Process leaves the output untouched.
 */
#include "audio/framework/Reverb.h"

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {

// Left-channel lengths; the constructor adds kStereoSpread for the right, so the first comb has
// 1116 samples left and 1139 right. The combs add up to 11024 and the all-passes to 1563, the
// figures written into kMemory, so a changed length needs a changed kMemory. None may fall below
// kPiece.
constexpr int kCombLengths[ReverbModel::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassLengths[ReverbModel::kAllpasses] = {556, 441, 341, 225};
constexpr float kInputGain = 0.015f;
// A room size of 0..1 becomes a comb feedback of 0.7 to 0.98; staying below 1 is what lets the
// stored sound decay.
constexpr float kRoomScale = 0.28f;
constexpr float kRoomOffset = 0.7f;
constexpr float kDampScale = 0.4f;
constexpr float kAllpassFeedback = 0.5f;
// Beyond this magnitude a lowpass state or an all-pass read is replaced by 0, so a runaway line
// empties instead of growing.
constexpr float kStoreLimit = 1000.0f;

const char* const kNames[] = {"Mode", "Room size", "Damping", "Width", "Wet level", "Dry level"};
const char* const kLabels[] = {"mode", "size", "%", "%", "dB", "dB"};

uint32_t ExponentOf(float x) { return (std::bit_cast<uint32_t>(x) >> 23) & 0xffu; }
// Zero, denormal, infinity or NaN.
bool ExponentAllZerosOrOnes(float x) {
  const uint32_t e = ExponentOf(x);
  return e == 0 || e == 0xffu;
}

// What a comb reads from its line: zero, denormal, infinity and NaN become 0.
float CombRead(float y) { return ExponentAllZerosOrOnes(y) ? 0.0f : y; }
// A comb's lowpass state: as a read, and beyond +-1000 also 0.
float CombStore(float s) { return ExponentAllZerosOrOnes(s) || s > kStoreLimit || s < -kStoreLimit ? 0.0f : s; }
// What an all-pass reads: zero, denormal and beyond +-1000 become 0 (a NaN passes).
float AllpassRead(float b) { return ExponentOf(b) == 0 || b > kStoreLimit || b < -kStoreLimit ? 0.0f : b; }

// The four-lane forms of the three, bit for bit the same per lane.
const __m128 kExponentMask = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
const __m128 kUpperLimit = _mm_set1_ps(kStoreLimit);
const __m128 kLowerLimit = _mm_set1_ps(-kStoreLimit);
__m128 ExponentAllZerosOrOnes(__m128 x) {
  const __m128i e = _mm_castps_si128(_mm_and_ps(x, kExponentMask));
  return _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(e, _mm_setzero_si128()),
                                       _mm_cmpeq_epi32(e, _mm_castps_si128(kExponentMask))));
}
// Both comparisons are false for a NaN, so such a lane stays out of this mask, as it does in the
// scalar tests.
__m128 OutOfWindow(__m128 x) { return _mm_or_ps(_mm_cmpgt_ps(x, kUpperLimit), _mm_cmplt_ps(x, kLowerLimit)); }
__m128 CombRead(__m128 y) { return _mm_andnot_ps(ExponentAllZerosOrOnes(y), y); }
__m128 CombStore(__m128 s) { return _mm_andnot_ps(_mm_or_ps(ExponentAllZerosOrOnes(s), OutOfWindow(s)), s); }
__m128 AllpassRead(__m128 b) {
  const __m128i e = _mm_castps_si128(_mm_and_ps(b, kExponentMask));
  const __m128 zeroExponent = _mm_castsi128_ps(_mm_cmpeq_epi32(e, _mm_setzero_si128()));
  return _mm_andnot_ps(_mm_or_ps(zeroExponent, OutOfWindow(b)), b);
}

// n samples of a circular line from `index` on (n at most its size), and back.
void ReadRing(const float* line, int size, int index, float* to, int n) {
  // The run is split where the line ends: size 225, index 200 and n 128 copy 25 values at the end
  // and 103 at the front. Without a wrap the second copy has length 0.
  const int first = std::min(n, size - index);
  std::copy_n(line + index, first, to);
  std::copy_n(line, n - first, to + first);
}
void WriteRing(float* line, int size, int index, const float* from, int n) {
  const int first = std::min(n, size - index);
  std::copy_n(from, first, line + index);
  std::copy_n(from + first, n - first, line);
}
int Advance(int index, int size, int n) { return index + n >= size ? index + n - size : index + n; }

// Four rows of four lanes transposed: row r of `from` (stride fromStride) becomes lane r of
// the four rows of `to` (stride toStride).
void Transpose4(const float* from, int fromStride, float* to, int toStride) {
  // These loads and the stores below need 16-byte alignment, which holds as long as the column
  // offsets into the alignas(16) rows are multiples of 4.
  __m128 r0 = _mm_load_ps(from), r1 = _mm_load_ps(from + fromStride);
  __m128 r2 = _mm_load_ps(from + 2 * fromStride), r3 = _mm_load_ps(from + 3 * fromStride);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  _mm_store_ps(to, r0);
  _mm_store_ps(to + toStride, r1);
  _mm_store_ps(to + 2 * toStride, r2);
  _mm_store_ps(to + 3 * toStride, r3);
}

}  // namespace

// Returns what the line held before this step, so x is heard only after bufferSize steps. Stored
// in its place is x plus the lowpassed read scaled by feedback; damp1 weighs the old lowpass
// state, damp2 the new read.
float ReverbModel::CombFilter::Step(float x) {
  const float y = CombRead(buffer[bufferIndex]);
  filterStore = CombStore(y * damp2 + filterStore * damp1);
  buffer[bufferIndex] = filterStore * feedback + x;
  if (++bufferIndex >= bufferSize) bufferIndex = 0;
  return y;
}

// The input passes at once with its sign flipped and returns from the line later: with feedback
// 0.5, a single 1 into an empty line gives -1 now and 1 after bufferSize steps, when 0.5 is stored
// again.
float ReverbModel::AllpassFilter::Step(float x) {
  const float b = AllpassRead(buffer[bufferIndex]);
  const float output = b - x;
  buffer[bufferIndex] = x + b * feedback;
  if (++bufferIndex >= bufferSize) bufferIndex = 0;
  return output;
}

// Cuts memory into consecutive lines, the left channel's combs and all-passes first, then the
// right's. The line pointers lead into the object itself, so a copied model would play from the
// original's memory. memory has no initialiser: the closing Mute gives it its first values and
// must run with freeze off.
ReverbModel::ReverbModel() {
  float* next = memory;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kCombs; ++i) {
      CombFilter& comb = combs[c][i];
      comb.buffer = next;
      comb.bufferSize = kCombLengths[i] + c * kStereoSpread;
      next += comb.bufferSize;
    }
    for (int i = 0; i < kAllpasses; ++i) {
      AllpassFilter& allpass = allpasses[c][i];
      allpass.buffer = next;
      allpass.bufferSize = kAllpassLengths[i] + c * kStereoSpread;
      allpass.feedback = kAllpassFeedback;
      next += allpass.bufferSize;
    }
  }
  SetWet(0.5f);
  SetRoomSize(0.5f);
  SetDry(0.6f);
  SetDamp(0.5f);
  SetWidth(1.0f);
  SetMode(0.0f);
  Mute();
}

// Kept apart from roomSizeEffective, so that leaving freeze brings the chosen size back. An input
// of 0.5 gives a feedback of 0.84.
void ReverbModel::SetRoomSize(float v) {
  roomSize = v * kRoomScale + kRoomOffset;
  UpdateModel();
}

void ReverbModel::SetDamp(float v) {
  damp = v * kDampScale;
  UpdateModel();
}

void ReverbModel::SetWet(float v) {
  wet = v;
  UpdateModel();
}

void ReverbModel::SetDry(float v) { dry = v; }

void ReverbModel::SetWidth(float v) {
  width = v;
  UpdateModel();
}

void ReverbModel::SetMode(float v) {
  mode = v;
  UpdateModel();
}

void ReverbModel::Mute() {
  if (GetMode() == 1) return;
  for (float& v : memory) v = 0.0f;
}

void ReverbModel::UpdateModel() {
  // Width 1 keeps the reverberated channels apart (wet2 is 0); width 0 gives both outputs the same
  // even mix. Wet 0.44 at width 0.5 makes wet1 0.33 and wet2 0.11.
  wet1 = wet * (width / 2.0f + 0.5f);
  wet2 = wet * ((1.0f - width) / 2.0f);
  if (mode >= 0.5f) {
    // With feedback 1 and damping 0 a comb writes back the value it read, as long as that lies
    // within kStoreLimit, and an input gain of 0 keeps new sound out.
    roomSizeEffective = 1.0f;
    dampEffective = 0.0f;
    inputGain = 0.0f;
  } else {
    roomSizeEffective = roomSize;
    dampEffective = damp;
    inputGain = kInputGain;
  }
  for (auto& channel : combs)
    for (CombFilter& comb : channel) comb.feedback = roomSizeEffective;
  for (auto& channel : combs)
    for (CombFilter& comb : channel) {
      comb.damp1 = dampEffective;
      comb.damp2 = 1.0f - dampEffective;
    }
}

template <bool Accumulate>
void ReverbModel::Render(const float* inL, const float* inR, float* outL, float* outR, unsigned frames,
                         int stride) {
  // When outR falls back to outL, the replacing form leaves the right channel's value there, while
  // the adding form adds both.
  if (!inR) inR = inL;
  if (!outR) outR = outL;
  for (unsigned n = 0; n < frames; ++n) {
    const float left = *inL, right = *inR;
    float x = (left + right) * inputGain;
    // Only the adding form drops an infinite or NaN sum here. In the replacing form it enters the
    // comb lines, and CombRead turns it into 0 when it comes round.
    if (Accumulate && ExponentOf(x) == 0xffu) x = 0.0f;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < kCombs; ++i) {
      l += combs[0][i].Step(x);
      r += combs[1][i].Step(x);
    }
    for (int i = 0; i < kAllpasses; ++i) {
      l = allpasses[0][i].Step(l);
      r = allpasses[1][i].Step(r);
    }
    const float yl = l * wet1 + r * wet2 + left * dry;
    const float yr = r * wet1 + l * wet2 + right * dry;
    if (Accumulate) {
      *outL += yl;
      *outR += yr;
    } else {
      *outL = yl;
      *outR = yr;
    }
    inL += stride;
    inR += stride;
    outL += stride;
    outR += stride;
  }
}

// The sixteen combs (both channels) over one piece. Each comb's reads come first, whole (a
// comb line is longer than a piece); then the lowpass recurrences run with four combs in
// the lanes of a vector, frame after frame, each lane doing a comb's Step arithmetic; then
// each comb writes its piece back.
void ReverbModel::RunCombs(const float* x, int n) {
  constexpr int kAll = 2 * kCombs;
  CombFilter* const all[kAll] = {&combs[0][0], &combs[0][1], &combs[0][2], &combs[0][3], &combs[0][4], &combs[0][5],
                                 &combs[0][6], &combs[0][7], &combs[1][0], &combs[1][1], &combs[1][2], &combs[1][3],
                                 &combs[1][4], &combs[1][5], &combs[1][6], &combs[1][7]};
  // Rounded up to whole vectors, 42 to 44; kPiece is a multiple of 4, so the rows have room. Lanes
  // past n hold leftovers that never reach a delay line, since WriteRing copies only n.
  const int rounded = (n + 3) & ~3;
  for (int k = 0; k < kAll; ++k) {
    float* reads = combReads[k];
    ReadRing(all[k]->buffer, all[k]->bufferSize, all[k]->bufferIndex, reads, n);
    for (int i = 0; i < rounded; i += 4) _mm_store_ps(reads + i, CombRead(_mm_load_ps(reads + i)));
  }
  // Each channel's comb sum, comb by comb in Step's order, from the reads.
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < n; ++i) {
      // The sums have to be taken before the write-back below, which reuses combReads for the
      // values going into the lines.
      float sum = 0.0f;
      for (int k = 0; k < kCombs; ++k) sum += combReads[c * kCombs + k][i];
      sums[c][i] = sum;
    }
  for (int g = 0; g < kAll; g += 4)
    for (int i = 0; i < rounded; i += 4) Transpose4(&combReads[g][i], kPiece, &combFrames[i][g], kAll);
  __m128 store[4], damp1[4], damp2[4], feedback[4];
  // Lane j of vector g belongs to comb 4 * g + j, so g = 2 holds the right channel's first four
  // combs.
  for (int g = 0; g < 4; ++g) {
    const CombFilter* const* four = all + 4 * g;
    store[g] = _mm_setr_ps(four[0]->filterStore, four[1]->filterStore, four[2]->filterStore, four[3]->filterStore);
    damp1[g] = _mm_setr_ps(four[0]->damp1, four[1]->damp1, four[2]->damp1, four[3]->damp1);
    damp2[g] = _mm_setr_ps(four[0]->damp2, four[1]->damp2, four[2]->damp2, four[3]->damp2);
    feedback[g] = _mm_setr_ps(four[0]->feedback, four[1]->feedback, four[2]->feedback, four[3]->feedback);
  }
  // Runs to n and not to rounded: each pass moves the lowpass states on, and an extra frame would
  // put them ahead of the lines.
  for (int i = 0; i < n; ++i) {
    const __m128 in = _mm_set1_ps(x[i]);
    float* row = combFrames[i];
    for (int g = 0; g < 4; ++g) {
      const __m128 y = _mm_load_ps(row + 4 * g);
      store[g] = CombStore(_mm_add_ps(_mm_mul_ps(y, damp2[g]), _mm_mul_ps(store[g], damp1[g])));
      _mm_store_ps(row + 4 * g, _mm_add_ps(_mm_mul_ps(store[g], feedback[g]), in));
    }
  }
  for (int g = 0; g < kAll; g += 4) {
    for (int i = 0; i < rounded; i += 4) Transpose4(&combFrames[i][g], kAll, &combReads[g][i], kPiece);
    alignas(16) float last[4];
    _mm_store_ps(last, store[g / 4]);
    for (int j = 0; j < 4; ++j) all[g + j]->filterStore = last[j];
  }
  for (int k = 0; k < kAll; ++k) {
    CombFilter& comb = *all[k];
    WriteRing(comb.buffer, comb.bufferSize, comb.bufferIndex, combReads[k], n);
    comb.bufferIndex = Advance(comb.bufferIndex, comb.bufferSize, n);
  }
}

// Each channel's sum through its four all-passes in series, a whole piece per all-pass (an
// all-pass line is at least a piece long).
void ReverbModel::RunAllpasses(int n) {
  const int rounded = (n + 3) & ~3;
  alignas(16) float line[kPiece];
  for (int c = 0; c < 2; ++c) {
    // The row is rewritten in place, so each all-pass takes the output of the one before it, and
    // sums ends up holding the channel's reverberated signal.
    float* v = sums[c];
    for (AllpassFilter& allpass : allpasses[c]) {
      ReadRing(allpass.buffer, allpass.bufferSize, allpass.bufferIndex, line, n);
      const __m128 feedback = _mm_set1_ps(allpass.feedback);
      for (int i = 0; i < rounded; i += 4) {
        const __m128 b = AllpassRead(_mm_load_ps(line + i)), x = _mm_load_ps(v + i);
        _mm_store_ps(v + i, _mm_sub_ps(b, x));
        _mm_store_ps(line + i, _mm_add_ps(x, _mm_mul_ps(b, feedback)));
      }
      WriteRing(allpass.buffer, allpass.bufferSize, allpass.bufferIndex, line, n);
      allpass.bufferIndex = Advance(allpass.bufferIndex, allpass.bufferSize, n);
    }
  }
}

template <bool Accumulate>
void ReverbModel::RenderPieces(const float* inL, const float* inR, float* outL, float* outR, unsigned frames) {
  if (!inR) inR = inL;
  if (!outR) outR = outL;
  // 300 frames run as pieces of 128, 128 and 44. Line positions and lowpass states carry over, so
  // the split does not change the result.
  for (unsigned start = 0; start < frames; start += kPiece) {
    const int n = static_cast<int>(std::min<unsigned>(kPiece, frames - start));
    const float *left = inL + start, *right = inR + start;
    for (int i = 0; i < n; ++i) {
      float x = (left[i] + right[i]) * inputGain;
      if (Accumulate && ExponentOf(x) == 0xffu) x = 0.0f;
      // The input of the whole piece is gathered before any of its output is written, which keeps
      // rendering in place correct.
      input[i] = x;
    }
    RunCombs(input, n);
    RunAllpasses(n);
    float *toL = outL + start, *toR = outR + start;
    for (int i = 0; i < n; ++i) {
      const float l = sums[0][i], r = sums[1][i];
      // Both inputs of the frame are read before its outputs are written, as in Render.
      const float dryL = left[i], dryR = right[i];
      const float yl = l * wet1 + r * wet2 + dryL * dry;
      const float yr = r * wet1 + l * wet2 + dryR * dry;
      if (Accumulate) {
        toL[i] += yl;
        toR[i] += yr;
      } else {
        toL[i] = yl;
        toR[i] = yr;
      }
    }
  }
}

void ReverbModel::RenderReplace(const float* inL, const float* inR, float* outL, float* outR, unsigned frames,
                                int stride) {
  // The vector form needs adjacent samples; any other stride goes frame by frame.
  if (stride == 1)
    RenderPieces<false>(inL, inR, outL, outR, frames);
  else
    Render<false>(inL, inR, outL, outR, frames, stride);
}

void ReverbModel::RenderAdd(const float* inL, const float* inR, float* outL, float* outR, unsigned frames,
                            int stride) {
  if (stride == 1)
    RenderPieces<true>(inL, inR, outL, outR, frames);
  else
    Render<true>(inL, inR, outL, outR, frames, stride);
}

void ReverbModel::RenderPlain(const float* inL, const float* inR, float* outL, float* outR, unsigned frames,
                              int stride, bool accumulate) {
  if (accumulate)
    Render<true>(inL, inR, outL, outR, frames, stride);
  else
    Render<false>(inL, inR, outL, outR, frames, stride);
}

CReverb::CReverb() {
  SetParameterCount(kParameterCount);
  const float defaults[kParameterCount] = {0.0f, 0.5f, 0.5f, 1.0f, 0.44f, 0.95f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
}

CReverb::~CReverb() { Stop(); }

void CReverb::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Reverb"); }

void CReverb::GetParameterLabel(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kLabels[index]);
}

void CReverb::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CReverb::GetParameterDisplay(int index, char* out) {
  const float v = GetParameter(index);
  switch (index) {
    case kMode:
      platform::CopyText(out, kFilterTextSize, v >= 0.5f ? "Freeze" : "Normal");
      break;
    case kRoomSize:
      // Shows the resulting comb feedback and not the parameter: 0.5 reads 0.840.
      std::snprintf(out, kFilterTextSize, "%0.3f", static_cast<double>(kRoomOffset + kRoomScale * v));
      break;
    case kDamping:
    case kWidth:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(static_cast<double>(v) * 100.0));
      break;
    case kWetLevel:
    case kDryLevel:
      std::snprintf(out, kFilterTextSize, "%0.3f", static_cast<double>(v));
      break;
    default:
      break;
  }
}

// The order of the setters does not matter: each stores its raw value, and the last UpdateModel
// derives everything from all of them.
void CReverb::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  if (!model) return;
  model->SetMode(GetParameter(kMode));
  model->SetRoomSize(GetParameter(kRoomSize));
  model->SetDamp(GetParameter(kDamping));
  model->SetWet(GetParameter(kWetLevel));
  model->SetDry(GetParameter(kDryLevel));
  model->SetWidth(GetParameter(kWidth));
}

void CReverb::Start() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  if (model) return;
  model = new (std::nothrow) ReverbModel();
  // Update takes the lock again while it is held here, so the lock must let its owner enter twice.
  // After a failed allocation model stays null.
  if (model) Update();
}

void CReverb::Stop() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  delete model;
  // Null is how Process, Reset and Update know there is no model, and it makes a second Stop do
  // nothing.
  model = nullptr;
}

bool CReverb::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  if (model) model->Mute();
  return true;
}

bool CReverb::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // Without a left input or output there is nothing to read or to write into.
  if (!model || !in[0] || !out[0]) return true;
  // A null right input or output is passed on as it is, for the model to replace with the left.
  if (accumulate)
    model->RenderAdd(in[0], in[1], out[0], out[1], frames, 1);
  else
    model->RenderReplace(in[0], in[1], out[0], out[1], frames, 1);
  return true;
}

AUDIO_GENERATION_END
