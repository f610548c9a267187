// The voice engine's offline road driven from outside the plug-in: a sound analysed into a
// track of a chunk document (the real-time analyser run over the whole sound, then the
// track's phases realigned), and a stored track rendered through the engine's offline
// transformation pass into a 16-bit mono sound file at 44.1 kHz. Sound files are read and
// written by libsndfile; every file is written whole under a temporary name and then renamed. Shared by the voice-track
// tool, its end-to-end tests and the offline benchmarks.
//
// Allocates freely (documents, frames, a fresh engine per render); one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "voice/model/FrameContentMask.h"

class AnalysisFrame;
class ParameterBlock;
class ParameterSet;
class SmsDocument;
class SoundChunk;
class SpectralAnalyzer;
class TrackChunk;

namespace voicetrack {

// The one rate and hop the analyser and the pass run at, as the plug-in configures them.
constexpr int32_t kSampleRate = 44100;
constexpr int32_t kHop = 512;
constexpr int32_t kHarmonyVoices = 4;

// The analysis settings the plug-in's processor gives the analyser.
void ConfigureAnalysis(ParameterBlock& block);
// The transformation settings of the offline pass with every transformation at rest: the
// lead voice alone at its own pitch, no output selected.
void ConfigureTransformation(ParameterSet& set);

struct HarmonyVoice {
  bool on = false;
  float factor = 1.0f;  // transposition against the analysed pitch
  float gain = 1.0f;
};

// What a render changes of the settings at rest. Times are seconds of the track.
struct RenderOptions {
  float transpose = 1.0f;
  std::array<HarmonyVoice, kHarmonyVoices> harmony{};
  int32_t chord = -1;  // -1: every harmony voice keeps its own factor
  int32_t key = 0;     // pitch class of the chord's root, 0 being the class of 55 Hz (A)
  bool quantize = false;
  // The noise layers: the pass switches each on at any amount above 0 and sets their level
  // itself (from the frame's envelope and the breath level), so they are switches here.
  bool breath = false;
  bool whisper = false;
  bool robot = false;
  bool choir = false;
  float start = 0.0f;
  float end = std::numeric_limits<float>::max();  // the default: to the end of the track
  float stretch = 1.0f;
  double gainDb = 0.0;  // applied to the pass's output before it is limited to 16 bits
};
// The render options written into settings configured by ConfigureTransformation.
void ApplyRenderOptions(ParameterSet& set, const RenderOptions& options);

// Reads a sound file for analysis into a sound in memory: any file libsndfile reads (WAV of
// every common encoding, AIFF, FLAC, ...), its channels mixed to one, other rates converted
// to kSampleRate by libsamplerate, then held as 16-bit samples (a 16-bit file's own values).
// Null with the reason in `error` otherwise; `clipped` counts samples beyond full scale that
// were limited.
std::unique_ptr<SoundChunk> OpenInputSound(const std::string& path, std::string& error, int64_t* clipped = nullptr);
// The same samples in a sound read from a file as they are needed: a working copy made
// beside the name `beside` (or in the temporary folder), removed as soon as it is open.
std::unique_ptr<SoundChunk> OpenInputSoundFile(const std::string& path, const std::string& beside,
                                               std::string& error, int64_t* clipped = nullptr);
// The real-time analyser leaves in each frame what its live resynthesis needs: in the
// residual a voiced frame's smooth harmonic model or an unvoiced frame's complex spectrum,
// and harmonic phases relative to the tracked pulse. The offline pass moves the spectral
// regions around each harmonic of a measured spectrum held as levels in dB and phases, and
// keeps the harmonics coherent from their measured phases. Gives every frame of the track
// that spectrum of the sound (a zero-phase window of two hops centred on the frame's time,
// padded twice) as its residual, and each harmonic the measured phase at its frequency.
void MeasureResiduals(TrackChunk& track, SoundChunk& sound);
// MeasureResiduals' measurement one frame at a time; `time` is the frame's track time.
class ResidualMeter {
 public:
  explicit ResidualMeter(uint8_t windowType);
  ~ResidualMeter();
  void Measure(AnalysisFrame& frame, double time, SoundChunk& sound);

