/*
 * Turns mono input blocks into synthesized voice by analysing and resynthesizing them hop by hop.
 * Each piece of a block is scaled and pushed to the analyzer; frames it finishes go through the
 * engine, whose output is written to ring buffers at the write position. The same call then reads
 * the rings from a position that starts one latency behind, and replaces the caller's mono samples
 * with an equally delayed dry signal. Configure must set the hop before the rings are sized, since
 * their lengths are whole hops. A frame belongs to this class from the analyzer's hand-over until
 * it is recycled or deleted.
 */
#include "voice/engine/VoiceProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/vst2/AudioEffect.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/base/Envelope.h"

namespace {

// Two double lanes, their 64-bit integer view, and two floats.
using Doubles = double __attribute__((vector_size(16)));
using DoubleWords = int64_t __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

constexpr float kInputRate = 44100.0f;
constexpr double kWhole = Envelope::kWholeEnvelope;
// Samples of analysis look-ahead beyond eight hops, before rounding up to whole hops.
constexpr int32_t kLatencyExtra = 1624;
constexpr int32_t kLatencyHops = 8;
constexpr int32_t kRingBlocks = 3;
constexpr float kInitialMeanPitch = 125.0f;
// What Resume asks of the host's time information.
constexpr int32_t kResumeTimeFilter = 2;
// The running mean pitch that pitch following transposes to, in Hz.
constexpr double kFollowTarget = 60.0;

struct BlockSetting {
  SetParam id;
  float value;
};

// Transformation parameters set while configuring, at position 0 and then over the whole
// envelope.
constexpr BlockSetting kNowParameters[] = {{SetParam::LeadVoice_PitchTransposition, 1.0f},
                                           {SetParam::Hoarseness, 0.0f},
                                           {SetParam::VibratoAdd, 1.0f},
                                           {SetParam::LiveSwitch, 1.0f}};
constexpr SetParam kSwitchedOffParameters[] = {SetParam::Nasality, SetParam::PitchQuantize, SetParam::Morph};
constexpr SetParam kWholeOffParameters[] = {SetParam::Whisper, SetParam::VibratoAdd, SetParam::VibratoRemove};
constexpr float kDrivingValue = 2.0f;

}  // namespace

VoiceProcessor::VoiceProcessor(VoiceProcessorHost& host) : host_(host) {}

VoiceProcessor::~VoiceProcessor() { Close(); }

// Rounds eight hops plus the extra samples up to a whole hop by integer division. For a hop of 256
// that is 2048 + 1624 = 3672, which becomes 15 hops or 3840 samples. The hop must not be zero.
int32_t VoiceProcessor::LatencyFor(int32_t hop) {
  return (kLatencyHops * hop + kLatencyExtra + hop - 1) / hop * hop;
}

