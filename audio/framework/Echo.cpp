#include "audio/framework/Echo.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {
constexpr double kShortestDelay = 0.0001;  // samples; a tap at or below it is off
constexpr float kFeedbackRange = 1.99f;
constexpr float kDampingScale = 0.99f;
constexpr float kEchoLimit = 1000.0f;
const char* const kNames[] = {"Delay A", "Delay B", "Feedback", "Damping", "Mix"};
}  // namespace

void EchoTap::Configure(int channelCount, double delay, float wetGain, float feedbackGain, float dampingWeight) {
  if (!(delay > kShortestDelay)) {
    active = false;
    return;
  }
  channels = ClampCount(channelCount, 1, 2);
  damping = dampingWeight;
  complement = 1.0f - dampingWeight;
  const int length = TruncateToInt(delay) + 1;
  for (int c = 0; c < channels; ++c) lines[c].SetDelayLength(length, Generation::kEchoChorusResize);
  wet = wetGain;
  feedback = feedbackGain;
  active = true;
}

void EchoTap::Start() {
  for (int c = 0; c < channels; ++c) {
    lines[c].Allocate();
    states[c] = 0.0f;
  }
}

void EchoTap::Stop() {
  for (int c = 0; c < channels; ++c) lines[c].Free();
}

void EchoTap::Reset() {
  for (int c = 0; c < channels; ++c) {
    lines[c].ClearLine();
    states[c] = 0.0f;
  }
}

float EchoTap::Read(int a) {
  if (!active) return 0.0f;
  const float r = lines[a].ReadOldest();
  float y = damping * r + complement * states[a];
  if (!(y > -kEchoLimit && y < kEchoLimit)) y = 0.0f;
  states[a] = y;
  return y * wet;
}

void EchoTap::Feed(int a, float x) {
  if (active) lines[(a + 1) % channels].Write(states[a] * feedback + x);
}

int EchoTap::PieceLimit() const {
  if (!active) return std::numeric_limits<int>::max();
  if (channels != 2) return 0;
  int limit = kMaxPiece;
  for (const CDelayLine& line : lines) {
    if (!line.HasBuffer()) return 0;
    // A line of one sample reads the write just before; a longer one reads length - 1 back.
    limit = std::min(limit, std::max(line.GetLength() - 1, 1));
  }
  return limit;
}

namespace {

// Four float lanes: tap A's channels 0 and 1, then tap B's.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int __attribute__((vector_size(16)));

// The next n oldest samples of a line, as n Reads would take them, from its write position on.
// Read takes the sample after the write position, stored values 1 .. length in turn.
void ReadOldestRun(const CDelayLine& line, float* to, int n) {
  const int length = line.GetLength();
  int index = line.GetPosition() + 1;
  for (int i = 0; i < n; index = 1) {
    const int run = std::min(n - i, length - index + 1);
    for (int k = 0; k < run; ++k) to[i + k] = line.GetSample(index + k);
    i += run;
  }
}

}  // namespace

template <bool UseA, bool UseB>
void EchoTap::RunPieces(EchoTap& a, EchoTap& b, const float* const x[2], float* const out[2], float dry, int n,
                        bool accumulate) {
  // All reads first: no read of the piece reaches back to a write of the piece, so every line
  // gives the samples frame-by-frame Reads would. An inactive tap reads silence it never uses.
  alignas(16) float reads[4][kMaxPiece];
  for (int c = 0; c < 2; ++c) {
    if (UseA) ReadOldestRun(a.lines[c], reads[c], n);
    else std::fill_n(reads[c], n, 0.0f);
    if (UseB) ReadOldestRun(b.lines[c], reads[2 + c], n);
    else std::fill_n(reads[2 + c], n, 0.0f);
  }
  // The four damping recurrences side by side, each lane doing Read's arithmetic.
  const Lanes damping{a.damping, a.damping, b.damping, b.damping};
  const Lanes complement{a.complement, a.complement, b.complement, b.complement};
  const Lanes wet{a.wet, a.wet, b.wet, b.wet};
  const Lanes feedback{a.feedback, a.feedback, b.feedback, b.feedback};
  const Lanes upper{kEchoLimit, kEchoLimit, kEchoLimit, kEchoLimit}, lower = -upper;
  Lanes state{a.states[0], a.states[1], b.states[0], b.states[1]};
  float feeds[4][kMaxPiece];  // what each line takes: channel j feeds the other channel's line
  for (int i = 0; i < n; ++i) {
    const float x0 = x[0][i], x1 = x[1][i];
    const Lanes r{reads[0][i], reads[1][i], reads[2][i], reads[3][i]};
    Lanes y = damping * r + complement * state;
    // Outside (-1000, 1000), NaN included, the echo is 0.
    y = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(y) & ((y > lower) & (y < upper)));
    state = y;
    const Lanes echo = y * wet;
    const Lanes feed = y * feedback + Lanes{x0, x1, x0, x1};
    feeds[1][i] = feed[0];
    feeds[0][i] = feed[1];
    feeds[3][i] = feed[2];
    feeds[2][i] = feed[3];
    // Read of a plus Read of b, an inactive tap's 0 included (it turns a -0 into +0).
    const float y0 = ((UseA ? echo[0] : 0.0f) + (UseB ? echo[2] : 0.0f)) + dry * x0;
    const float y1 = ((UseA ? echo[1] : 0.0f) + (UseB ? echo[3] : 0.0f)) + dry * x1;
    if (accumulate) {
      out[0][i] += y0;
      out[1][i] += y1;
    } else {
      out[0][i] = y0;
      out[1][i] = y1;
    }
  }
  // Each line takes its piece's writes in one run: no line's writes touch another's.
  if constexpr (UseA) {
    a.lines[0].WriteRun(feeds[0], n);
    a.lines[1].WriteRun(feeds[1], n);
  }
  if constexpr (UseB) {
    b.lines[0].WriteRun(feeds[2], n);
    b.lines[1].WriteRun(feeds[3], n);
  }
  if constexpr (UseA) {
    a.states[0] = state[0];
    a.states[1] = state[1];
  }
  if constexpr (UseB) {
    b.states[0] = state[2];
    b.states[1] = state[3];
  }
}

