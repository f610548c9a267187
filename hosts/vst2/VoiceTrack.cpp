#include "hosts/vst2/VoiceTrack.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "hosts/vst2/VoiceTrackFiles.h"

#include "platform/crt/QuietStandardError.h"
#include "platform/crt/Random.h"
#include "voice/analysis/RealtimeAnalyzer.h"
#include "voice/analysis/SpectralAnalyzer.h"
#include "voice/engine/TrackPhaseAlignment.h"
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
  SetParam id;
  float value;
};

// Transformation settings and parameters (all read at position 0: time mode 1).
constexpr float kResidualContent = 2.0f;  // content bit 1: the residual, which carries the ZVX output
constexpr Value kEngineSettings[] = {
    {SetParam::FrameSize, static_cast<float>(kHop)},
    {SetParam::SampleRate, static_cast<float>(kSampleRate)},
    {SetParam::OutputFlags, 0},
    {SetParam::ZeroPadFactor, 2},  // zero padding of the synthesis transform
    {SetParam::WindowType, 10},
    {SetParam::SecondOutput, 0},
    {SetParam::LoadModelData, 1},  // the ZVX transformation road, with its model data
    {SetParam::PulseSynthesis, 0},  // harmonic regions: the pass places no pulses
    {SetParam::Choir, 0},
    {SetParam::SecondTrackAllowed, 0},  // no second track
};
constexpr SetParam kRestingParameters[] = {
    SetParam::VibratoRemove, SetParam::VibratoAdd, SetParam::Hoarseness,    SetParam::Whisper, SetParam::Robotizer,
    SetParam::Breathiness,   SetParam::Nasality,   SetParam::PitchQuantize, SetParam::Morph,   SetParam::ChordMode};

void Set(ParameterSet& set, SetParam id, float value) { set.SetValue(id, value, 0.0); }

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

// Frames read from the input file at a time.
constexpr sf_count_t kInputBlock = 65536;
// Samples the rate converter makes at a time.
constexpr long kConvertedBlock = 65536;

// The input file's frames block by block, each frame's channels mixed to their mean.
class MonoReader {
 public:
  MonoReader(SNDFILE* file, int channels) : file_(file), channels_(channels) {
    frames_.resize(static_cast<size_t>(kInputBlock) * static_cast<size_t>(channels));
  }
  // The next block (empty at the end of the file).
  const std::vector<float>& Next() {
    const sf_count_t read = std::max<sf_count_t>(sf_readf_double(file_, frames_.data(), kInputBlock), 0);
    mono_.resize(static_cast<size_t>(read));
    for (size_t i = 0; i < mono_.size(); ++i) {
      double sum = 0.0;
      for (int c = 0; c < channels_; ++c) sum += frames_[i * static_cast<size_t>(channels_) + static_cast<size_t>(c)];
      mono_[i] = static_cast<float>(sum / channels_);
    }
    return mono_;
  }

 private:
  SNDFILE* file_;
  int channels_;
  std::vector<double> frames_;
  std::vector<float> mono_;
};

// Hands 16-bit samples on (false when they could not be kept) and counts the samples the
// 16-bit range limited.
using SampleTaker = std::function<bool(const int16_t*, size_t)>;