// Sets the parameters first and then calls Rebuild, because the new engine and analyzer are handed
// these parameter blocks. It doesn't touch the rings: a changed hop needs AllocateRingBuffers
// afterwards, as Resume does.
void VoiceProcessor::Configure(bool shortHop) {
  hop_ = shortHop ? kShortHop : kLongHop;
  currentFrame_ = nullptr;
  shapeSum_ = shapeCount_ = shapeSmooth_ = 0.0f;

  ConfigureAnalysisBlock(analysisParameters, shortHop);

  parameters.timeMode = 1;
  parameters.SetValue(SetParam::ContentSwitches, kDrivingValue, 0.0);
  parameters.SetValue(SetParam::FrameSize, static_cast<float>(hop_), 0.0);
  parameters.SetValue(SetParam::SampleRate, kInputRate, 0.0);
  parameters.SetValue(SetParam::OutputFlags, 0.0f, 0.0);
  parameters.SetValue(SetParam::ZeroPadFactor, shortHop ? 4.0f : 2.0f, 0.0);
  parameters.SetValue(SetParam::WindowType, 10.0f, 0.0);
  for (const BlockSetting& s : kNowParameters) parameters.SetValue(s.id, s.value, 0.0);
  parameters.SetValue(SetParam::UseModelDocument, 0.0f, 0.0);
  for (SetParam id : kSwitchedOffParameters) parameters.SetValue(id, 0.0f, 0.0);
  parameters.SetValue(SetParam::SecondOutput, 0.0f, 0.0);
  parameters.SetValue(SetParam::LoadModelData, 1.0f, 0.0);
  parameters.SetValue(SetParam::PulseSynthesis, 1.0f, 0.0);
  // VibratoAdd was set to 1 at position 0 above; this later write over the whole envelope takes it
  // to 0, so the order of the two loops matters.
  for (SetParam id : kWholeOffParameters) parameters.SetValue(id, 0.0f, kWhole);
  parameters.SetValue(SetParam::TimbreMapping, 0.0f, 0.0);
  parameters.SetValue(SetParam::TimbreMapping, 1.0f, 1.0);
  parameters.SetValue(SetParam::DbSineShapeFilter, 0.0f, 0.0);
  parameters.SetValue(SetParam::DbSineShapeFilter, 1.0f, 0.0);
  analysisParameters.Set(BlockParam::MelBands, 0.0f, static_cast<float>(kWhole));

  Rebuild();
  // Computed from the hop because latency_ is refreshed only in AllocateRingBuffers.
  host_.ReportInitialDelay(LatencyFor(hop_) + hop_);
  configured_ = true;
  meanPitch_ = kInitialMeanPitch;
}

// Each old object is released before its successor is built, so two engines or two analyzers never
// exist side by side. Both receive pointers to this object's parameter blocks, which must
// therefore stay in place while they live.
void VoiceProcessor::Rebuild() {
  if (currentFrame_ != nullptr) {
    delete currentFrame_;
    currentFrame_ = nullptr;
  }
  engine_.reset();
  engine_ = std::make_unique<VoiceEngine>(&parameters);
  engine_->peakLimit = static_cast<int32_t>(analysisParameters.GetValue(BlockParam::PeakLimit, 0.0f));
  parameters.SetValue(SetParam::SecondTrackAllowed, 0.0f, 0.0);
  analyzer_.reset();
  analyzer_ = std::make_unique<RealtimeAnalyzer>(static_cast<int32_t>(kInputRate), &analysisParameters);
  // Cleared so that AllocateRingBuffers, called right after Configure, doesn't rebuild a second
  // time.
  audioSinceRestart_ = false;
}

void VoiceProcessor::AllocateRingBuffers() {
  host_.SetHopCopy(hop_);
  // In 64 bits, and no larger than the largest block the plug-in prepares for: the host's
  // block size rounded up to whole hops would overflow near the int range.
  const int64_t blockSize = std::clamp<int64_t>(host_.GetBlockSizeCopy(), 0, AudioEffect::kLargestBlock);
  // A block of 1000 with a hop of 256 becomes 1024. A block size of 0 gives 0 here, and the next
  // lines raise the piece to one hop.
  const int64_t n = (blockSize + hop_ - 1) / hop_ * hop_;
  latency_ = LatencyFor(hop_);
  pieceCapacity_ = static_cast<int32_t>(std::max<int64_t>(n, hop_));
  // Both terms are whole hops, so the ring is too, and a writer that starts at 0 and moves by hops
  // lands exactly on the end. With a piece of 1024 and a latency of 3840 the ring holds 6912
  // samples.
  ringSize_ = kRingBlocks * pieceCapacity_ + latency_;
  // The reader first passes through latency_ zeros and then reaches index 0, where the first
  // synthesized hop was written. In the example above it starts at 3072.
  readPosition_ = ringSize_ - latency_;
  writePosition_ = 0;
  ring1_.assign(static_cast<size_t>(ringSize_), 0.0f);
  ring2_.assign(static_cast<size_t>(ringSize_), 0.0f);
  dryRing_.assign(static_cast<size_t>(ringSize_), 0.0f);
  dryPosition_ = 0;
  // Output already flowed from the old rings: the analysis starts again with the new ones,
  // so that its backlog does not add to the latency.
  if (configured_ && audioSinceRestart_) Rebuild();
  host_.ReportInitialDelay(latency_ + hop_);
}

