#include "hosts/vst2/VoiceTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/crt/QuietStandardError.h"
#include "platform/crt/Random.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/AudioFile.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/UnitConversions.h"
#include "voice/shell/Envelope.h"
#include "voice/shell/ParameterBlock.h"
#include "voice/shell/ParameterSet.h"

namespace voicetrack {
namespace {

constexpr double kWhole = Envelope::kWholeEnvelope;

struct Value {
  uint32_t id;
  float value;
};

// Transformation settings and parameters (all read at position 0: time mode 1).
constexpr uint32_t kSynthesisContentId = 0;  // bit 1: the residual, which carries the ZVX output
constexpr float kResidualContent = 2.0f;
constexpr Value kEngineSettings[] = {
    {ParameterSet::kHopSize, static_cast<float>(kHop)},
    {ParameterSet::kSampleRate, static_cast<float>(kSampleRate)},
    {VoiceEngine::kOutputFlagsSetting, 0},
    {246, 2},   // zero padding of the synthesis transform
    {245, 10},  // window type
    {VoiceEngine::kSecondChannelSetting, 0},
    {VoiceEngine::kLoadModelSetting, 1},  // the ZVX transformation road, with its model data
    {VoiceEngine::kPulseSetting, 0},  // harmonic regions: the pass places no pulses
    {VoiceEngine::kChoirSetting, 0},
    {243, 0},  // no second track
};
constexpr uint32_t kRestingParameters[] = {146, 147, 153, 155, 156, 157, 163, 164, 165, 169};
constexpr uint32_t kProcessorSwitchId = 154;  // on, as the processor leaves it
constexpr uint32_t kVibratoRateId = 149;

// Output and range settings of the pass.
constexpr uint32_t kOutputStartSetting = 235;
constexpr uint32_t kRangeStartSetting = 236;
constexpr uint32_t kRangeEndSetting = 237;
// Parameters the options write.
constexpr uint32_t kStretchId = 108;
constexpr uint32_t kWhisperId = 155;
constexpr uint32_t kRobotId = 156;
constexpr uint32_t kBreathId = 157;
constexpr uint32_t kQuantizeId = 164;
constexpr uint32_t kKeyId = 167;
constexpr uint32_t kChordId = 168;
constexpr uint32_t kChordModeId = 169;
constexpr uint32_t kFirstHarmonyId = 193;  // on, transposition, gain at +0, +1, +2
constexpr uint32_t kHarmonyStride = 10;

void Set(ParameterSet& set, uint32_t id, float value) { set.SetValue(id, value, 0.0); }


// The sound-file library's last report, for the message of a file it refuses.
std::string gSoundFileReport;
void KeepReport(int32_t, const char* text) { gSoundFileReport = text != nullptr ? text : ""; }

}  // namespace

void ConfigureAnalysis(ParameterBlock& block) {
  // The plug-in's processor's own analysis at the 512-sample hop.
  static_assert(kHop == VoiceProcessor::kLongHop);
  VoiceProcessor::ConfigureAnalysisBlock(block, false);
}

void ConfigureTransformation(ParameterSet& set) {
  set.timeMode = 1;
  Set(set, kSynthesisContentId, kResidualContent);
  for (const Value& v : kEngineSettings) Set(set, v.id, v.value);
  for (uint32_t id : kRestingParameters) set.SetValue(id, 0.0f, kWhole);
  set.SetValue(kVibratoRateId, 0.0f, kWhole);
  Set(set, kProcessorSwitchId, 1.0f);
  Set(set, ParameterSet::kLeadVoicePitchTransposition, 1.0f);
  // The identity timbre map and a flat shape filter.
  set.SetValue(ParameterSet::kTimbreMapping, 0.0f, 0.0);
  set.SetValue(ParameterSet::kTimbreMapping, 1.0f, 1.0);
  set.SetValue(ParameterSet::kDbSineShapeFilter, 1.0f, 0.0);
  set.SetValue(ParameterSet::kDbSineShapeFilter, 1.0f, 1.0);
  set.SetValue(kStretchId, 1.0f, kWhole);
}

void ApplyRenderOptions(ParameterSet& set, const RenderOptions& o) {
  Set(set, ParameterSet::kLeadVoicePitchTransposition, o.transpose);
  for (int32_t k = 0; k < kHarmonyVoices; ++k) {
    const HarmonyVoice& h = o.harmony[static_cast<size_t>(k)];
    const uint32_t base = kFirstHarmonyId + kHarmonyStride * static_cast<uint32_t>(k);
    Set(set, base, h.on ? 1.0f : 0.0f);
    Set(set, base + 1, h.factor);
    Set(set, base + 2, h.gain);
  }
  Set(set, kChordModeId, o.chord >= 0 ? 1.0f : 0.0f);
  Set(set, kChordId, static_cast<float>(o.chord >= 0 ? o.chord : 0));
  Set(set, kKeyId, static_cast<float>(o.key));
  Set(set, kQuantizeId, o.quantize ? 1.0f : 0.0f);
  set.SetValue(kBreathId, o.breath, kWhole);
  set.SetValue(kWhisperId, o.whisper, kWhole);
  set.SetValue(kRobotId, o.robot, kWhole);
  Set(set, VoiceEngine::kChoirSetting, o.choir ? 1.0f : 0.0f);
  Set(set, kOutputStartSetting, 0.0f);
  Set(set, kRangeStartSetting, o.start);
  Set(set, kRangeEndSetting, o.end);
  set.SetValue(kStretchId, o.stretch, kWhole);
}

std::unique_ptr<SoundChunk> OpenInputSound(const std::string& path, std::string& error) {
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    error = path + ": cannot open the file";
    return nullptr;
  }
  if (path.size() >= SoundChunk::kFileNameLength) {
    error = path + ": the path is too long for the sound-file library";
    return nullptr;
  }
  auto sound = std::make_unique<SoundChunk>(path.c_str());
  gSoundFileReport.clear();
  const AudioFileErrorHandler previous = AudioFileSetErrorHandler(KeepReport);
  const int opened = sound->OpenForRead(0);
  AudioFileSetErrorHandler(previous);
  if (opened != 0) {
    error = path +
            ": not a sound file the sound-file library reads (PCM WAVE, AIFF, AIFF-C or NeXT/Sun; convert other "
            "forms first, e.g. sox IN.wav -b 16 OUT.wav)";
    if (!gSoundFileReport.empty()) error += ": " + gSoundFileReport;
    return nullptr;
  }
  if (sound->GetChannels() != 1) {
    error = path + ": " + std::to_string(sound->GetChannels()) +
            " channels; the analyser takes one (mix it down first, e.g. sox IN.wav -c 1 OUT.wav)";
    return nullptr;
  }
  if (sound->GetSampleRate() != kSampleRate) {
    error = path + ": " + std::to_string(sound->GetSampleRate()) + " Hz; the analyser runs at " +
            std::to_string(kSampleRate) + " Hz (resample it first, e.g. sox IN.wav -r 44100 OUT.wav)";
    return nullptr;
  }
  if (sound->GetSampleCount() < 2) {
    error = path + ": the sound holds fewer than two samples";
    return nullptr;
  }
  return sound;
}