class SixteenBitOutput {
 public:
  explicit SixteenBitOutput(const SampleTaker& take) : take_(take) {}
  // 16-bit samples, as the analyser reads them (a 16-bit file's own values).
  bool Put(const float* x, size_t n) {
    samples_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const double v = std::isfinite(x[i]) ? std::round(static_cast<double>(x[i]) * 32768.0) : 0.0;
      if (v > 32767.0 || v < -32768.0) ++clipped;
      samples_[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    count += static_cast<int64_t>(n);
    return n == 0 || take_(samples_.data(), n);
  }
  int64_t clipped = 0;
  int64_t count = 0;

 private:
  const SampleTaker& take_;
  std::vector<int16_t> samples_;
};

// Converts the whole input to kSampleRate in blocks through libsamplerate's best converter,
// as one call over all of it would: the same samples, at most ceil(n x ratio) + 1 of them.
bool ConvertRate(MonoReader& reader, sf_count_t frames, double ratio, SixteenBitOutput& output, std::string& error) {
  int failed = 0;
  SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, 1, &failed);
  if (state == nullptr) {
    error = std::string("the rate conversion failed: ") + src_strerror(failed);
    return false;
  }
  const long limit = static_cast<long>(std::ceil(static_cast<double>(frames) * ratio)) + 1;
  std::vector<float> converted(static_cast<size_t>(kConvertedBlock));
  const std::vector<float>* block = &reader.Next();
  size_t used = 0;
  bool ended = block->empty();
  long made = 0;
  bool kept = true;
  while (made < limit && kept) {
    SRC_DATA data{};
    data.data_in = block->data() + used;
    data.input_frames = static_cast<long>(block->size() - used);
    data.data_out = converted.data();
    data.output_frames = std::min(kConvertedBlock, limit - made);
    data.src_ratio = ratio;
    data.end_of_input = ended ? 1 : 0;
    failed = src_process(state, &data);
    if (failed != 0) break;
    used += static_cast<size_t>(data.input_frames_used);
    made += data.output_frames_gen;
    kept = output.Put(converted.data(), static_cast<size_t>(data.output_frames_gen));
    if (used == block->size() && !ended) {
      block = &reader.Next();
      used = 0;
      ended = block->empty();
    } else if (ended && data.output_frames_gen == 0) {
      break;
    }
  }
  src_delete(state);
  if (failed != 0) error = std::string("the rate conversion failed: ") + src_strerror(failed);
  return failed == 0 && kept;
}

// Reads the input file block by block as 16-bit samples at kSampleRate and hands them to
// `take`. False with the reason in `error` (`refusal` when `take` could not keep a block).
bool ReadInput(const std::string& path, const SampleTaker& take, const char* refusal, std::string& error,
               int64_t* clipped) {
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    error = path + ": cannot open the file (" + std::strerror(errno) + ")";
    return false;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    const std::string refusal = sf_strerror(nullptr);
    const std::string format = WaveFormatReport(path);
    error = format.empty() ? path + ": not a sound file libsndfile reads (WAV, AIFF, FLAC, Ogg, ...): " + refusal
                           : path + ": a WAVE file libsndfile cannot read: " + format;
    return false;
  }
  // Other rates are converted to the analyser's.
  const double ratio = static_cast<double>(kSampleRate) / info.samplerate;
  if (info.channels < 1 || info.samplerate <= 0) {
    error = path + ": the file gives " + std::to_string(info.channels) + " channels at " +
            std::to_string(static_cast<uint32_t>(info.samplerate)) + " Hz";
  } else if (info.frames > kLongestInput) {
    error = path + ": longer than the tool takes (" + std::to_string(kLongestInput) + " samples)";
  } else if (info.samplerate != kSampleRate && info.frames > 0 && src_is_valid_ratio(ratio) == 0) {
    error = path + ": " + std::to_string(info.samplerate) + " Hz is too far from " + std::to_string(kSampleRate) +
            " Hz to convert";
  }
  if (!error.empty()) {
    sf_close(file);
    return false;
  }
  MonoReader reader(file, info.channels);
  SixteenBitOutput output(take);
  bool kept = true;
  if (info.samplerate != kSampleRate && info.frames > 0) {
    kept = ConvertRate(reader, info.frames, ratio, output, error);
    if (!error.empty()) error = path + ": " + error;
  } else {
    for (const std::vector<float>* block = &reader.Next(); kept && !block->empty(); block = &reader.Next())
      kept = output.Put(block->data(), block->size());
  }
  sf_close(file);
  if (!kept) {
    if (error.empty()) error = path + ": " + refusal;
    return false;
  }
  if (output.count < 2) {
    error = path + ": the sound holds fewer than two samples";
    return false;
  }
  if (clipped != nullptr) *clipped = output.clipped;
  return true;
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

// A libsndfile writer of 16-bit mono samples at kSampleRate on an open descriptor, in the
// container `format` (SF_FORMAT_WAV, ...); null when libsndfile refuses it.
SNDFILE* OpenSixteenBitWriter(int descriptor, int format) {
  SF_INFO info{};
  info.samplerate = kSampleRate;
  info.channels = 1;
  info.format = format | SF_FORMAT_PCM_16;
  return sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
}

// The gain of a half-cosine fade of `length` samples at its i-th sample from the silent end.
float FadeGain(size_t i, size_t length) {
  return static_cast<float>(0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(i) + 0.5) / length));
}