// Returns false and changes nothing when the host gives no time information or the transport is
// playing, because the restart would discard the rings' contents.
bool VoiceProcessor::Resume(bool shortHop) {
  const VstTimeInfo* time = host_.GetHostTimeInfo(kResumeTimeFilter);
  if (time == nullptr || (time->flags & kVstTransportPlaying)) return false;
  Configure(shortHop);
  AllocateRingBuffers();
  return true;
}

// Works in place: on return, mono holds the delayed dry signal. If no rings exist yet, the first
// block's length sizes them. With a piece capacity of 1024, a block of 2500 runs as 1024, 1024 and
// 452.
bool VoiceProcessor::ProcessBlock(float* mono, float** outputs, int32_t frames) {
  if (frames <= 0) return true;
  if (ring1_.empty()) {
    host_.SetBlockSizeCopy(frames);
    AllocateRingBuffers();
  }
  audioSinceRestart_ = true;
  // A block larger than announced goes through in pieces, so that the writer never laps
  // the reader. An output channel the host leaves out stays null.
  for (int32_t done = 0; done < frames;) {
    const int32_t piece = std::min(frames - done, pieceCapacity_);
    const auto from = [done](float* channel) { return channel ? channel + done : nullptr; };
    ProcessPiece(mono + done, from(outputs[0]), from(outputs[1]), piece);
    done += piece;
  }
  return true;
}

void VoiceProcessor::ProcessPiece(float* mono, float* out1, float* out2, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const float x = mono[i] * kInputScale;
    // One NaN or infinity would otherwise reach the analyzer and the dry ring, so it becomes
    // silence here. The dry signal keeps the input scaling.
    mono[i] = std::isfinite(x) ? x : 0.0f;
  }
  if (analyzer_) {
    // Draining after each hop lets finished frames reach the rings before this piece is read from
    // them. The last push may be shorter than a hop.
    for (int32_t at = 0; at < count; at += hop_) {
      analyzer_->PushSamples(mono + at, std::min(hop_, count - at));
      DrainFrames();
    }
  }
  // Unless the second output is both requested and produced by the engine, the second channel gets
  // a copy of the first.
  const bool second = parameters.GetValue(SetParam::SecondOutput, 0.0) != 0.0 && engine_ && engine_->stereoOutput != 0;
  // The rings are read in runs up to their end, then from their start.
  const float* source2 = second ? ring2_.data() : ring1_.data();
  int32_t r = readPosition_;
  for (int32_t done = 0; done < count;) {
    const int32_t run = std::min(count - done, ringSize_ - r);
    if (out1) std::copy_n(ring1_.data() + r, run, out1 + done);
    if (out2) std::copy_n(source2 + r, run, out2 + done);
    done += run;
    r += run;
    if (r == ringSize_) r = 0;
  }
  readPosition_ = r;
  DelayDry(mono, count);
}

void VoiceProcessor::DelayDry(float* mono, int32_t count) {
  // The ring outlasts the delay: it holds at least the latency plus one piece.
  const int32_t delay = latency_ + hop_;
  // A run no longer than the delay reads only samples written before it, and the ring's room
  // beyond the delay keeps its writes off what it reads: each run stores, then reads back.
  int32_t w = dryPosition_;
  // With a delay of 4096, a ring of 6912 and w at 0, r becomes -4096 and wraps to 2816.
  int32_t r = w - delay;
  if (r < 0) r += ringSize_;
  float* ring = dryRing_.data();
  for (int32_t done = 0; done < count;) {
    const int32_t run = std::min({count - done, delay, ringSize_ - w, ringSize_ - r});
    std::copy_n(mono + done, run, ring + w);
    std::copy_n(ring + r, run, mono + done);
    done += run;
    w += run;
    r += run;
    if (w == ringSize_) w = 0;
    if (r == ringSize_) r = 0;
  }
  dryPosition_ = w;
}

