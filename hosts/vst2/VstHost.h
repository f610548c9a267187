// A small VST 2 host: loads a plug-in library by path, calls its entry point with a host
// callback, and drives it through the dispatcher and the process calls the way a real
// host does. Used by the command-line tool, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst2/VstInterface.h"
#include "platform/win32/DynamicLibrary.h"

namespace vsthost {

enum class ProcessMode {
  Replacing,         // processReplacing, separate input and output buffers
  ReplacingInPlace,  // processReplacing with the same buffers for input and output
  Accumulating,      // process, adding to what the output buffers hold
};

// What the host's time information says about its transport.
enum class Transport {
  Stopped,  // time information with the playing flag clear
  Playing,  // time information with the playing flag set
  Absent,   // no time information at all
};

// Planar audio: one vector per channel.
using Channels = std::vector<std::vector<float>>;

class Plugin {
 public:
  // Loads the library and calls VSTPluginMain (or main). Null with *error set on failure.
  // With `recordCalls`, every host call from the entry point on is kept in record().calls.
  static std::unique_ptr<Plugin> Load(const std::string& path, std::string* error = nullptr,
                                      bool recordCalls = false);
  ~Plugin();  // closes the plug-in (effClose) and unloads the library

  AEffect* effect() const { return effect_; }
  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) const;

  int32_t UniqueId() const { return effect_->uniqueID; }
  int NumParams() const { return effect_->numParams; }
  int NumPrograms() const { return effect_->numPrograms; }
  int NumInputs() const { return effect_->numInputs; }
  int NumOutputs() const { return effect_->numOutputs; }
  int32_t Flags() const { return effect_->flags; }
  // Samples the plug-in says its output lags its input.
  int32_t InitialDelay() const { return effect_->initialDelay; }
  bool HasEditor() const { return (effect_->flags & effFlagsHasEditor) != 0; }

  std::string EffectName() const;
  std::string VendorString() const;
  std::string ProductString() const;
  int32_t VendorVersion() const;
  int32_t VstVersion() const;
  int32_t PlugCategory() const;

  std::string ParamName(int index) const;
  std::string ParamLabel(int index) const;
  std::string ParamDisplay(int index) const;
  float GetParam(int index) const;
  void SetParam(int index, float value) const;

  int GetProgram() const;
  void SetProgram(int program) const;
  std::string ProgramName() const;
  std::string ProgramNameIndexed(int index) const;
  void SetProgramName(const std::string& name) const;

  void SetSampleRate(float rate);
  void SetBlockSize(int frames);
  void Resume() const { Dispatch(effMainsChanged, 0, 1); }
  void SetTransport(Transport transport) { transport_ = transport; }
  void Suspend() const { Dispatch(effMainsChanged, 0, 0); }

  // Whether an input pin is connected, as the host answers audioMasterPinConnected (all
  // are, until said otherwise). ProcessSignal passes a null channel for an unconnected one.
  void SetInputConnected(int input, bool connected);
  bool InputConnected(int input) const;

  // One call of the plug-in's process or processReplacing.
  void ProcessBlock(float** inputs, float** outputs, int frames, ProcessMode mode) const;

  // Runs a whole signal through the plug-in in blocks of `blockSize` frames. The input's
  // channels are mapped onto the plug-in's inputs (a mono input feeds every input); the
  // result has the plug-in's output count.
  Channels ProcessSignal(const Channels& input, int blockSize, ProcessMode mode) const;

  // What the host callback saw.
  struct Automation {
    int index;
    float value;
  };
  struct Call {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
  };
  struct Record {
    int automateCalls = 0;
    int lastAutomatedIndex = -1;
    float lastAutomatedValue = 0.0f;
    std::vector<Automation> automations;  // every audioMasterAutomate, in order
    std::vector<Call> calls;              // every host call, in order, while RecordCalls is on
  };
  const Record& record() const { return record_; }
  // Keeps every host call in record().calls from now on (off at load: long renders stay lean).
  void RecordCalls(bool on) { recordCalls_ = on; }
  // The name of a host call's opcode ("audioMasterBeginEdit"), or null for one we do not know.
  static const char* HostCallName(int32_t opcode);
  // The callback the host gives every plug-in it loads; the effect's user field (or, during
  // the entry point, the plug-in being loaded) says whose settings it answers with.
  static intptr_t HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt);

  float sampleRate() const { return sampleRate_; }
  int blockSize() const { return blockSize_; }

  // ---- the plug-in's editor (VstHostEditor.cpp) ----
  // Opens it in `parent` (an X11 window handle), or offscreen with none; true when it opened.
  bool OpenEditor(void* parent = nullptr) const;
  void CloseEditor() const;
  // One idle call: the editor handles its window's events and redraws what changed.
  void IdleEditor() const;
  // The size the editor reports; false when it reports none.
  bool EditorSize(int* width, int* height) const;
  // Mouse input to an editor opened offscreen, in its pixels; false when it was not taken.
  bool EditorClick(int x, int y) const;
  bool EditorDrag(int fromX, int fromY, int toX, int toY, int steps = 4) const;
  // The editor's picture after an idle call (0xAARRGGBB, rows top-down); empty when closed.
  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  };
  Picture EditorPicture() const;

 private:
  void RecordAutomation(int32_t index, float value);
  bool EditorMouse(intptr_t call, int x, int y) const;

  Plugin() = default;
  std::string Text(int32_t opcode, int32_t index, size_t bufferSize) const;
  intptr_t PinConnectedAnswer(int32_t pin, intptr_t isOutput) const;

  platform::DynamicLibrary library_;
  AEffect* effect_ = nullptr;
  float sampleRate_ = 44100.0f;
  int blockSize_ = 512;
  VstTimeInfo timeInfo_{};
  Transport transport_ = Transport::Stopped;
  Record record_;
  bool recordCalls_ = false;
  uint32_t unconnectedInputs_ = 0;  // one bit per input pin
};

struct AudioFile {
  int sampleRate = 0;
  Channels channels;
  size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Reads or writes a sound file through libsndfile (WAV written as 32-bit float).
bool ReadAudioFile(const std::string& path, AudioFile& out, std::string* error = nullptr);
bool WriteAudioFile(const std::string& path, const AudioFile& file, std::string* error = nullptr);

}  // namespace vsthost