// The engine's own conversion of one sample: limited to +-kOutputLimit (a value that is not a
// number becomes 0), rounded half away from zero. `clipped` counts the samples the limit changed.
int16_t ToSixteenBits(float x, float gain, int64_t& clipped) {
  const float a = x * gain;
  if (!(std::fabs(a) <= kOutputLimit)) ++clipped;
  const float v = std::isfinite(a) ? std::clamp(a, -kOutputLimit, kOutputLimit) : 0.0f;
  return static_cast<int16_t>(static_cast<int32_t>(v + std::copysign(0.5f, v)));
}

// Writes the pass's output hops to the sound file as they come, so that a render holds a
// few thousand samples whatever its length: each sample faded in or out where the range's
// edges ask (half-cosine fades over the first and last `fade` samples, shortened to half
// the output when it is shorter), scaled by the gain and limited to 16 bits. Holds back the
// last `fade` samples, which a fade-out at the end may still change (and everything until
// the output is twice that long, which settles the fade's length). The pass hands its hops
// over in order, each following the last (a gap before one is silence).
class OutputWriter final : public VoiceEngine::HopListener {
 public:
  OutputWriter(SNDFILE* file, float gain, size_t fade, bool fadeIn, bool fadeOut)
      : file_(file), gain_(gain), fade_(fade), fadeIn_(fadeIn), fadeOut_(fadeOut), fadeLength_(fade) {}

  void Hop(const float* samples, int32_t count, int64_t position) override {
    if (position < 0 || count <= 0) return;
    if (position > received_) {
      pending_.insert(pending_.end(), static_cast<size_t>(position - received_), 0.0f);
      received_ = position;
    }
    pending_.insert(pending_.end(), samples, samples + count);
    received_ += count;
    if (received_ >= 2 * static_cast<int64_t>(fade_) && pending_.size() >= fade_ + kBlock) {
      Emit(pending_.size() - fade_);
    }
  }

  // Fades and writes what was held back. False when a write failed.
  bool Finish() {
    // Everything is still held back when the output is shorter than two fades, and the last
    // fade's worth otherwise.
    fadeLength_ = std::min(fade_, static_cast<size_t>(received_ / 2));
    if (fadeOut_) {
      for (size_t i = 0; i < fadeLength_; ++i) pending_[pending_.size() - 1 - i] *= FadeGain(i, fadeLength_);
    }
    Emit(pending_.size());
    return problem_.empty();
  }

  int64_t Samples() const { return received_; }
  int64_t Clipped() const { return clipped_; }
  // The sound-file library's reason for the first write that failed; empty while none did.
  const std::string& Problem() const { return problem_; }

 private:
  static constexpr size_t kBlock = 16384;