// Runs the analyzer until Process returns 1. A step that yields no frame is skipped. Features are
// copied before synthesis, because SynthesizeFrame gives the frame away.
int32_t VoiceProcessor::DrainFrames() {
  if (!analyzer_) return 0;
  while (analyzer_->Process() != 1) {
    AnalysisFrame* frame = analyzer_->TakeFinishedFrame();
    if (frame == nullptr) continue;
    currentFrame_ = frame;
    CopyFrameFeatures();
    SynthesizeFrame();
  }
  return 0;
}

// A frame without a feature block leaves the previous values in features_.
void VoiceProcessor::CopyFrameFeatures() {
  if (currentFrame_ == nullptr || !currentFrame_->featureBlock) return;
  static_assert(sizeof(FeatureBlock) == sizeof(float) * kFeatureCount);
  std::memcpy(features_.data(), currentFrame_->featureBlock.get(), sizeof(FeatureBlock));
}

float VoiceProcessor::ScaleOutput(float sample, float gain) {
  const double v = sample * static_cast<double>(gain) * kOutputScale;
  // An infinite product gives 0, not full scale, so the finite test has to look at the value
  // before clamping.
  return std::isfinite(v) ? static_cast<float>(std::clamp(v, -1.0, 1.0)) : 0.0f;
}

void VoiceProcessor::ScaleOutputs(const float* source, float* target, int32_t count, float gain) {
  // Each lane does what ScaleOutput does: the same products in double, both limits, and a
  // value that is not finite masked to 0.
  const Doubles g = {static_cast<double>(gain), static_cast<double>(gain)};
  const Doubles scale = {kOutputScale, kOutputScale};
  const Doubles one = {1.0, 1.0};
  const Doubles largest = {DBL_MAX, DBL_MAX};
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    FloatPair s;
    std::memcpy(&s, source + i, sizeof s);
    const Doubles v = __builtin_convertvector(s, Doubles) * g * scale;
    Doubles limited = v < -one ? -one : v;
    limited = limited > one ? one : limited;
    // Clearing the sign bit gives the magnitude. NaN and infinity both fail the comparison with
    // DBL_MAX, so their mask is all zero bits and the AND below turns the lane into 0.
    const DoubleWords finite = reinterpret_cast<Doubles>(reinterpret_cast<DoubleWords>(v) & INT64_MAX) <= largest;
    const FloatPair out =
        __builtin_convertvector(reinterpret_cast<Doubles>(reinterpret_cast<DoubleWords>(limited) & finite), FloatPair);
    std::memcpy(target + i, &out, sizeof out);
  }
  // Handles the last sample of an odd count.
  for (; i < count; ++i) target[i] = ScaleOutput(source[i], gain);
}

// Leaves writePosition_ alone so that both channels of a frame start at the same place;
// SynthesizeFrame advances it once afterwards.
void VoiceProcessor::WriteChannel(std::vector<float>& ring, const float* source, float gain) const {
  int32_t w = writePosition_;
  for (int32_t done = 0; done < hop_;) {
    const int32_t run = std::min(hop_ - done, ringSize_ - w);
    ScaleOutputs(source + done, ring.data() + w, run, gain);
    done += run;
    w += run;
    if (w == ringSize_) w = 0;
  }
}

void VoiceProcessor::HandBack(AnalysisFrame* frame) {
  if (analyzer_)
    analyzer_->RecycleFrame(frame);
  else
    delete frame;
}

