#include "audio/framework/ConstructAFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <typeinfo>

#include "audio/framework/BiQuadFilter.h"
#include "audio/framework/BiquadCascade.h"
#include "audio/framework/Compander.h"
#include "audio/framework/NoiseReduction.h"
#include "audio/framework/ParameterRange.h"
#include "platform/Text.h"
#include "platform/crt/ScopedNoDenormals.h"

AUDIO_GENERATION_BEGIN

namespace {

constexpr float kDecibelFloor = 3.16e-8f;

float SanitizedSample(float x) { return std::isfinite(x) ? x : 0.0f; }

// Samples a block's output lags its input. Only the noise reduction holds audio back; every
// other block answers from the sample it is given (a filter's ringing is its response, not
// a delay).
int BlockDelay(CFilterInterface* block) {
  const auto* reduction = dynamic_cast<const CNoiseReduction*>(block);
  return reduction != nullptr ? reduction->GetDelay() : 0;
}

}  // namespace

CConstructAFilter::CConstructAFilter(const ChainCapacity& capacity) : capacity(capacity) {
  platform::CopyText(name, "Construct-A-Filter");
  // The scratch pair exists from the start, so a chain processes even before the host
  // announces its block size.
  AllocateBuffers(blockSize);
}

CConstructAFilter::~CConstructAFilter() {
  FreeBuffers();
  for (int i = 0; i < blockCount; ++i) delete blocks[i].filter;
}

CFilterInterface* CConstructAFilter::CreateInstance() { return new (std::nothrow) CConstructAFilter(); }

CFilterInterface* CCompactConstructAFilter::CreateInstance() { return new (std::nothrow) CCompactConstructAFilter(); }

void CConstructAFilter::GetName(char* out) { platform::CopyText(out, kFilterTextSize, name); }

void CConstructAFilter::SetName(const char* text) { platform::CopyText(name, text); }

void CConstructAFilter::GetParameterLabel(int index, char* out) {
  out[0] = 0;
  if (index >= 0 && index < userParameterCount) platform::CopyText(out, kFilterTextSize, userParameters[index].label);
}

void CConstructAFilter::GetParameterName(int index, char* out) {
  out[0] = 0;
  if (index >= 0 && index < userParameterCount) platform::CopyText(out, kFilterTextSize, userParameters[index].name);
}

void CConstructAFilter::GetParameterDisplay(int index, char* out) {
  out[0] = 0;
  if (index < 0 || index >= userParameterCount) return;
  const UserParameter& u = userParameters[index];
  const float v = GetParameter(index);
  switch (u.displayKind) {
    case kDisplayPercent:
      std::snprintf(out, kFilterTextSize, "%d", TruncateToInt(static_cast<double>(v) * 100.0));
      return;
    case kDisplayFrequency: {
      // From 10 Hz at 0 to half the sample rate at 1 (in double, so the end reads exactly).
      double hz = std::pow(10.0, 1.0 + v * std::log10(static_cast<double>(sampleRateF) / 20.0));
      std::snprintf(out, kFilterTextSize, "%.*f", displayDecimals, hz);
      return;
    }
    case kDisplayDecibels: {
      float squared = v * v;
      if (squared > kDecibelFloor)
        std::snprintf(out, kFilterTextSize, "%.*f", displayDecimals, static_cast<double>(20.0f * std::log10(squared)));
      else
        platform::CopyText(out, kFilterTextSize, "-150");
      return;
    }
    default:
      if (u.displayKind >= 0 && u.displayKind < u.controlCount) {
        const ControlRecord& c = controls[u.controls[u.displayKind]];
        blocks[c.block].filter->GetParameterDisplay(c.blockParameter, out);
      }
      return;
  }
}

bool CConstructAFilter::AllocateBuffers(int n) {
  if (n < 1) return false;
  float* fresh[6];
  for (int i = 0; i < 6; ++i) {
    fresh[i] = new (std::nothrow) float[n];
    if (fresh[i] == nullptr) {
      for (int j = 0; j < i; ++j) delete[] fresh[j];
      return false;
    }
  }
  FreeBuffers();
  scratch[0] = fresh[0];
  scratch[1] = fresh[1];
  input[0] = fresh[2];
  input[1] = fresh[3];
  spare[0] = fresh[4];
  spare[1] = fresh[5];
  bufferSize = n;
  return true;
}

void CConstructAFilter::FreeBuffers() {
  for (float*& p : scratch) {
    delete[] p;
    p = nullptr;
  }
  for (float*& p : input) {
    delete[] p;
    p = nullptr;
  }
  for (float*& p : spare) {
    delete[] p;
    p = nullptr;
  }
  bufferSize = 0;
}