  // Fades in, converts and writes the first `count` samples held back.
  void Emit(size_t count) {
    block_.resize(count);
    for (size_t k = 0; k < count; ++k) {
      float x = pending_[k];
      const auto at = static_cast<size_t>(emitted_) + k;
      if (fadeIn_ && at < fadeLength_) x *= FadeGain(at, fadeLength_);
      block_[k] = ToSixteenBits(x, gain_, clipped_);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    emitted_ += static_cast<int64_t>(count);
    // After a failed write nothing more is written: the render has failed.
    if (!problem_.empty() || count == 0) return;
    if (sf_write_short(file_, block_.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
      problem_ = sf_strerror(file_);
      if (problem_.empty()) problem_ = "a write failed";
    }
  }

  SNDFILE* file_;
  float gain_;
  size_t fade_;
  bool fadeIn_;
  bool fadeOut_;
  size_t fadeLength_;
  std::vector<float> pending_;
  std::vector<int16_t> block_;
  int64_t received_ = 0;
  int64_t emitted_ = 0;
  int64_t clipped_ = 0;
  std::string problem_;
};

}  // namespace

void ConfigureAnalysis(ParameterBlock& block) {
  // The plug-in's processor's own analysis at the 512-sample hop.
  static_assert(kHop == VoiceProcessor::kLongHop);
  VoiceProcessor::ConfigureAnalysisBlock(block, false);
}

void ConfigureTransformation(ParameterSet& set) {
  set.timeMode = 1;
  Set(set, SetParam::ContentSwitches, kResidualContent);
  for (const Value& v : kEngineSettings) Set(set, v.id, v.value);
  for (SetParam id : kRestingParameters) set.SetValue(id, 0.0f, kWhole);
  set.SetValue(SetParam::VibratoFreq, 0.0f, kWhole);
  Set(set, SetParam::LiveSwitch, 1.0f);  // on, as the processor leaves it
  Set(set, SetParam::LeadVoice_PitchTransposition, 1.0f);
  // The identity timbre map and a flat shape filter.
  set.SetValue(SetParam::TimbreMapping, 0.0f, 0.0);
  set.SetValue(SetParam::TimbreMapping, 1.0f, 1.0);
  set.SetValue(SetParam::DbSineShapeFilter, 1.0f, 0.0);
  set.SetValue(SetParam::DbSineShapeFilter, 1.0f, 1.0);
  set.SetValue(SetParam::TimeStretch, 1.0f, kWhole);
}

void ApplyRenderOptions(ParameterSet& set, const RenderOptions& o) {
  Set(set, SetParam::LeadVoice_PitchTransposition, o.transpose);
  for (int32_t k = 0; k < kHarmonyVoices; ++k) {
    const HarmonyVoice& h = o.harmony[static_cast<size_t>(k)];
    const int32_t group = k + 1;  // group 0 is the lead voice
    Set(set, VoiceGroupParam(SetParam::LeadVoice, group), h.on ? 1.0f : 0.0f);
    Set(set, VoiceGroupParam(SetParam::LeadVoice_PitchTransposition, group), h.factor);
    Set(set, VoiceGroupParam(SetParam::LeadVoice_Gain, group), h.gain);
  }
  Set(set, SetParam::ChordMode, o.chord >= 0 ? 1.0f : 0.0f);
  Set(set, SetParam::Chord, static_cast<float>(o.chord >= 0 ? o.chord : 0));
  Set(set, SetParam::Key, static_cast<float>(o.key));
  Set(set, SetParam::PitchQuantize, o.quantize ? 1.0f : 0.0f);
  set.SetValue(SetParam::Breathiness, o.breath ? 1.0f : 0.0f, kWhole);
  set.SetValue(SetParam::Whisper, o.whisper ? 1.0f : 0.0f, kWhole);
  set.SetValue(SetParam::Robotizer, o.robot ? 1.0f : 0.0f, kWhole);
  Set(set, SetParam::Choir, o.choir ? 1.0f : 0.0f);
  Set(set, SetParam::OutputStart, 0.0f);
  Set(set, SetParam::SourceStart, o.start);
  Set(set, SetParam::SourceEnd, o.end);
  set.SetValue(SetParam::TimeStretch, o.stretch, kWhole);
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
  auto sound = std::make_unique<SoundChunk>();
  sound->SetSampleRate(kSampleRate);
  sound->SetChannels(1);
  const SampleTaker keep = [&sound](const int16_t* x, size_t n) {
    return sound->AppendSamples16(x, static_cast<int>(n)) == SoundResult::kOk;
  };
  if (!ReadInput(path, keep, "no memory for the sound", error, clipped)) return nullptr;
  return sound;
}

std::unique_ptr<SoundChunk> OpenInputSoundFile(const std::string& path, const std::string& beside, std::string& error,
                                               int64_t* clipped) {
  ScratchFile scratch;
  if (!scratch.Create(beside, error)) return nullptr;
  SNDFILE* file = OpenSixteenBitWriter(scratch.Descriptor(), SF_FORMAT_WAV);
  if (file == nullptr) {
    error = scratch.Name() + ": cannot write the working copy of the sound: " + sf_strerror(nullptr);
    return nullptr;
  }
  int cause = 0;
  const SampleTaker keep = [file, &cause](const int16_t* x, size_t n) {
    if (sf_write_short(file, x, static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n)) return true;
    cause = errno;
    return false;
  };
  const bool read = ReadInput(path, keep, "cannot write the working copy of the sound", error, clipped);
  if (sf_close(file) != 0 && read) {
    cause = errno;
    error = path + ": cannot write the working copy of the sound";
  }
  if (cause != 0) error += std::string(" (") + std::strerror(cause) + ")";
  if (!error.empty()) return nullptr;
  auto sound = std::make_unique<SoundChunk>(scratch.Name().c_str());
  if (sound->OpenForRead(0) != SoundResult::kOk || sound->GetSampleRate() != kSampleRate ||
      sound->GetChannels() != 1) {
    error = path + ": the working copy of the sound cannot be read back";
    return nullptr;
  }
  // The open sound keeps its file; the name goes now, so that nothing stays behind.
  return sound;
}

ResidualMeter::ResidualMeter(uint8_t windowType)
    : windowType_(windowType),
      analyzer_(std::make_unique<SpectralAnalyzer>(kHop, windowType, kPadding, 1)),
      samples_(kWindowLength),
      levels_(kBins + 1),
      phases_(kBins + 1) {}

ResidualMeter::~ResidualMeter() = default;

void ResidualMeter::Measure(AnalysisFrame& frame, double time, SoundChunk& sound) {
  constexpr double kNyquist = kSampleRate / 2.0;
  const double centre = time * kSampleRate;
  int16_t* block = samples_.data();
  sound.GetSoundData(&block, kWindowLength, static_cast<int32_t>(std::lround(centre)) - (kWindowLength - 1) / 2,
                     SoundChunk::kCopy);
  float* L = levels_.data();
  float* P = phases_.data();
  int32_t bins = 0;
  analyzer_->AnalyzeFrame(samples_.data(), kWindowLength, windowType_, 0, L, P, bins,
                          SpectralAnalyzer::kLevelsAndPhases, nullptr, kPadding, false, false);
  if (bins != kBins) return;
  frame.FreeContent(static_cast<uint32_t>(FrameContent::Residual), 0, 0);
  frame.AllocResidual(bins + 1, static_cast<uint32_t>(FrameContent::Residual), 0, 1);
  std::copy(levels_.begin(), levels_.end(), frame.residualMagnitudes.begin());
  std::copy(phases_.begin(), phases_.end(), frame.residualPhases.begin());
  // The window is zero-phase, so a harmonic's phase holds over its main lobe.
  const auto peaks = static_cast<size_t>(std::max(frame.peakCount, 0));
  if (frame.peakPhases.size() < peaks || frame.peakFrequencies.size() < peaks) return;
  for (size_t k = 0; k < peaks; ++k) {
    const long b = std::lround(frame.peakFrequencies[k] / kNyquist * kBins);
    if (b >= 0 && b <= kBins) frame.peakPhases[k] = phases_[static_cast<size_t>(b)];
  }
}

void MeasureResiduals(TrackChunk& track, SoundChunk& sound) {
  ResidualMeter meter(track.windowType);
  for (int32_t r = 0; r < track.GetRegionCount(); ++r) {
    RegionChunk& region = *track.GetRegion(r);
    for (int32_t i = 0; i < region.GetFrameCount(); ++i) {
      AnalysisFrame& frame = *region.GetFrame(i);
      meter.Measure(frame, track.GetRegionStart(r) + frame.time, sound);
    }
  }
}

namespace {

// The realignment's settings: the transformation's, without the model data, which the engine
// that lends the realignment its peak phase alignment never reads.
void ConfigureRealignment(ParameterSet& set) {
  ConfigureTransformation(set);
  Set(set, SetParam::LoadModelData, 0.0f);
}

}  // namespace

std::unique_ptr<SmsDocument> AnalyzeSoundToDocument(SoundChunk& sound, bool progress, bool realign) {
  ParameterBlock block;
  ConfigureAnalysis(block);
  auto document = std::make_unique<SmsDocument>();
  RealtimeAnalyzer analyzer(kSampleRate, &block);
  analyzer.AnalyzeSound(&sound, document.get(), progress ? 1 : 0, nullptr);
  TrackChunk* track = document->GetTrack(0, 0);
  if (track != nullptr && realign) {
    ParameterSet settings;
    ConfigureRealignment(settings);
    AlignTrackPhases(analyzer, track, &settings);
  }
  if (track != nullptr) MeasureResiduals(*track, sound);
  return document;
}

namespace {

// The analyser of AnalyzeSoundToFile: each finished frame counts toward its region and the
// reference phase, goes to the working file with what the aligner learnt of it, and goes back
// to the analyser, which fills it again with a later frame in the storage it already has.
class SpillingAnalyzer final : public RealtimeAnalyzer {
 public:
  SpillingAnalyzer(ParameterBlock* block, PhaseAligner& aligner, std::FILE* spill)
      : RealtimeAnalyzer(kSampleRate, block), aligner_(aligner), stream_(spill, 0) {
    // The residual meter measures every frame's residual when it is read back.
    modelResidual = false;
  }