bool VoiceProcessor::SynthesizeFrame() {
  AnalysisFrame* frame = currentFrame_;
  // Ownership moves to the local pointer, so Rebuild or Close can't delete a frame that has been
  // handed back.
  currentFrame_ = nullptr;
  if (frame == nullptr) return true;
  if (!engine_ || ring1_.empty()) {
    HandBack(frame);
    return true;
  }
  if (parameters.GetValue(SetParam::PitchLock, 0.0) != 0.0) {
    const double n =
        std::trunc(parameters.GetValue(SetParam::SampleRate, 0.0) / parameters.GetValue(SetParam::FrameSize, 0.0));
    double shift = 1.0;
    const double f0 = frame->GetPitchHz();
    if (f0 > 0.0) {
      // A running mean over about one second of voiced frames, as n is the whole number of hops
      // per second. With a hop of 256, n is 172; a mean of 125 and a pitch of 297 give 126, and a
      // shift of 60 / 126, about 0.48. Frames without pitch keep the mean and use a shift of 1.
      meanPitch_ = static_cast<float>(f0 / n + (n - 1.0) * meanPitch_ / n);
      if (meanPitch_ > 0.0f) shift = kFollowTarget / meanPitch_;
    }
    parameters.SetValue(SetParam::LeadVoice_PitchTransposition, static_cast<float>(shift), 0.0);
  }
  engine_->SynthesizeFrame(frame, 22050.0f, false);
  const float gain = static_cast<float>(parameters.GetValue(SetParam::LeadVoice_Gain, 0.0));
  WriteChannel(ring1_, engine_->outputAccumulator.data(), gain);
  if (parameters.GetValue(SetParam::SecondOutput, 0.0) != 0.0 && engine_->stereoOutput != 0) {
    WriteChannel(ring2_, engine_->secondAccumulator.data(), gain);
  }
  writePosition_ = (writePosition_ + hop_) % ringSize_;
  HandBack(frame);
  return true;
}

// Needs currentFrame_ to be set, so it has no effect once SynthesizeFrame has taken the frame. The
// sums grow even if the envelope can't be updated.
void VoiceProcessor::AdaptShapeFilter() {
  const AnalysisFrame* frame = currentFrame_;
  constexpr float kLowestFirstPeak = 30.0f;
  constexpr int32_t kShapePoints = 5;
  if (frame == nullptr || frame->peakCount < 2 || frame->peakFrequencies.empty() ||
      !(frame->peakFrequencies[0] > kLowestFirstPeak)) {
    return;
  }
  // A first peak 4 above the second gives 0.6. As the first frame after Configure, that makes the
  // mean 0.6 and the smoothed value 0.3, so points 1 to 3 become 2.94, 2.25 and 2.1.
  const float d = 1.0f - 0.1f * (frame->peakMagnitudes[0] - frame->peakMagnitudes[1]);
  shapeSum_ += d;
  shapeCount_ += 1.0f;
  const float mean = shapeSum_ / shapeCount_;
  shapeSmooth_ = std::clamp((d + shapeSmooth_) * 0.5f, 0.0f, 1.0f);
  Envelope* shape = nullptr;
  if (parameters.GetEnvelope(SetParam::DbSineShapeFilter, &shape) != ParameterResult::kOk || shape == nullptr ||
      shape->GetCount() < kShapePoints) {
    return;
  }
  const bool on = mean > 0.5f;
  shape->SetPointValue(1, on ? mean * 4.9f : 0.0f);
  shape->SetPointValue(2, on ? shapeSmooth_ * 7.5f : 0.0f);
  shape->SetPointValue(3, on ? shapeSmooth_ * 7.0f : 0.0f);
}

// Can be called repeatedly: the pointers are null after the first call. The rings and parameters
// stay as they are.
void VoiceProcessor::Close() {
  if (!configured_) return;
  if (currentFrame_ != nullptr) {
    delete currentFrame_;
    currentFrame_ = nullptr;
  }
  engine_.reset();
  analyzer_.reset();
}