bool CConstructAFilter::SetBlockSize(int n) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  // A size that cannot be allocated leaves the chain at its old size.
  if (n != bufferSize && !AllocateBuffers(n)) return false;
  CFilter::SetBlockSize(n);
  for (int i = 0; i < blockCount; ++i) blocks[i].filter->SetBlockSize(n);
  return true;
}

bool CConstructAFilter::SetSampleRate(int rate) {
  std::lock_guard<platform::CriticalSection> guard(lock);
  const bool changed = rate != sampleRate;
  CFilter::SetSampleRate(rate);
  for (int i = 0; i < blockCount; ++i) blocks[i].filter->SetSampleRate(rate);
  // Coefficients depend on the rate: retune every block at once.
  if (changed) ApplyControls();
  return true;
}

bool CConstructAFilter::SetNumChannels(int n) {
  CFilter::SetNumChannels(n);
  for (int i = 0; i < blockCount; ++i) blocks[i].filter->SetNumChannels(n);
  return true;
}

#if SUITE_FILTER_GENERATION >= 2
void CConstructAFilter::Start() {
  started = true;
  for (int i = 0; i < blockCount; ++i) blocks[i].filter->Start();
  StartAlignment();
}

void CConstructAFilter::Stop() {
  started = false;
  for (int i = 0; i < blockCount; ++i) blocks[i].filter->Stop();
  StopAlignment();
}
#endif

bool CConstructAFilter::Reset() {
  std::lock_guard<platform::CriticalSection> guard(lock);
#if SUITE_FILTER_GENERATION >= 2
  if (!started) Start();
#else
  // Nothing starts a first-generation chain: its lines are made when the host resets it.
  StartAlignment();
#endif
  for (int i = 0; i < blockCount; ++i) blocks[i].filter->Reset();
  for (auto& pair : alignment)
    for (CDelayLine& line : pair) line.ClearLine();
  return true;
}

void CConstructAFilter::SetParameter(int index, float value) {
  CFilter::SetParameter(index, value);
  std::lock_guard<platform::CriticalSection> guard(lock);
  if (index >= 0 && index < userParameterCount) userParameters[index].value = value;
}

void CConstructAFilter::ApplyControls() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (int i = 0; i < controlCount; ++i) {
    const ControlRecord& c = controls[i];
    if (c.userParameter < 0) blocks[c.block].filter->SetParameter(c.blockParameter, c.value);
  }
  for (int u = 0; u < userParameterCount; ++u) {
    UserParameter& p = userParameters[u];
    const float v = current.GetValue(u);
    p.value = v;
    for (int j = 0; j < p.controlCount; ++j) {
      const ControlRecord& c = controls[p.controls[j]];
      blocks[c.block].filter->SetParameter(c.blockParameter, c.low + (c.high - c.low) * v);
    }
  }
}

CFilterInterface* CConstructAFilter::AddFilter(CFilterInterface* prototype, bool exposeParameters, int stage) {
  if (stage < 0) stage = 0;
  if (prototype == nullptr || blockCount >= capacity.blocks) return nullptr;
  CFilterInterface* copy = CopyOfBlock(prototype);
  if (copy == nullptr) return nullptr;

  std::lock_guard<platform::CriticalSection> guard(lock);
  const int paramCount = copy->GetParameterCount();
  const int first = controlCount;
  if (first + paramCount > capacity.controls ||
      (exposeParameters && userParameterCount + paramCount > capacity.userParameters)) {
    delete copy;
    return nullptr;
  }
  const int k = blockCount;
  blocks[k] = BlockSlot{paramCount, stage, copy};
  for (int i = 0; i < paramCount; ++i) {
    ControlRecord& c = controls[first + i];
    c = ControlRecord{k, i, 0.0f, 1.0f, copy->GetParameter(i), -1};
    if (exposeParameters) {
      const int u = AddUserParameter();
      UserParameter& p = userParameters[u];
      p.controls[0] = first + i;
      p.controlCount = 1;
      p.value = c.value;
      p.displayKind = 0;
      char text[kFilterTextSize] = {};
      copy->GetParameterLabel(i, text);
      platform::CopyText(p.label, text);
      text[0] = 0;
      copy->GetParameterName(i, text);
      platform::CopyText(p.name, text);
      c.userParameter = u;
    }
  }
  controlCount += paramCount;
  blockCount += 1;
  // The first generation's copy keeps its prototype's block size until the chain's next
  // SetBlockSize, and nothing is started there.
  if constexpr (Generation::kAddFilterSetsBlockSize) copy->SetBlockSize(blockSize);
#if SUITE_FILTER_GENERATION >= 2
  if (started) {
    copy->Start();
    StartAlignment();
  }
#endif
  return copy;
}

