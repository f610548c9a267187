#include "audio/framework/Chorus.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <numbers>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"
#include "platform/crt/Random.h"

AUDIO_GENERATION_BEGIN

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kQuarterTurn = std::numbers::pi / 2.0;
constexpr float kLayerScale = 3.996f;
constexpr float kFeedbackRange = 1.99f;
constexpr int kDelayTextLength = 4;  // the Delay text is cut to its first four characters

const char* const kNames[] = {"Layers",    "Delay",     "Feedback",   "LFO Rate",   "LFO Depth",
                              "Rate Rand", "Depth Rand", "Phase Delay", "Mix"};
const char* const kLabels[] = {"", "ms", "", "hz", "ms", "", "", "degrees", ""};

// The value scaled down by a random share of up to `jitter`, drawn from the thread's
// run-time generator.
double RandomScale(double value, double jitter) {
  return value * (1.0 - static_cast<double>(crt::rand() % 1000) * jitter / 1000.0);
}

float RateOf(float p) { return std::pow(10.0f, 3.0f * p) / 100.0f; }

}  // namespace

void ChorusLfo::Configure(int channels, double newDepth, double newDepthJitter, double rate, double newRateJitter,
                          double phase0, double sampleRate, bool restart) {
  channels = ClampCount(channels, 0, 2);
  const bool restartPhases = restart && channels != channelCount;
  channelCount = channels;
  const double newOffset = phase0 * kTwoPi;
  const bool offsetChanged = newOffset != phaseOffset;
  phaseOffset = newOffset;
  rateIncrement = rate * kTwoPi / sampleRate;
  depth = newDepth;
  rateJitter = newRateJitter;
  depthJitter = newDepthJitter;
  for (int c = 0; c < channels; ++c) {
    if (restartPhases) phase[c] = -c * newOffset;
    if (c == 0) {
      currentDepth[0] = RandomScale(depth, depthJitter);
      increment[0] = RandomScale(rateIncrement, rateJitter);
      depthPending[0] = true;
    } else {
      if (offsetChanged) phase[c] = phase[0] - c * newOffset;
      currentDepth[c] = currentDepth[0];
      increment[c] = increment[0];
      depthPending[c] = false;
    }
  }
  Step();
}

void ChorusLfo::Step() {
  for (int c = 0; c < channelCount; ++c) {
    if (phase[c] >= kTwoPi) {
      phase[c] -= kTwoPi;
      increment[c] = c == 0 ? RandomScale(rateIncrement, rateJitter) : increment[c - 1];
      depthPending[c] = true;
    } else if (depthPending[c] && phase[c] > kQuarterTurn) {
      depthPending[c] = false;
      currentDepth[c] = c == 0 ? RandomScale(depth, depthJitter) : currentDepth[c - 1];
    }
    phase[c] += increment[c];
    output[c] = static_cast<float>(std::cos(phase[c]) * currentDepth[c]);
  }
}

float ChorusVoice::Process(int channel, float x) {
  const float d = static_cast<float>(lfo.output[channel] + baseDelay);
  const float y = lines[channel].ReadAt(d);
  lines[channel].Write(y * feedback + x);
  return y * level;
}

void ChorusVoice::Reset() {
  for (int c = 0; c < channelCount; ++c) lines[c].ClearLine();
  lfo.phase[0] = 0.0;
  lfo.phase[1] = -lfo.phaseOffset;
}

CChorus::CChorus() {
  SetParameterCount(kParameterCount);
  const float defaults[kParameterCount] = {0.415f, 0.455f, 0.585f, 0.48f, 0.925f, 0.82f, 0.79f, 0.5f, 0.795f};
  for (int i = 0; i < kParameterCount; ++i) current.SetValue(i, defaults[i]);
  Update();
}

CChorus::~CChorus() { FreeVoices(); }

void CChorus::GetName(char* out) { platform::CopyText(out, kFilterTextSize, "Chorus"); }

void CChorus::GetParameterLabel(int index, char* out) {
  platform::CopyText(out, kFilterTextSize, index >= 0 && index < kParameterCount ? kLabels[index] : "");
}

