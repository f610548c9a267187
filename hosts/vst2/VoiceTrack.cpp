#include "hosts/vst2/VoiceTrack.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "hosts/vst2/VoiceTrackFiles.h"

#include "platform/crt/QuietStandardError.h"
#include "platform/crt/Random.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/engine/VoiceEngine.h"
#include "voice/engine/VoiceProcessor.h"
#include "voice/model/AnalysisFrame.h"
#include "voice/model/GenericTrack.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/SoundChunk.h"
#include "voice/model/TrackChunk.h"
#include "voice/model/UnitConversions.h"
#include "voice/base/ChunkStream.h"
#include "voice/base/Envelope.h"
#include "voice/base/ParameterBlock.h"
#include "voice/base/ParameterSet.h"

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

// The longest input taken: the engine counts samples in 32 bits.
constexpr sf_count_t kLongestInput = std::numeric_limits<int32_t>::max() / 2;
// The engine's output stage limits the accumulated output to this before rounding.
constexpr float kOutputLimit = 32765.0f;
// The fade at a range's edges that cut into the track.
constexpr double kEdgeFadeSeconds = 0.005;

// What a WAVE file's format chunk says of its rate and channels when libsndfile refuses
// it: empty when the file is not a WAVE file or its format chunk is not found.
std::string WaveFormatReport(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  uint8_t head[12] = {};
  std::string report;
  if (std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WAVE", 4) == 0) {
    const auto word = [](const uint8_t* p) {
      return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
             static_cast<uint32_t>(p[3]) << 24;
    };
    uint8_t chunk[16] = {};
    // The chunks in turn, a few hundred at most.
    for (int n = 0; n < 256 && std::fread(chunk, 1, 8, file) == 8; ++n) {
      const uint32_t size = word(chunk + 4);
      if (std::memcmp(chunk, "fmt ", 4) == 0) {
        if (size >= 16 && std::fread(chunk, 1, 16, file) == 16) {
          report = "its format chunk gives " + std::to_string(chunk[2] | chunk[3] << 8) + " channels at " +
                   std::to_string(word(chunk + 4)) + " Hz, " + std::to_string(chunk[14] | chunk[15] << 8) +
                   " bits";
        }
        break;
      }
      if (std::fseek(file, static_cast<long>(size) + (size & 1), SEEK_CUR) != 0) break;
    }
  }
  std::fclose(file);
  return report;
}

// Reads the whole file as frames of `channels` doubles in -1..1.
std::vector<double> ReadFrames(SNDFILE* file, const SF_INFO& info) {
  std::vector<double> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t read = sf_readf_double(file, frames.data(), info.frames);
  frames.resize(static_cast<size_t>(std::max<sf_count_t>(read, 0)) * static_cast<size_t>(info.channels));
  return frames;
}

// The mean of each frame's channels.
std::vector<float> MixToMono(const std::vector<double>& frames, int channels) {
  std::vector<float> mono(frames.size() / static_cast<size_t>(channels));
  for (size_t i = 0; i < mono.size(); ++i) {
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) sum += frames[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    mono[i] = static_cast<float>(sum / channels);
  }
  return mono;
}

// The output's container from the name's extension (any case); 0 for none the tool writes.
int OutputFormat(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return 0;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "wav" || extension == "wave") return SF_FORMAT_WAV;
  if (extension == "aif" || extension == "aiff") return SF_FORMAT_AIFF;
  if (extension == "snd" || extension == "au") return SF_FORMAT_AU;
  return 0;
}

// Collects the pass's output hops as the accumulator holds them, before the 16-bit limit.
class OutputCollector final : public VoiceEngine::HopListener {
 public:
  void Hop(const float* samples, int32_t count, int64_t position) override {
    if (position < 0 || count <= 0) return;
    const auto end = static_cast<size_t>(position) + static_cast<size_t>(count);
    if (samples_.size() < end) samples_.resize(end, 0.0f);
    std::copy(samples, samples + count, samples_.begin() + position);
  }
  std::vector<float>& Samples() { return samples_; }

 private:
  std::vector<float> samples_;
};

// Half-cosine fades over the first and last `length` samples of the chosen edges.
void FadeEdges(std::vector<float>& x, size_t length, bool in, bool out) {
  length = std::min(length, x.size() / 2);
  for (size_t i = 0; i < length; ++i) {
    const auto g = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(i) + 0.5) / length));
    if (in) x[i] *= g;
    if (out) x[x.size() - 1 - i] *= g;
  }
}