CEcho::CEcho() {
  SetParameterCount(kParameterCount);
  const float defaults[kParameterCount] = {0.1f, 0.0f, 0.4f, 0.5f, 0.5f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
  Update();
}

void CEcho::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Echo"); }

void CEcho::GetParameterLabel(int index, char* out) {
  platform::CopyText(out, kFilterTextSize, index == kDelayA || index == kDelayB ? "ms" : "");
}

void CEcho::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CEcho::GetParameterDisplay(int index, char* out) {
  const float v = GetParameter(index);
  switch (index) {
    case kDelayA:
    case kDelayB:
      if (v == 0.0f)
        platform::CopyText(out, kFilterTextSize, "Off");
      else
        std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(static_cast<double>(v) * 1000.0));
      break;
    case kFeedback:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>((v - 0.5f) * 200.0f));
      break;
    case kDamping:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(v * 100.0f));
      break;
    case kMix:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt((static_cast<double>(v) - 0.5) * 200.0));
      break;
    default:
      break;
  }
}

void CEcho::Update() {
  mix = GetParameter(kMix);
  dry = 1.0f - mix;
  const float feedback = (GetParameter(kFeedback) - 0.5f) * kFeedbackRange;
  const float root = 1.0f - kDampingScale * GetParameter(kDamping);
  const float damping = root * root;
  std::lock_guard<platform::CriticalSection> guard(lock);
  // The delays are read within 0..1 (at most a second), so a line never outgrows that.
  taps[0].Configure(2, static_cast<double>(UnitValue(GetParameter(kDelayA)) * sampleRateF), mix, feedback, damping);
  taps[1].Configure(2, static_cast<double>(UnitValue(GetParameter(kDelayB)) * sampleRateF), mix, feedback, damping);
}

void CEcho::Start() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  taps[0].Start();
  taps[1].Start();
}

void CEcho::Stop() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  taps[0].Stop();
  taps[1].Stop();
}

bool CEcho::Reset() {
  taps[0].Reset();
  taps[1].Reset();
  return true;
}

bool CEcho::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // By pieces when both channels run and every active tap's lines have memory; frame by
  // frame otherwise (a lone channel moves only one line of each tap).
  const bool stereo = in[0] && out[0] && in[1] && out[1];
  const int limit = stereo ? std::min(taps[0].PieceLimit(), taps[1].PieceLimit()) : 0;
  if (limit <= 0) return ProcessFrames(in, out, frames, accumulate);
  const unsigned piece = static_cast<unsigned>(std::min(limit, EchoTap::kMaxPiece));
  const bool useA = taps[0].IsActive(), useB = taps[1].IsActive();
  auto run = useA ? (useB ? &EchoTap::RunPieces<true, true> : &EchoTap::RunPieces<true, false>)
                  : (useB ? &EchoTap::RunPieces<false, true> : &EchoTap::RunPieces<false, false>);
  for (unsigned start = 0; start < frames; start += piece) {
    const int n = static_cast<int>(std::min(piece, frames - start));
    const float* const x[2] = {in[0] + start, in[1] + start};
    float* const y[2] = {out[0] + start, out[1] + start};
    run(taps[0], taps[1], x, y, dry, n, accumulate);
  }
  return true;
}

bool CEcho::ProcessPlain(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  return ProcessFrames(in, out, frames, accumulate);
}

bool CEcho::ProcessFrames(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  for (unsigned i = 0; i < frames; ++i) {
    // Every line of the frame is read before any is written: a channel's write lands in the
    // other channel's line, which that channel must not see until the next frame.
    float x[2] = {0.0f, 0.0f};
    float echo[2] = {0.0f, 0.0f};
    for (int j = 0; j < 2; ++j) {
      if (!in[j] || !out[j]) continue;
      x[j] = in[j][i];
      echo[j] = taps[0].Read(j) + taps[1].Read(j);
    }
    for (int j = 0; j < 2; ++j) {
      if (!in[j] || !out[j]) continue;
      taps[0].Feed(j, x[j]);
      taps[1].Feed(j, x[j]);
      const float y = echo[j] + dry * x[j];
      if (accumulate)
        out[j][i] += y;
      else
        out[j][i] = y;
    }
  }
  return true;
}

AUDIO_GENERATION_END