int CConstructAFilter::AddUserParameter() {
  if (userParameterCount >= capacity.userParameters) return -1;
  current.AppendValue();
  for (int p = 0; p < programCount; ++p) programs[p].AppendValue();
  userParameters[userParameterCount] = UserParameter{};
  return userParameterCount++;
}

bool CConstructAFilter::SetUserParameterText(int i, const char* text, const char* label) {
  if (i < 0 || i >= userParameterCount) return false;
  platform::CopyText(userParameters[i].name, text);
  platform::CopyText(userParameters[i].label, label);
  return true;
}

ControlRecord* CConstructAFilter::GetControl(int i) {
  return i >= 0 && i < capacity.controls ? &controls[i] : nullptr;
}

UserParameter* CConstructAFilter::GetUserParameter(int i) {
  return i >= 0 && i < capacity.userParameters ? &userParameters[i] : nullptr;
}

bool CConstructAFilter::CopyFrom(const CFilterInterface* other) {
  const auto* from = dynamic_cast<const CConstructAFilter*>(other);
  if (!CFilter::CopyFrom(other) || from == nullptr) return false;
  std::lock_guard<platform::CriticalSection> guard(lock);
  for (int i = 0; i < blockCount; ++i) delete blocks[i].filter;
  blockCount = 0;
  userParameterCount = from->userParameterCount;
  controlCount = from->controlCount;
  platform::CopyText(name, from->name);
  std::memcpy(controls, from->controls, sizeof controls);
  std::memcpy(userParameters, from->userParameters, sizeof userParameters);
  for (int i = 0; i < from->blockCount; ++i) {
    CFilterInterface* copy = CopyOfBlock(from->blocks[i].filter);
    if (copy == nullptr) return false;
    blocks[i] = BlockSlot{from->blocks[i].paramCount, from->blocks[i].stage, copy};
    blockCount = i + 1;
  }
  return true;
}

int CConstructAFilter::GetDelay() {
  std::lock_guard<platform::CriticalSection> guard(lock);
  return LatestStageDelay();
}

int CConstructAFilter::StageDelay(int stage) const {
  int delay = 0;
  for (int i = 0; i < blockCount; ++i)
    if (blocks[i].stage == stage) delay += BlockDelay(blocks[i].filter);
  return delay;
}

int CConstructAFilter::LatestStageDelay() const {
  int latest = 0;
  for (int i = 0; i < blockCount; ++i)
    if (blocks[i].stage >= 0) latest = std::max(latest, StageDelay(blocks[i].stage));
  return latest;
}

bool CConstructAFilter::IsFirstOfStage(int slot) const {
  if (blocks[slot].stage < 0) return false;
  for (int i = 0; i < slot; ++i)
    if (blocks[i].stage == blocks[slot].stage) return false;
  return true;
}

void CConstructAFilter::StartAlignment() {
  const int latest = LatestStageDelay();
  for (int slot = 0; slot < kFullChain.blocks; ++slot) {
    const int lag = slot < blockCount && IsFirstOfStage(slot) ? latest - StageDelay(blocks[slot].stage) : 0;
    for (CDelayLine& line : alignment[slot]) {
      if (lag > 0) {
        // A line reads back what it was given one sample less than its length ago.
        line.SetDelayLength(lag + 1, DelayResize::kKeepContent);
        line.Allocate();
      } else {
        line.Free();
      }
    }
  }
}

void CConstructAFilter::StopAlignment() {
  for (auto& pair : alignment)
    for (CDelayLine& line : pair) line.Free();
}

namespace {

// The block as a biquad block of its own class (not a class derived from it), else null.
CBiQuadFilter* PlainBiquad(CFilterInterface* filter) {
  auto* biquad = dynamic_cast<CBiQuadFilter*>(filter);
  return biquad != nullptr && typeid(*biquad) == typeid(CBiQuadFilter) ? biquad : nullptr;
}

// The block as a compander of its own class, else null.
CCompander* PlainCompander(CFilterInterface* filter) {
  auto* compander = dynamic_cast<CCompander*>(filter);
  return compander != nullptr && typeid(*compander) == typeid(CCompander) ? compander : nullptr;
}

// Biquad blocks in series as one cascade, each under its own lock as its Process would be.
void ProcessBiquadRun(CBiQuadFilter* const* biquads, int count, float** from, float** to, unsigned frames,
                      bool accumulate) {
  BiquadCascadeSection sections[kFullChain.blocks];
  for (int k = 0; k < count; ++k) {
    biquads[k]->Lock();
    sections[k] = biquads[k]->CascadeSection();
  }
  ProcessBiquadCascade(sections, count, from, to, frames, accumulate);
  for (int k = count - 1; k >= 0; --k) biquads[k]->Unlock();
}

}  // namespace