  int32_t AddFrame(AnalysisFrame* frame) override {
    struct Recycle {
      void operator()(AnalysisFrame* f) const { analyzer->RecycleFrame(f); }
      RealtimeAnalyzer* analyzer;
    };
    const std::unique_ptr<AnalysisFrame, Recycle> owned(frame, Recycle{this});
    RegionChunk* region = track != nullptr ? track->LastRegion() : nullptr;
    if (region == nullptr || track->GetRegionCount() != 1) return 0;
    // As TrackChunk::AddFrame with one region.
    region->TallyFrame(*frame);
    if (region->duration > track->endTime) track->endTime = region->duration;
    const PhaseAligner::Observation observed = aligner_.Observe(*frame);
    if (frame->GetPitchHz() > 0.0) ++voiced;
    frame->Write(stream_);
    stream_.WriteByte(observed.found ? 1 : 0);
    stream_.WriteDouble(observed.candidate);
    if (failure == 0 && std::ferror(stream_.GetFile()) != 0) failure = errno != 0 ? errno : EIO;
    return 0;
  }

  bool TooLarge() const { return stream_.TooLarge(); }
  int32_t voiced = 0;
  int failure = 0;  // the first failed write's errno

 private:
  PhaseAligner& aligner_;
  ChunkStream stream_;
};

// The spilled frames read back in turn, realigned and measured.
class SpilledFrames final : public FrameFeed {
 public:
  SpilledFrames(std::FILE* spill, int32_t count, PhaseAligner& aligner, SoundChunk& sound, const TrackChunk& track)
      : stream_(spill, 0), count_(count), aligner_(aligner), sound_(sound), meter_(track.windowType),
        start_(track.GetRegionStart(0)) {}

