#include "audio/framework/Reverb.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"

AUDIO_GENERATION_BEGIN

namespace {

constexpr int kCombLengths[ReverbModel::kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllpassLengths[ReverbModel::kAllpasses] = {556, 441, 341, 225};
constexpr float kInputGain = 0.015f;
constexpr float kRoomScale = 0.28f;
constexpr float kRoomOffset = 0.7f;
constexpr float kDampScale = 0.4f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kStoreLimit = 1000.0f;

const char* const kNames[] = {"Mode", "Room size", "Damping", "Width", "Wet level", "Dry level"};
const char* const kLabels[] = {"mode", "size", "%", "%", "dB", "dB"};

uint32_t ExponentOf(float x) { return (std::bit_cast<uint32_t>(x) >> 23) & 0xffu; }
// Zero, denormal, infinity or NaN.
bool ExponentAllZerosOrOnes(float x) {
  const uint32_t e = ExponentOf(x);
  return e == 0 || e == 0xffu;
}

}  // namespace

float ReverbModel::CombFilter::Step(float x) {
  float y = buffer[bufferIndex];
  if (ExponentAllZerosOrOnes(y)) y = 0.0f;
  filterStore = y * damp2 + filterStore * damp1;
  if (ExponentAllZerosOrOnes(filterStore) || filterStore > kStoreLimit || filterStore < -kStoreLimit)
    filterStore = 0.0f;
  buffer[bufferIndex] = filterStore * feedback + x;
  if (++bufferIndex >= bufferSize) bufferIndex = 0;
  return y;
}

float ReverbModel::AllpassFilter::Step(float x) {
  float b = buffer[bufferIndex];
  if (ExponentOf(b) == 0 || b > kStoreLimit || b < -kStoreLimit) b = 0.0f;
  const float output = b - x;
  buffer[bufferIndex] = x + b * feedback;
  if (++bufferIndex >= bufferSize) bufferIndex = 0;
  return output;
}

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
  wet1 = wet * (width / 2.0f + 0.5f);
  wet2 = wet * ((1.0f - width) / 2.0f);
  if (mode >= 0.5f) {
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
  if (!inR) inR = inL;
  if (!outR) outR = outL;
  for (unsigned n = 0; n < frames; ++n) {
    const float left = *inL, right = *inR;
    float x = (left + right) * inputGain;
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

void ReverbModel::RenderReplace(const float* inL, const float* inR, float* outL, float* outR, unsigned frames,
                                int stride) {
  Render<false>(inL, inR, outL, outR, frames, stride);
}

void ReverbModel::RenderAdd(const float* inL, const float* inR, float* outL, float* outR, unsigned frames,
                            int stride) {
  Render<true>(inL, inR, outL, outR, frames, stride);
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
  if (model) Update();
}

void CReverb::Stop() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  delete model;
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
  if (accumulate)
    model->RenderAdd(in[0], in[1], out[0], out[1], frames, 1);
  else
    model->RenderReplace(in[0], in[1], out[0], out[1], frames, 1);
  return true;
}

AUDIO_GENERATION_END