bool CConstructAFilter::Process(float* in[2], float* out[2], unsigned frames, bool accumulate) {
  const crt::ScopedNoDenormals noDenormals;
  std::lock_guard<platform::CriticalSection> guard(lock);
#if SUITE_FILTER_GENERATION >= 2
  if (!started) Start();
#endif
  if (bufferSize < 1) return true;
  const unsigned piece = static_cast<unsigned>(bufferSize);
  for (unsigned offset = 0; offset < frames; offset += piece) {
    const unsigned n = frames - offset < piece ? frames - offset : piece;
    ProcessPiece(in, out, offset, n, accumulate);
  }
  return true;
}

void CConstructAFilter::ProcessPiece(float* in[2], float* out[2], unsigned offset, unsigned frames,
                                     bool accumulate) {
  // The input is read once into the chain's own pair (so in-place host buffers are safe
  // and a non-finite sample cannot poison any block's state). A channel the host leaves out
  // is read as silence: a block skipping it would leave the stage after it reading a
  // scratch channel nobody wrote.
  float* source[2] = {input[0], input[1]};
  float* target[2] = {nullptr, nullptr};
  for (int ch = 0; ch < 2; ++ch) {
    if (in[ch]) {
      const float* from = in[ch] + offset;
      for (unsigned i = 0; i < frames; ++i) input[ch][i] = SanitizedSample(from[i]);
    } else {
      std::memset(input[ch], 0, frames * sizeof(float));
    }
    if (out[ch]) target[ch] = out[ch] + offset;
  }
  if (!accumulate) {
    for (int ch = 0; ch < 2 && target[ch]; ++ch) std::memset(target[ch], 0, frames * sizeof(float));
  }

  int active = 0;
  for (int i = 0; i < blockCount; ++i)
    if (blocks[i].stage >= 0) ++active;
  if (active == 0) {
    // A first-generation chain without staged blocks leaves the output as it is.
    if constexpr (!Generation::kEmptyChainPasses) return;
    for (int ch = 0; ch < 2; ++ch)
      if (source[ch] && target[ch])
        for (unsigned i = 0; i < frames; ++i) target[ch][i] += source[ch][i];
    return;
  }

  // The stages that hold blocks, in order, each with its blocks in slot order.
  int members[kFullChain.blocks][kFullChain.blocks];
  int counts[kFullChain.blocks];
  int stages = 0;
  for (int stage = 0, counted = 0; counted < active; ++stage) {
    int count = 0;
    for (int i = 0; i < blockCount; ++i)
      if (blocks[i].stage == stage) members[stages][count++] = i;
    if (count > 0) counts[stages++] = count;
    counted += count;
  }
  auto tail = [&](int s) { return PlainCompander(blocks[members[s][counts[s] - 1]].filter); };
  for (int s = 0; s < stages; ++s) {
    CCompander* first = tail(s);
    CCompander* second = first != nullptr && s + 1 < stages ? tail(s + 1) : nullptr;
    if (second == nullptr) {
      RunStage(members[s], counts[s], counts[s], source, scratch, target, frames);
      continue;
    }
    // Two neighbouring stages that each end with a compander: the blocks before each
    // compander run stage by stage (the first stage's into the spare pair), then both
    // companders in one pass, the first stage's share added before the second's, as the
    // stages one after the other would add them.
    float** firstIn = RunStage(members[s], counts[s], counts[s] - 1, source, spare, target, frames);
    float** secondIn = RunStage(members[s + 1], counts[s + 1], counts[s + 1] - 1, source, scratch, target, frames);
    CCompander::ProcessPair(*first, firstIn, *second, secondIn, target, frames, true);
    ++s;
  }
}

float** CConstructAFilter::RunStage(const int* members, int count, int end, float** source, float** work,
                                    float** target, unsigned frames) {
  // A stage ahead of the latest reads the input as late as that one hears it.
  float** stageInput = source;
  if (alignment[members[0]][0].HasBuffer()) {
    for (int ch = 0; ch < 2; ++ch)
      alignment[members[0]][ch].OldestThenWrite(source[ch], work[ch], static_cast<int>(frames));
    stageInput = work;
  }
  for (int m = 0; m < end;) {
    // Neighbouring biquad blocks run as one cascade, which gives what running them one
    // after the other gives, in less time.
    CBiQuadFilter* biquads[kFullChain.blocks];
    int run = 0;
    while (m + run < end && (biquads[run] = PlainBiquad(blocks[members[m + run]].filter)) != nullptr) ++run;
    const int next = m + std::max(run, 1);
    const bool first = m == 0, last = next == count;
    float** from = first ? stageInput : work;
    float** to = last ? target : work;
    if (run > 1)
      ProcessBiquadRun(biquads, run, from, to, frames, last);
    else
      blocks[members[m]].filter->Process(from, to, frames, last);
    m = next;
  }
  return end > 0 ? work : stageInput;
}

AUDIO_GENERATION_END