  int32_t FrameCount() const override { return count_; }
  AnalysisFrame* NextFrame() override {
    uint8_t found = 0;
    PhaseAligner::Observation observed;
    if (frame_.Read(stream_) != ChunkResult::kOk || stream_.ReadByte(found) != 1 ||
        stream_.ReadDouble(observed.candidate) != 8) {
      failed = true;
      return nullptr;
    }
    observed.found = found != 0;
    aligner_.Align(frame_, observed);
    meter_.Measure(frame_, start_ + frame_.time, sound_);
    return &frame_;
  }
  bool failed = false;

 private:
  ChunkStream stream_;
  int32_t count_;
  PhaseAligner& aligner_;
  SoundChunk& sound_;
  ResidualMeter meter_;
  double start_;
  AnalysisFrame frame_;
};

std::string TooLargeError(const std::string& path) {
  char limit[160];
  std::snprintf(limit, sizeof limit,
                ": the document would pass %lld bytes, the most a chunk document holds (its sizes are "
                "32-bit); nothing was written under that name",
                static_cast<long long>(ChunkStream::kLargestFile));
  return path + limit;
}

}  // namespace

bool AnalyzeSoundToFile(SoundChunk& sound, const std::string& path, bool progress, std::string& error,
                        AnalysisSummary* summary) {
  ParameterBlock block;
  ConfigureAnalysis(block);
  ParameterSet settings;
  ConfigureRealignment(settings);
  ScratchFile spill;
  if (!spill.Create(path, error)) return false;
  spill.Unlink();
  std::FILE* file = spill.Stream();
  if (file == nullptr) {
    error = path + ": cannot make the working file of the frames (" + std::strerror(errno) + ")";
    return false;
  }
  SmsDocument document;
  // The document keeps no phase envelope (kStoredFrameContent).
  PhaseAligner aligner(&settings, false, false);
  bool tooLarge = false;
  int32_t voiced = 0;
  int failure = 0;
  {
    SpillingAnalyzer analyzer(&block, aligner, file);
    // Onsets labelled over the whole track need the whole track in memory.
    if (analyzer.LabelsBandOnsets()) {
      std::unique_ptr<SmsDocument> whole = AnalyzeSoundToDocument(sound, progress);
      return SaveDocument(*whole, path, error);
    }
    analyzer.AnalyzeSound(&sound, &document, progress ? 1 : 0, nullptr);
    tooLarge = analyzer.TooLarge();
    voiced = analyzer.voiced;
    failure = analyzer.failure;
  }
  TrackChunk* track = document.GetTrack(0, 0);
  if (tooLarge) {
    error = TooLargeError(path);
    return false;
  }
  if (std::fflush(file) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  if (failure != 0) {
    error = path + ": cannot write the working file of the frames (" + std::strerror(failure) + ")";
    return false;
  }
  if (track == nullptr || track->GetRegionCount() != 1) {
    error = path + ": the analysis made no track";
    return false;
  }
  aligner.Settle();
  const RegionChunk& region = *track->GetRegion(0);
  SpilledFrames frames(file, region.talliedFrames, aligner, sound, *track);

  ReplacementFile out;
  if (!out.Open(path, error)) return false;
  std::FILE* stream = out.Stream();
  if (stream == nullptr) {
    error = path + ": cannot write there (" + std::strerror(errno) + ")";
    return false;
  }
  const ChunkResult saved =
      document.SaveToFile(stream, frames, LowWord(kStoredFrameContent), HighWord(kStoredFrameContent));
  if (saved == ChunkResult::kTooLarge) {
    error = TooLargeError(path);
    return false;
  }
  if (saved != ChunkResult::kOk || frames.failed) {
    error = path + ": the working file of the frames could not be read back; nothing was written under that name";
    return false;
  }
  if (!out.Commit(error)) return false;
  if (summary != nullptr) {
    summary->frames = region.talliedFrames;
    summary->voiced = voiced;
    summary->duration = region.duration;
    summary->framePeriod = track->framePeriod;
  }
  return true;
}

TrackDocument::TrackDocument() : document_(std::make_unique<SmsDocument>()) {}

TrackDocument::~TrackDocument() {
  document_.reset();
  if (file_ != nullptr) std::fclose(file_);
}

TrackChunk* LoadTrack(const std::string& path, TrackDocument& document, std::string& error) {
  std::FILE* file = nullptr;
  const ChunkResult result = document.Document().Load(path.c_str(), true, &file);
  document.KeepFile(file);
  if (result == ChunkResult::kCannotOpen) {
    error = path + ": cannot open the file";
    return nullptr;
  }
  TrackChunk* track = document.Document().GetTrack(0, 0);
  if (result != ChunkResult::kOk || track == nullptr) {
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
  if (document.SaveToFile(stream, false, nullptr, true, LowWord(kStoredFrameContent), HighWord(kStoredFrameContent)) ==
      ChunkResult::kTooLarge) {
    error = TooLargeError(path);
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
  // The output is written as the pass makes it, under a temporary name until it is whole.
  ReplacementFile out;
  if (!out.Open(outputPath, error)) return false;
  SNDFILE* file = OpenSixteenBitWriter(out.Descriptor(), format);
  if (file == nullptr) {
    error = outputPath + ": cannot write the sound file: " + sf_strerror(nullptr);
    return false;
  }
  ParameterSet set;
  ConfigureTransformation(set);
  ApplyRenderOptions(set, options);
  // A range that cuts into the track starts and ends on whatever sample it lands on.
  const auto fade = static_cast<size_t>(kEdgeFadeSeconds * kSampleRate);
  OutputWriter writer(file, static_cast<float>(std::pow(10.0, options.gainDb / 20.0)), fade, options.start > 0.0f,
                      static_cast<double>(options.end) < track.endTime);
  const int64_t damagedBefore = track.FailedReads();
  {
    // The pass draws from the C library's generator: the same render every time.
    crt::srand(1);
    VoiceEngine engine(&set, nullptr, nullptr);
    engine.hopListener = &writer;
    const std::optional<crt::QuietStandardError> quiet =
        progress ? std::nullopt : std::optional<crt::QuietStandardError>(std::in_place);
    engine.ProcessTrack(&track, nullptr);
  }
  const bool whole = writer.Finish();
  const int closed = sf_close(file);
  if (writer.Samples() == 0) {
    error = outputPath + ": the range gives one output step or none, and the first only fills the overlap: " +
            "nothing to write";
    return false;
  }
  if (track.FailedReads() != damagedBefore) {
    error = outputPath + ": the track's document is damaged (" +
            std::to_string(track.FailedReads() - damagedBefore) +
            " frame reads failed); nothing was written under that name";
    return false;
  }
  if (!whole || closed != 0) {
    error = outputPath + ": writing failed (" + (closed != 0 ? sf_error_number(closed) : writer.Problem()) +
            "); nothing was written under that name";
    return false;
  }
  RenderResult made;
  made.samples = writer.Samples();
  made.clipped = writer.Clipped();
  if (!out.Commit(error)) return false;
  if (result != nullptr) *result = made;
  return true;
}

}  // namespace voicetrack