void MeasureResiduals(TrackChunk& track, SoundChunk& sound) {
  // Two hops (odd: centred on the frame's sample), padded twice: harmonics of the lowest
  // voices sit several bins apart.
  constexpr int32_t kWindowLength = 2 * kHop - 1;
  constexpr float kPadding = 2.0f;
  constexpr int32_t kBins = 2 * kHop;
  constexpr double kNyquist = kSampleRate / 2.0;
  SpectralAnalyzer analyzer(kHop, track.windowType, kPadding, 1);
  std::vector<int16_t> samples(kWindowLength);
  std::vector<float> levels(kBins + 1);
  std::vector<float> phases(kBins + 1);
  for (int32_t r = 0; r < track.GetRegionCount(); ++r) {
    RegionChunk& region = *track.GetRegion(r);
    for (int32_t i = 0; i < region.GetFrameCount(); ++i) {
      AnalysisFrame& frame = *region.GetFrame(i);
      const double centre = (track.GetRegionStart(r) + frame.time) * kSampleRate;
      int16_t* block = samples.data();
      sound.GetSoundData(&block, kWindowLength, static_cast<int32_t>(std::lround(centre)) - (kWindowLength - 1) / 2,
                         SoundChunk::kCopy);
      float* L = levels.data();
      float* P = phases.data();
      int32_t bins = 0;
      analyzer.AnalyzeFrame(samples.data(), kWindowLength, track.windowType, 0, L, P, bins,
                            SpectralAnalyzer::kLevelsAndPhases, nullptr, kPadding, 0, 0);
      if (bins != kBins) continue;
      frame.FreeContent(static_cast<uint32_t>(FrameContent::Residual), 0, 0);
      frame.AllocResidual(bins + 1, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
      std::copy(levels.begin(), levels.end(), frame.residualMagnitudes.begin());
      std::copy(phases.begin(), phases.end(), frame.residualPhases.begin());
      // The window is zero-phase, so a harmonic's phase holds over its main lobe.
      const auto peaks = static_cast<size_t>(std::max(frame.peakCount, 0));
      if (frame.peakPhases.size() < peaks || frame.peakFrequencies.size() < peaks) continue;
      for (size_t k = 0; k < peaks; ++k) {
        const long b = std::lround(frame.peakFrequencies[k] / kNyquist * kBins);
        if (b >= 0 && b <= kBins) frame.peakPhases[k] = phases[static_cast<size_t>(b)];
      }
    }
  }
}

std::unique_ptr<SmsDocument> AnalyzeSoundToDocument(SoundChunk& sound, bool progress, bool realign) {
  ParameterBlock block;
  ConfigureAnalysis(block);
  auto document = std::make_unique<SmsDocument>();
  RealtimeAnalyzer analyzer(kSampleRate, &block);
  analyzer.AnalyzeSound(&sound, document.get(), progress ? 1 : 0, nullptr);
  TrackChunk* track = document->GetTrack(0, 0);
  if (track != nullptr && realign) {
    ParameterSet settings;
    ConfigureTransformation(settings);
    analyzer.AlignTrackPhases(track, &settings);
  }
  if (track != nullptr) MeasureResiduals(*track, sound);
  return document;
}

TrackChunk* LoadTrack(const std::string& path, SmsDocument& document, std::string& error) {
  const int32_t result = document.Load(path.c_str(), 0, nullptr);
  if (result == SmsDocument::kCannotOpen) {
    error = path + ": cannot open the file";
    return nullptr;
  }
  TrackChunk* track = document.GetTrack(0, 0);
  if (result != SmsDocument::kOk || track == nullptr) {
    error = path + ": not a track document (a chunk document made by voice-track analyze)";
    return nullptr;
  }
  if (track->GetRegionCount() < 1 || track->TotalFrameCount() < 1 || !(track->endTime > 0.0)) {
    error = path + ": the document's track holds no frames";
    return nullptr;
  }
  return track;
}

bool SaveDocument(SmsDocument& document, const std::string& path) {
  constexpr uint32_t kAllContentLow = 0x0FFFFFFF;
  constexpr uint32_t kAllContentHigh = 0x2F;
  return document.Save(path.c_str(), 0, nullptr, 0, nullptr, 1, kAllContentLow, kAllContentHigh) == SmsDocument::kOk;
}

bool RenderTrack(TrackChunk& track, const RenderOptions& options, const std::string& outputPath,
                 std::string& error, bool progress) {
  if (outputPath.size() >= SoundChunk::kFileNameLength) {
    error = outputPath + ": the path is too long for the sound-file library";
    return false;
  }
  ParameterSet set;
  ConfigureTransformation(set);
  ApplyRenderOptions(set, options);
  set.SetValue(VoiceEngine::kOutputFlagsSetting, VoiceEngine::kSoundOutputFlag, 0.0);
  set.SetString(VoiceEngine::kOutputFileSetting, outputPath.c_str());
  SoundChunk output(outputPath.c_str());
  SoundChunk* slot = &output;
  // The pass draws from the C library's generator: the same render every time.
  crt::srand(1);
  VoiceEngine engine(&set, nullptr, &slot);
  if ((engine.outputFlags & VoiceEngine::kSoundOutputFlag) == 0 || engine.soundOutput != &output) {
    error = outputPath + ": cannot create the sound file (the name must end in .wav, .aif, .aiff, .snd or .au)";
    return false;
  }
  {
    const std::optional<crt::QuietStandardError> quiet =
        progress ? std::nullopt : std::optional<crt::QuietStandardError>(std::in_place);
    engine.ProcessTrack(&track, nullptr);
  }
  output.Close();
  if (engine.frameCounter < 2) {
    std::remove(outputPath.c_str());
    error = outputPath + ": the range gives one output step or none, and the first only fills the overlap: " +
            "nothing to write";
    return false;
  }
  return true;
}

}  // namespace voicetrack