// The engine's own conversion: limited to +-kOutputLimit (a value that is not a number
// becomes 0), rounded half away from zero. Counts the samples the limit changed.
std::vector<int16_t> ToSixteenBits(const std::vector<float>& x, float gain, int64_t& clipped) {
  std::vector<int16_t> samples(x.size());
  clipped = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const float a = x[i] * gain;
    const bool within = std::fabs(a) <= kOutputLimit;
    if (!within) ++clipped;
    const float v = std::isfinite(a) ? std::clamp(a, -kOutputLimit, kOutputLimit) : 0.0f;
    samples[i] = static_cast<int16_t>(static_cast<int32_t>(v + std::copysign(0.5f, v)));
  }
  return samples;
}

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
  set.SetValue(kBreathId, o.breath ? 1.0f : 0.0f, kWhole);
  set.SetValue(kWhisperId, o.whisper ? 1.0f : 0.0f, kWhole);
  set.SetValue(kRobotId, o.robot ? 1.0f : 0.0f, kWhole);
  Set(set, VoiceEngine::kChoirSetting, o.choir ? 1.0f : 0.0f);
  Set(set, kOutputStartSetting, 0.0f);
  Set(set, kRangeStartSetting, o.start);
  Set(set, kRangeEndSetting, o.end);
  set.SetValue(kStretchId, o.stretch, kWhole);
}

int64_t PlannedOutputSamples(double trackEnd, const RenderOptions& options) {
  // The pass's own steps: its range from the settings (single-precision floats), the start
  // on the frame grid, an end beyond the track or before the start taken as the track's end,
  // then steps of one frame period over the stretch until the range is covered.
  const double P = static_cast<double>(kHop) / kSampleRate;
  double start = std::trunc(static_cast<double>(options.start) / P) * P;
  double end = static_cast<double>(options.end);
  if (start < 0.0 || start > trackEnd) start = 0.0;
  if (end > trackEnd) end = trackEnd;
  if (end < start) end = trackEnd;
  const double length = end - start;
  const double step = options.stretch != 0.0f ? P / static_cast<double>(options.stretch) : P;
  // Far beyond what a file holds, the steps need not be counted one by one.
  const double estimate = std::ceil(length / step);
  if (!(estimate < 1.0e15)) return std::numeric_limits<int64_t>::max();
  if (estimate > static_cast<double>(kLongestOutput / kHop) + 2.0) return static_cast<int64_t>(estimate - 1.0) * kHop;
  int64_t steps = 0;
  for (double elapsed = 0.0; elapsed < length; elapsed += step) ++steps;
  return std::max<int64_t>(steps - 1, 0) * kHop;
}

