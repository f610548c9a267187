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

// One tap's reading side over a piece: its two lines from their write positions on, and its
// two damping states.
struct TapReader {
  const CDelayLine* lines[2];
  int lengths[2];
  int positions[2];
  float damping, complement, wet, feedback;
  float states[2];

  // Channel a's damped echo of this frame, then the read position moves on.
  float Next(int a) {
    const float r = lines[a]->GetSample(positions[a] + 1);
    if (++positions[a] >= lengths[a]) positions[a] = 0;
    float y = damping * r + complement * states[a];
    if (!(y > -kEchoLimit && y < kEchoLimit)) y = 0.0f;
    states[a] = y;
    return y;
  }
};

}  // namespace

template <bool UseA, bool UseB>
void EchoTap::RunPieces(EchoTap& a, EchoTap& b, const float* const x[2], float* const out[2], float dry, int n,
                        bool accumulate) {
  auto reader = [](const EchoTap& t) {
    return TapReader{{&t.lines[0], &t.lines[1]},
                     {t.lines[0].GetLength(), t.lines[1].GetLength()},
                     {t.lines[0].GetPosition(), t.lines[1].GetPosition()},
                     t.damping, t.complement, t.wet, t.feedback, {t.states[0], t.states[1]}};
  };
  TapReader ra = reader(a), rb = reader(b);
  // All reads first: no read of the piece reaches back to a write of the piece, so every line
  // gives the samples frame-by-frame Reads would. The four damping recurrences run side by
  // side. Channel j feeds the other channel's line.
  float feeds[2][2][kMaxPiece];
  for (int i = 0; i < n; ++i) {
    const float x0 = x[0][i], x1 = x[1][i];
    float echo0 = 0.0f, echo1 = 0.0f, b0 = 0.0f, b1 = 0.0f;
    if constexpr (UseA) {
      const float y0 = ra.Next(0), y1 = ra.Next(1);
      echo0 = y0 * ra.wet;
      echo1 = y1 * ra.wet;
      feeds[0][1][i] = y0 * ra.feedback + x0;
      feeds[0][0][i] = y1 * ra.feedback + x1;
    }
    if constexpr (UseB) {
      const float y0 = rb.Next(0), y1 = rb.Next(1);
      b0 = y0 * rb.wet;
      b1 = y1 * rb.wet;
      feeds[1][1][i] = y0 * rb.feedback + x0;
      feeds[1][0][i] = y1 * rb.feedback + x1;
    }
    // Read of a plus Read of b, an inactive tap's 0 included (it turns a -0 into +0).
    const float y0 = (echo0 + b0) + dry * x0, y1 = (echo1 + b1) + dry * x1;
    if (accumulate) {
      out[0][i] += y0;
      out[1][i] += y1;
    } else {
      out[0][i] = y0;
      out[1][i] = y1;
    }
  }
  // The lines' writes alternate, so none waits on another's write position.
  for (int i = 0; i < n; ++i) {
    if constexpr (UseA) {
      a.lines[0].Write(feeds[0][0][i]);
      a.lines[1].Write(feeds[0][1][i]);
    }
    if constexpr (UseB) {
      b.lines[0].Write(feeds[1][0][i]);
      b.lines[1].Write(feeds[1][1][i]);
    }
  }
  for (int c = 0; c < 2; ++c) {
    if constexpr (UseA) a.states[c] = ra.states[c];
    if constexpr (UseB) b.states[c] = rb.states[c];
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