 private:
  // Two hops (odd: centred on the frame's sample), padded twice: harmonics of the lowest
  // voices sit several bins apart.
  static constexpr int32_t kWindowLength = 2 * kHop - 1;
  static constexpr float kPadding = 2.0f;
  static constexpr int32_t kBins = 2 * kHop;

  uint8_t windowType_;
  std::unique_ptr<SpectralAnalyzer> analyzer_;
  std::vector<int16_t> samples_;
  std::vector<float> levels_;
  std::vector<float> phases_;
};
// Analyses the whole sound into a new document of one track, its phases realigned unless
// `realign` is false and its residuals measured (MeasureResiduals); the analyser's progress marks go to the engine log when `progress` is
// set.
std::unique_ptr<SmsDocument> AnalyzeSoundToDocument(SoundChunk& sound, bool progress, bool realign = true);

struct AnalysisSummary {
  int32_t frames = 0;
  int32_t voiced = 0;    // frames with a pitch
  double duration = 0.0;  // of the track's region, s
  double framePeriod = 0.0;
};
// Analyses the sound as AnalyzeSoundToDocument does and saves the document as SaveDocument
// does, the same bytes, without holding the document's frames: each frame is written to a
// working file as the analyser finishes it, then read back in turn to be realigned, measured
// and written to the document. Memory stays flat however long the sound. False with the
// reason in `error`, nothing written under the name then.
bool AnalyzeSoundToFile(SoundChunk& sound, const std::string& path, bool progress, std::string& error,
                        AnalysisSummary* summary = nullptr);

// Loads a document saved by SaveDocument and returns its first track (null with the reason
// in `error` when the file does not open, is not a chunk document or holds no frames).
TrackChunk* LoadTrack(const std::string& path, SmsDocument& document, std::string& error);
// The frame contents a track document keeps: all but three that the offline pass never
// reads, the spectral shape (the pass reads the peaks it was drawn from), the voice-type
// weights and the wide-range envelope (the analysis's own; each region keeps the statistics
// made from them). Together a fifth of a document. A document that holds them still loads
// and renders as it did.
constexpr FrameContentMask kStoredFrameContent =
    FrameContent::Known &
    ~(FrameContent::SpectralShape | FrameContent::VoiceTypeWeights | FrameContent::WideRangeEnvelope);
// Saves the document with the frame contents of kStoredFrameContent. False with the
// reason in `error` when any write or the close fails, or when the document would pass the
// largest chunk file (4 GiB): the name then holds what it held.
bool SaveDocument(SmsDocument& document, const std::string& path, std::string& error);

// The samples a render of a track ending at `trackEnd` seconds writes with the options, worked
// out as the pass steps through the range before it runs: one hop per step, the first step
// writing nothing.
int64_t PlannedOutputSamples(double trackEnd, const RenderOptions& options);
// The most samples an output file holds: WAVE, AIFF and NeXT/Sun files give their sizes in
// 32 bits (about 13.5 hours of 16-bit samples at kSampleRate, less room for the header).
constexpr int64_t kLongestOutput = (int64_t{0xFFFFFFFF} - 4096) / 2;

struct RenderResult {
  int64_t samples = 0;
  int64_t clipped = 0;  // samples the 16-bit limit changed
};
// Runs the offline pass over the track with the options into a 16-bit mono file at
// kSampleRate (its format from the name's extension: .wav, .aif, .aiff, .snd, .au); the
// output is scaled by the gain, faded in and out over 5 ms at range edges that cut into the
// track, then limited to 16 bits as the engine limits it. The pass's progress marks go to
// standard error when `progress` is set. False with the reason in `error` when the output
// cannot be made, when the range gives fewer than two steps (the first only fills the
// overlap), or when the planned output is longer than kLongestOutput (refused before the pass
// runs): nothing is written under the name then.
bool RenderTrack(TrackChunk& track, const RenderOptions& options, const std::string& outputPath,
                 std::string& error, bool progress = true, RenderResult* result = nullptr);

}  // namespace voicetrack