std::unique_ptr<SoundChunk> OpenInputSound(const std::string& path, std::string& error, int64_t* clipped) {
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    error = path + ": cannot open the file (" + std::strerror(errno) + ")";
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    const std::string refusal = sf_strerror(nullptr);
    const std::string format = WaveFormatReport(path);
    error = format.empty() ? path + ": not a sound file libsndfile reads (WAV, AIFF, FLAC, Ogg, ...): " + refusal
                           : path + ": a WAVE file libsndfile cannot read: " + format;
    return nullptr;
  }
  std::vector<double> frames;
  if (info.channels < 1 || info.samplerate <= 0) {
    error = path + ": the file gives " + std::to_string(info.channels) + " channels at " +
            std::to_string(static_cast<uint32_t>(info.samplerate)) + " Hz";
  } else if (info.frames > kLongestInput) {
    error = path + ": longer than the tool takes (" + std::to_string(kLongestInput) + " samples)";
  } else {
    frames = ReadFrames(file, info);
  }
  sf_close(file);
  if (!error.empty()) return nullptr;
  std::vector<float> mono = MixToMono(frames, info.channels);
  // Other rates converted to the analyser's by libsamplerate's best converter.
  const double ratio = static_cast<double>(kSampleRate) / info.samplerate;
  if (info.samplerate != kSampleRate && !mono.empty()) {
    if (src_is_valid_ratio(ratio) == 0) {
      error = path + ": " + std::to_string(info.samplerate) + " Hz is too far from " + std::to_string(kSampleRate) +
              " Hz to convert";
      return nullptr;
    }
    std::vector<float> converted(static_cast<size_t>(std::ceil(static_cast<double>(mono.size()) * ratio)) + 1);
    SRC_DATA data{};
    data.data_in = mono.data();
    data.input_frames = static_cast<long>(mono.size());
    data.data_out = converted.data();
    data.output_frames = static_cast<long>(converted.size());
    data.src_ratio = ratio;
    const int failed = src_simple(&data, SRC_SINC_BEST_QUALITY, 1);
    if (failed != 0) {
      error = path + ": the rate conversion failed: " + src_strerror(failed);
      return nullptr;
    }
    converted.resize(static_cast<size_t>(data.output_frames_gen));
    mono = std::move(converted);
  }
  if (mono.size() < 2) {
    error = path + ": the sound holds fewer than two samples";
    return nullptr;
  }
  // 16-bit samples, as the analyser reads them (a 16-bit file's own values).
  std::vector<int16_t> samples(mono.size());
  int64_t beyond = 0;
  for (size_t i = 0; i < mono.size(); ++i) {
    const double v = std::isfinite(mono[i]) ? std::round(static_cast<double>(mono[i]) * 32768.0) : 0.0;
    if (v > 32767.0 || v < -32768.0) ++beyond;
    samples[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  if (clipped != nullptr) *clipped = beyond;
  auto sound = std::make_unique<SoundChunk>();
  sound->SetSampleRate(kSampleRate);
  sound->SetChannels(1);
  if (sound->AppendSamples16(samples.data(), static_cast<int>(samples.size())) != 0) {
    error = path + ": no memory for the sound";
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

bool SaveDocument(SmsDocument& document, const std::string& path, std::string& error) {
  ReplacementFile out;
  if (!out.Open(path, error)) return false;
  std::FILE* stream = out.Stream();
  if (stream == nullptr) {
    error = path + ": cannot write there (" + std::strerror(errno) + ")";
    return false;
  }
  if (document.SaveToFile(stream, 0, nullptr, 1, LowWord(kStoredFrameContent),
                          HighWord(kStoredFrameContent)) == SmsDocument::kTooLarge) {
    char limit[160];
    std::snprintf(limit, sizeof limit,
                  ": the document would pass %lld bytes, the most a chunk document holds (its sizes are "
                  "32-bit); nothing was written under that name",
                  static_cast<long long>(ChunkStream::kLargestFile));
    error = path + limit;
    return false;
  }
  return out.Commit(error);
}

bool RenderTrack(TrackChunk& track, const RenderOptions& options, const std::string& outputPath,
                 std::string& error, bool progress, RenderResult* result) {
  const int format = OutputFormat(outputPath);
  if (format == 0) {
    error = outputPath + ": cannot create a sound file of that name (it must end in .wav, .aif, .aiff, .snd or .au)";
    return false;
  }
  // A file that cannot hold the output is refused before hours of the pass.
  const int64_t planned = PlannedOutputSamples(track.endTime, options);
  if (planned > kLongestOutput) {
    char length[192];
    std::snprintf(length, sizeof length,
                  ": the render would hold %lld samples (%.1f hours), more than a 16-bit sound file holds "
                  "(%lld samples, %.1f hours); render a shorter range or a smaller stretch",
                  static_cast<long long>(planned), static_cast<double>(planned) / kSampleRate / 3600.0,
                  static_cast<long long>(kLongestOutput), static_cast<double>(kLongestOutput) / kSampleRate / 3600.0);
    error = outputPath + length;
    return false;
  }
  ParameterSet set;
  ConfigureTransformation(set);
  ApplyRenderOptions(set, options);
  OutputCollector collector;
  {
    // The pass draws from the C library's generator: the same render every time.
    crt::srand(1);
    VoiceEngine engine(&set, nullptr, nullptr);
    engine.hopListener = &collector;
    const std::optional<crt::QuietStandardError> quiet =
        progress ? std::nullopt : std::optional<crt::QuietStandardError>(std::in_place);
    engine.ProcessTrack(&track, nullptr);
  }
  std::vector<float>& x = collector.Samples();
  if (x.empty()) {
    error = outputPath + ": the range gives one output step or none, and the first only fills the overlap: " +
            "nothing to write";
    return false;
  }
  // A range that cuts into the track starts and ends on whatever sample it lands on.
  const auto fade = static_cast<size_t>(kEdgeFadeSeconds * kSampleRate);
  FadeEdges(x, fade, options.start > 0.0f, static_cast<double>(options.end) < track.endTime);
  RenderResult made;
  const std::vector<int16_t> samples =
      ToSixteenBits(x, static_cast<float>(std::pow(10.0, options.gainDb / 20.0)), made.clipped);
  made.samples = static_cast<int64_t>(samples.size());

  ReplacementFile out;
  if (!out.Open(outputPath, error)) return false;
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 1;
  info.format = format | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(out.Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    error = outputPath + ": cannot write the sound file: " + sf_strerror(nullptr);
    return false;
  }
  const sf_count_t written = sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  const std::string problem = sf_strerror(file);
  const int closed = sf_close(file);
  if (written != static_cast<sf_count_t>(samples.size()) || closed != 0) {
    error = outputPath + ": writing failed (" + (closed != 0 ? sf_error_number(closed) : problem) +
            "); nothing was written under that name";
    return false;
  }
  if (!out.Commit(error)) return false;
  if (result != nullptr) *result = made;
  return true;
}

}  // namespace voicetrack