void CChorus::GetParameterName(int index, char* out) {
  if (index >= 0 && index < kParameterCount) platform::CopyText(out, kFilterTextSize, kNames[index]);
}

void CChorus::GetParameterDisplay(int index, char* out) {
  const float v = GetParameter(index);
  const double d = v;
  switch (index) {
    case kLayers:
      std::snprintf(out, kFilterTextSize, "%d", 1 + TruncateToInt(d * kLayerScale));
      break;
    case kDelay: {
      char text[kFilterTextSize];
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(100.0f * v));
      text[kDelayTextLength] = 0;
      platform::CopyText(out, kFilterTextSize, text);
      break;
    }
    case kFeedback:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(200.0f * (v - 0.5f)));
      break;
    case kLfoRate:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(RateOf(v)));
      break;
    case kLfoDepth:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(10.0f * v));
      break;
    case kRateRand:
    case kDepthRand:
      std::snprintf(out, kFilterTextSize, "%.2f", static_cast<double>(100.0f * v));
      break;
    case kPhaseDelay:
      std::snprintf(out, kFilterTextSize, "%.1f", static_cast<double>(360.0f * v));
      break;
    case kMix:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(200.0 * (d - 0.5)));
      break;
    default:
      break;
  }
}

void CChorus::Update() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const float fs = sampleRateF;
  wet = GetParameter(kMix);
  dry = 1.0f - wet;
  // The layer count is read within the voices there are.
  voiceCount = ClampCount(TruncateToInt(GetParameter(kLayers) * kLayerScale + 1.0f), 1, kVoices);
  const double depth = GetParameter(kLfoDepth) * fs / 100.0f;
  double base = GetParameter(kDelay) * fs / 10.0f;
  if (base < depth) base = depth;
  const double rate = RateOf(GetParameter(kLfoRate));
  const float feedback = (GetParameter(kFeedback) - 0.5f) * kFeedbackRange;
  const double phase = GetParameter(kPhaseDelay);
  const double rateJitter = GetParameter(kRateRand);
  const double depthJitter = GetParameter(kDepthRand);
  const float level = static_cast<float>(wet / std::sqrt(static_cast<double>(voiceCount)));
  for (int i = 0; i < voiceCount; ++i) {
    ChorusVoice& voice = voices[i];
    voice.channelCount = 2;
    voice.lfo.Configure(2, depth, depthJitter, rate, rateJitter, phase, fs, false);
    for (int c = 0; c < voice.channelCount; ++c) {
      voice.lines[c].SetDelayLength(TruncateToInt(fs), Generation::kEchoChorusResize);
      // A voice that joins a running block gets silent memory at once; in the first
      // generation every voice has it from the Update that configures it.
      if (started || Generation::kChorusMemoryAtConfigure) voice.lines[c].Allocate();
    }
    voice.baseDelay = base;
    voice.level = level;
    voice.feedback = feedback;
  }
}

void CChorus::Start() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (int i = 0; i < voiceCount; ++i)
    for (int c = 0; c < voices[i].channelCount; ++c) voices[i].lines[c].Allocate();
  started = true;
}

void CChorus::FreeVoices() {
  for (ChorusVoice& voice : voices)
    for (CDelayLine& line : voice.lines) line.Free();
}

void CChorus::Stop() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  FreeVoices();
  started = false;
}

bool CChorus::Reset() {
  for (ChorusVoice& voice : voices) voice.Reset();
  return true;
}

bool CChorus::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (unsigned n = 0; n < frames; ++n) {
    for (int i = 0; i < voiceCount; ++i) voices[i].lfo.Step();
    for (int c = 0; c < 2; ++c) {
      if (!in[c] || !out[c]) continue;
      const float x = in[c][n];
      float sum = 0.0f;
      for (int i = 0; i < voiceCount; ++i) sum += voices[i].Process(c, x);
      const float y = sum + dry * x;
      if (accumulate)
        out[c][n] += y;
      else
        out[c][n] = y;
    }
  }
  return true;
}

AUDIO_GENERATION_END
