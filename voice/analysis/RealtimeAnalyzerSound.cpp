// The RealtimeAnalyzer over stored material instead of a live stream: 16-bit input and the
// analysis of a whole sound into a track of a document. Nothing of the live road calls
// these; they allocate freely (the track and its frames) and run on the caller's thread.
#include <algorithm>
#include <cstdint>

#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/EngineLog.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/base/ParameterBlock.h"

namespace {

constexpr double kSpectralSubtractionMode = 4.0;
constexpr float kDefaultSizeFactor = 2.0f;
constexpr int32_t kFeedSamples = 128;
constexpr double kEndTolerance = 1e-8;  // s
constexpr uint8_t kOneTrackLayout = 1;
constexpr uint8_t kTimeByDuration = 2;
constexpr uint32_t kAllContentLow = 0x0fffffff;
constexpr uint32_t kAllContentHigh = 0x2f;

}  // namespace

int32_t RealtimeAnalyzer::PushSamples16(const int16_t* samples, int32_t count) {
  if (samples == nullptr || count < 1) return 0;
  if (count > conversionCapacity) {
    conversionBuffer.assign(static_cast<size_t>(count), 0.0f);
    conversionCapacity = count;
  }
  for (int32_t i = 0; i < count; ++i) conversionBuffer[static_cast<size_t>(i)] = samples[i];
  return PushSamples(conversionBuffer.data(), count);
}

void RealtimeAnalyzer::ResetForSound() {
  for (AnalysisSlot* slot : slots) {
    slot->binCount = 0;
    slot->peakCount = 0;
    if (slot->frame != nullptr) {
      // Whatever a frame still holds belongs to the previous input.
      slot->frame->FreeContent(kAllContentLow, kAllContentHigh, 1);
      slot->frame->time = -1.0;
    }
  }
  std::fill(inputRing.begin(), inputRing.end(), 0.0f);
  std::fill(preFilteredRing.begin(), preFilteredRing.end(), 0.0);
  filterState.fill(0.0);
  inputTime = 0.0;
  writePosition = 0;
  readPosition = 0;
  pitchEstimate = 0.0f;
  if (FullMode()) levelHistory.fill(0.0f);
  analysisTime = 0.0;
  // The input bookkeeping starts again with the input.
  pushedSamples_ = 0;
  hopCounter = 0;
}

void RealtimeAnalyzer::FeedSoundBlock(SoundChunk* sound, const FloatSource* source, int64_t pos) {
  if (sound == nullptr) {
    const int64_t n = std::min<int64_t>(source->count - pos, kFeedSamples);
    if (n > 0) PushSamples(source->samples + pos, static_cast<int32_t>(n));
    return;
  }
  static constexpr int16_t kSilence[kFeedSamples] = {};
  int16_t* data = nullptr;
  const SoundResult result = sound->GetSoundData(&data, kFeedSamples, static_cast<int>(pos), SoundChunk::kAllocate);
  const bool delivered = (result == SoundResult::kOk || result == SoundResult::kNewBuffer) && data != nullptr;
  // A block the sound cannot deliver goes in as silence, so that the frames keep their times.
  PushSamples16(delivered ? data : kSilence, kFeedSamples);
  // Only a borrowed block (kOk) stays the sound's: a failed read can still hand over the
  // buffer it allocated.
  if (result != SoundResult::kOk) SoundChunk::FreeSoundData(data);
}

void RealtimeAnalyzer::AnalyzeSound(SoundChunk* sound, SmsDocument* document, int32_t progress,
                                    const FloatSource* source) {
  if (sound == nullptr && (source == nullptr || source->samples == nullptr)) return;
  if (document == nullptr) return;
  const int32_t count = sound != nullptr ? sound->GetSampleCount() : source->count;
  if (count < 1) return;
  int32_t rate = sound != nullptr ? sound->GetSampleRate() : source->sampleRate;
  // Without a rate of its own the sound is taken at the analyser's.
  if (rate <= 0) rate = sampleRate;

  voicedRunLength = 0;
  ResetForSound();

  GenericTrack* generic = document->AddGenericTrack(-1);
  if (generic == nullptr) return;
  generic->layout = kOneTrackLayout;
  track = generic->AddTrack(-1);
  if (track == nullptr) return;
  track->sampleRate = static_cast<float>(rate) * 0.5f;
  track->zeroPadFactor = parameters->GetValue(BlockParam::SinusoidalMode, 0.0f) == kSpectralSubtractionMode
                             ? static_cast<float>(parameters->GetValue(BlockParam::WindowHops, 0.0f))
                             : kDefaultSizeFactor;
  track->framePeriod = framePeriod;
  track->windowType = static_cast<uint8_t>(static_cast<int32_t>(parameters->GetValue(BlockParam::SinusoidalWindowType, 0.0f)));
  BeginRegion();

  // The selection: at least two samples' room at the start, at least one sample long, and
  // ending on the last sample at the latest.
  int32_t start = static_cast<int32_t>(count * parameters->GetValue(BlockParam::SelectionStart, 0.0f));
  start = std::max(start, 0);
  if (start >= count - 1) start = std::max(count - 2, 0);
  int32_t end = static_cast<int32_t>(count * parameters->GetValue(BlockParam::SelectionEnd, 0.0f));
  if (end <= start) end = start + 1;
  if (end >= count) end = count - 1;
  parameters->timeMode = kTimeByDuration;
  parameters->duration = static_cast<double>(count) / rate;

  flushing = 0;
  reserveNewFrames_ = false;
  double lastFrameTime = 0.0;
  ProgressMarks progressMarks;
  int64_t pos = start;
  const double selected = static_cast<double>(end - start) / rate - kEndTolerance;
  EngineLog log;
  do {
    if (flushing == 0) FeedSoundBlock(sound, source, pos);
    while (Process() == 0) {
      if (finishedFrame != nullptr) {
        lastFrameTime = finishedFrame->time;
        AddFrame(TakeFinishedFrame());
      }
      if (flushing != 0) break;
    }
    pos += flushing != 0 ? paddedSamples : kFeedSamples;
    if (pos >= end) flushing = 1;
    if (progress != 0) {
      const int64_t span = std::max(end - start, 1);
      const auto percent = static_cast<int32_t>(std::min<int64_t>((pos - start) * 100 / span, 100));
      progressMarks.Report(&log, percent);
    }
  } while (selected > lastFrameTime + framePeriod);
  ExtendRegion();
  reserveNewFrames_ = true;
  // The document owns the track; a later step must not reach it once the document is gone.
  track = nullptr;
}

bool RealtimeAnalyzer::LabelsBandOnsets() const { return parameters->GetValue(BlockParam::BandPhase, 0.0f) != 0.0; }
