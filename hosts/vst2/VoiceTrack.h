// The voice engine's offline road driven from outside the plug-in: a sound analysed into a
// track of a chunk document (the real-time analyser run over the whole sound, then the
// track's phases realigned), and a stored track rendered through the engine's offline
// transformation pass into a 16-bit mono sound file at 44.1 kHz. Shared by the voice-track
// tool, its end-to-end tests and the offline benchmarks.
//
// Allocates freely (documents, frames, a fresh engine per render); one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class ParameterBlock;
class ParameterSet;
class SmsDocument;
class SoundChunk;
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
  float breath = 0.0f;
  float whisper = 0.0f;
  float robot = 0.0f;
  bool choir = false;
  float start = 0.0f;
  float end = 1000.0f;
  float stretch = 1.0f;
};
// The render options written into settings configured by ConfigureTransformation.
void ApplyRenderOptions(ParameterSet& set, const RenderOptions& options);

// Opens a sound file for analysis: a mono file at kSampleRate in any format the sound-file
// library reads. Null with the reason in `error` otherwise.
std::unique_ptr<SoundChunk> OpenInputSound(const std::string& path, std::string& error);
// The real-time analyser leaves in each frame what its live resynthesis needs: in the
// residual a voiced frame's smooth harmonic model or an unvoiced frame's complex spectrum,
// and harmonic phases relative to the tracked pulse. The offline pass moves the spectral
// regions around each harmonic of a measured spectrum held as levels in dB and phases, and
// keeps the harmonics coherent from their measured phases. Gives every frame of the track
// that spectrum of the sound (a zero-phase window of two hops centred on the frame's time,
// padded twice) as its residual, and each harmonic the measured phase at its frequency.
void MeasureResiduals(TrackChunk& track, SoundChunk& sound);
// Analyses the whole sound into a new document of one track, its phases realigned unless
// `realign` is false and its residuals measured (MeasureResiduals); the analyser's progress marks go to the engine log when `progress` is
// set.
std::unique_ptr<SmsDocument> AnalyzeSoundToDocument(SoundChunk& sound, bool progress, bool realign = true);

// Loads a document saved by SaveDocument and returns its first track (null with the reason
// in `error` when the file does not open, is not a chunk document or holds no frames).
TrackChunk* LoadTrack(const std::string& path, SmsDocument& document, std::string& error);
// Saves the document with every frame content, peak frequencies included. False on failure.
bool SaveDocument(SmsDocument& document, const std::string& path);

// Runs the offline pass over the track with the options into a 16-bit mono file at
// kSampleRate (its format from the name's extension, e.g. .wav); the pass's progress marks
// go to standard error when `progress` is set. False with the reason in `error` when the
// output cannot be made, or when the range gives fewer than two steps (the first only fills
// the overlap): no file is left then.
bool RenderTrack(TrackChunk& track, const RenderOptions& options, const std::string& outputPath,
                 std::string& error, bool progress = true);

}  // namespace voicetrack
