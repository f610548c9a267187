#include "voice/engine/VoiceProcessor.h"

#include <algorithm>

#include "voice/shell/Envelope.h"
#include "voice/shell/VoicePlugin.h"

namespace {

constexpr float kInputRate = 44100.0f;
constexpr double kWhole = Envelope::kWholeEnvelope;
// Samples of analysis lookahead beyond eight hops, before rounding up to whole hops.
constexpr int32_t kLatencyExtra = 1624;
constexpr int32_t kLatencyHops = 8;
constexpr int32_t kRingBlocks = 3;
constexpr float kInitialMeanPitch = 125.0f;
// What Resume asks of the host's time information.
constexpr int32_t kResumeTimeFilter = 2;

struct BlockSetting {
  uint32_t id;
  float value;
};

// Analysis settings written after the frame rate, in this order.
constexpr BlockSetting kFirstBlockSettings[] = {{110, 1}, {0, 1}, {4, 250}, {42, 4}};
constexpr BlockSetting kLaterBlockSettings[] = {
    {96, 1},  {3, -200}, {88, 1},   {98, 1},  {98, 1},    {99, 0},  {105, 0}, {86, 0},     {90, 0},
    {53, 1},  {53, 0},   {89, 10},  {91, 2},  {82, 0},    {83, 0},  {12, 40}, {13, 90},    {20, 1},
    {5, 1},   {14, 1300}, {97, 1},  {45, 0},  {72, 0},    {2, 22050}, {46, 0}, {71, 4},    {94, 0},
    {51, 1},  {52, 1},   {52, 0},   {33, 1},  {34, 0},    {8, 1},   {18, 1},  {17, 1},     {22, 400000},
    {15, 50}, {16, 50},  {26, 0},   {27, 0},  {90, 0},
};

// Transformation parameters switched off or to unity while configuring.
constexpr uint32_t kZeroedParameters[] = {146, 147, 153, 155, 163, 164, 165, 243};
constexpr uint32_t kUnityParameters[] = {154, 184};

}  // namespace

VoiceProcessor::VoiceProcessor(VoicePlugin& plugin) : plugin_(plugin) {}

VoiceProcessor::~VoiceProcessor() = default;

int32_t VoiceProcessor::LatencyFor(int32_t hop) {
  return (kLatencyHops * hop + kLatencyExtra + hop - 1) / hop * hop;
}

void VoiceProcessor::Configure(bool shortHop) {
  hop_ = shortHop ? kShortHop : kLongHop;
  parameters.timeMode = 1;
  analysisParameters.timeMode = 1;

  parameters.SetValue(247, static_cast<float>(hop_), 0.0);
  parameters.SetValue(ParameterSet::kSampleRate, kInputRate, 0.0);
  parameters.SetValue(246, shortHop ? 4.0f : 2.0f, 0.0);
  parameters.SetValue(245, 10.0f, 0.0);
  parameters.SetValue(250, 0.0f, 0.0);
  parameters.SetValue(263, 1.0f, 0.0);
  parameters.SetValue(ParameterSet::kSecondOutput, 0.0f, 0.0);
  parameters.SetValue(264, 1.0f, 0.0);
  for (uint32_t id : kZeroedParameters) parameters.SetValue(id, 0.0f, kWhole);
  for (uint32_t id : kUnityParameters) parameters.SetValue(id, 1.0f, kWhole);
  parameters.SetValue(ParameterSet::kTimbreMapping, 0.0f, 0.0);
  parameters.SetValue(ParameterSet::kTimbreMapping, 1.0f, 1.0);
  parameters.SetValue(ParameterSet::kDbSineShapeFilter, 1.0f, 0.0);

  const float whole = static_cast<float>(kWhole);
  analysisParameters.Set(64, kInputRate / static_cast<float>(hop_), whole);
  for (const BlockSetting& s : kFirstBlockSettings) analysisParameters.Set(s.id, s.value, whole);
  analysisParameters.Set(87, hop_ == kShortHop ? 8.0f : 4.0f, whole);
  for (const BlockSetting& s : kLaterBlockSettings) analysisParameters.Set(s.id, s.value, whole);

  meanPitch_ = kInitialMeanPitch;
  configured_ = true;
}

void VoiceProcessor::AllocateRingBuffers() {
  plugin_.SetHopCopy(hop_);
  const int32_t blockSize = std::max(plugin_.GetBlockSizeCopy(), 0);
  const int32_t n = (blockSize + hop_ - 1) / hop_ * hop_;
  latency_ = LatencyFor(hop_);
  ringBlock_ = kRingBlocks * std::max(n, hop_);
  const size_t size = static_cast<size_t>(ringBlock_ + latency_);
  ring1_.assign(size, 0.0f);
  ring2_.assign(size, 0.0f);
  readPosition_ = static_cast<int32_t>(size) - latency_;
  writePosition_ = 0;
}

void VoiceProcessor::Resume(bool shortHop) {
  const VstTimeInfo* time = plugin_.getTimeInfo(kResumeTimeFilter);
  if (time == nullptr || (time->flags & kVstTransportPlaying)) return;
  Configure(shortHop);
  AllocateRingBuffers();
}

bool VoiceProcessor::ProcessBlock(float* mono, float** outputs, int32_t frames) {
  if (frames <= 0) return true;
  if (ring1_.empty() || frames > ringBlock_) {
    // No rings yet, or a block beyond what the host announced: size them for this one.
    plugin_.SetBlockSizeCopy(frames);
    AllocateRingBuffers();
  }
  for (int32_t i = 0; i < frames; ++i) mono[i] *= kInputScale;

  const int32_t size = static_cast<int32_t>(ring1_.size());
  const bool secondOutput = parameters.GetValue(ParameterSet::kSecondOutput, 0.0) != 0.0;
  const float gain = static_cast<float>(parameters.GetValue(ParameterSet::kLeadVoiceGain, 0.0)) / kInputScale;
  int32_t w = writePosition_;
  for (int32_t i = 0; i < frames; ++i) {
    const float sample = std::clamp(mono[i] * gain, -1.0f, 1.0f);
    ring1_[static_cast<size_t>(w)] = sample;
    if (secondOutput) ring2_[static_cast<size_t>(w)] = sample;
    if (++w == size) w = 0;
  }
  writePosition_ = w;

  float* out1 = outputs[0];
  float* out2 = outputs[1];
  int32_t r = readPosition_;
  for (int32_t i = 0; i < frames; ++i) {
    out1[i] = ring1_[static_cast<size_t>(r)];
    out2[i] = secondOutput ? ring2_[static_cast<size_t>(r)] : out1[i];
    if (++r == size) r = 0;
  }
  readPosition_ = r;
  return true;
}

void VoiceProcessor::Close() {
  // The analyser and the engine that Close releases come with the synthesis; the rings
  // stay until the processor is deleted.
  configured_ = false;
}
