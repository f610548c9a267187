/*
 * Loads a VST 2 plug-in from a shared library, drives it through its effect structure and answers
 * the calls it makes back to the host. Load finds the entry point, checks the effect it returns,
 * links it to the Plugin object and opens it; after that, most methods are thin wrappers around
 * Dispatch. HostCallback answers from the rate, block size, transport and pin state kept in the
 * same object. ProcessSignal cuts a whole signal into blocks for ProcessBlock, and two helpers
 * read and write sound files through libsndfile.
 */
#include "hosts/vst2/VstHost.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace vsthost {
namespace {

// The VST 2 way of writing version 2.4, given to plug-ins that ask which interface the host
// speaks.
constexpr intptr_t kHostVstVersion = 2400;
constexpr size_t kHostTextBuffer = 256;  // hosts give more than the interface promises

// The plug-in being created on this thread. Its entry point may already call the host while the
// effect has no user pointer yet, and HostCallback then finds its object here. Being per thread,
// it keeps loads on different threads apart.
thread_local Plugin* loadingPlugin = nullptr;

// Callers that do not want the reason may pass a null pointer.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

// The one function plug-ins call to reach the host. It is static because the interface takes a
// plain function pointer, so the object has to be found again on every call. Requests it does not
// know are answered with 0.
intptr_t Plugin::HostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt) {
  // The effect may be null, or its user pointer not yet set, while the entry point is still
  // running. self can be null even after this, so the cases below test it.
  Plugin* self = effect && effect->user ? static_cast<Plugin*>(effect->user) : loadingPlugin;
  // Recorded before the answer is worked out, so requests that end in the default case are kept
  // too. The data pointer is left out of the record.
  if (self && self->recordCalls_) self->record_.calls.push_back({opcode, index, value, opt});
  switch (opcode) {
    case audioMasterVersion:
      return kHostVstVersion;
    case audioMasterAutomate:
      if (self) self->RecordAutomation(index, opt);
      return 0;
    case audioMasterGetSampleRate:
      // The answer is an integer, so a fractional rate loses its fraction.
      return self ? static_cast<intptr_t>(self->sampleRate_) : 0;
    case audioMasterGetBlockSize:
      return self ? self->blockSize_ : 0;
    case audioMasterGetTime:
      // A 0 here reads as a null pointer, which tells the plug-in that the host has no time
      // information.
      if (self == nullptr || self->transport_ == Transport::Absent) return 0;
      self->timeInfo_.flags = self->transport_ == Transport::Playing ? kVstTransportPlaying : 0;
      self->timeInfo_.sampleRate = self->sampleRate_;
      self->timeInfo_.tempo = 120.0;
      self->timeInfo_.timeSigNumerator = 4;
      self->timeInfo_.timeSigDenominator = 4;
      (void)value;
      // The plug-in gets the address of a member, not a copy: it lasts as long as the Plugin
      // object, and the next request writes over the same structure.
      return reinterpret_cast<intptr_t>(&self->timeInfo_);
    case audioMasterGetVendorString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "Quarlith test host");
      return ptr ? 1 : 0;
    case audioMasterGetProductString:
      if (ptr) std::strcpy(static_cast<char*>(ptr), "vst2-host");
      return ptr ? 1 : 0;
    case audioMasterGetVendorVersion:
      return 1;
    case audioMasterGetCurrentProcessLevel:
      return 0;
    case audioMasterPinConnected:
      return self ? self->PinConnectedAnswer(index, value) : 0;
    default:
      return 0;
  }
}

// Turns a recorded opcode into its readable name. The answer is null for an opcode outside the
// table, so callers have to allow for that.
const char* Plugin::HostCallName(int32_t opcode) {
  struct Name {
    int32_t opcode;
    const char* name;
  };
// Builds the number and the text from one word, so the two cannot drift apart.
#define HOST_CALL(name) {name, #name}
  static constexpr Name kNames[] = {
      HOST_CALL(audioMasterAutomate), HOST_CALL(audioMasterVersion),
      HOST_CALL(audioMasterCurrentId), HOST_CALL(audioMasterIdle),
      HOST_CALL(audioMasterWantMidi), HOST_CALL(audioMasterGetTime),
      HOST_CALL(audioMasterIOChanged), HOST_CALL(audioMasterNeedIdle),
      HOST_CALL(audioMasterSizeWindow), HOST_CALL(audioMasterGetSampleRate),
      HOST_CALL(audioMasterGetBlockSize), HOST_CALL(audioMasterGetCurrentProcessLevel),
      HOST_CALL(audioMasterGetVendorString), HOST_CALL(audioMasterGetProductString),
      HOST_CALL(audioMasterGetVendorVersion), HOST_CALL(audioMasterCanDo),
      HOST_CALL(audioMasterGetLanguage), HOST_CALL(audioMasterPinConnected),
      HOST_CALL(audioMasterGetDirectory), HOST_CALL(audioMasterUpdateDisplay),
      HOST_CALL(audioMasterBeginEdit), HOST_CALL(audioMasterEndEdit),
  };
#undef HOST_CALL
  for (const Name& n : kNames)
    if (n.opcode == opcode) return n.name;
  return nullptr;
}

// Every early return destroys the half-built object, whose destructor copes with a missing effect.
// On success the effect is open and has been told the rate and block size.
std::unique_ptr<Plugin> Plugin::Load(const std::string& path, std::string* error, bool recordCalls) {
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->recordCalls_ = recordCalls;
  // The loader is given the full path, so it never searches its own folders for the name.
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).string();
  // When the path could not be made absolute, ec holds the reason and the library is not touched,
  // which is why the next line picks between two sources for the message.
  if (ec || !plugin->library_.Load(absolute)) {
    const std::string why = ec ? ec.message() : plugin->library_.LoadError();
    SetError(error, std::string("cannot load ") + path + ": " + why);
    return nullptr;
  }
  using Entry = AEffect* (*)(audioMasterCallback);
  auto entry = reinterpret_cast<Entry>(plugin->library_.Symbol("VSTPluginMain"));
  // Older plug-ins export their entry point under the name "main".
  if (entry == nullptr) entry = reinterpret_cast<Entry>(plugin->library_.Symbol("main"));
  if (entry == nullptr) {
    SetError(error, path + " exports neither VSTPluginMain nor main");
    return nullptr;
  }
  // Set only around the entry call. Once user is filled in below, the callback finds the object
  // through the effect.
  loadingPlugin = plugin.get();
  plugin->effect_ = entry(&Plugin::HostCallback);
  loadingPlugin = nullptr;
  if (plugin->effect_ == nullptr || plugin->effect_->magic != kEffectMagic) {
    SetError(error, path + ": the entry point gave no effect");
    // Cleared so that the destructor does not send closing calls through a structure that failed
    // the check.
    plugin->effect_ = nullptr;
    return nullptr;
  }
  // Has to precede effOpen, during which the plug-in may already ask for the rate or block size.
  // The object lives on the heap, so this address stays valid when the unique_ptr is moved.
  plugin->effect_->user = plugin.get();
  plugin->Dispatch(effOpen);
  plugin->SetSampleRate(plugin->sampleRate_);
  plugin->SetBlockSize(plugin->blockSize_);
  return plugin;
}

// The order matters: processing is switched off, then the effect is closed, and only then is the
// library unloaded, because both calls run code inside it.
Plugin::~Plugin() {
  if (effect_) {
    Dispatch(effMainsChanged, 0, 0);
    Dispatch(effClose);
  }
  library_.Free();
}

// Needs a loaded effect, as effect_ is not tested here. It is const because only the plug-in's
// state changes, not this object's.
intptr_t Plugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const {
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string Plugin::Text(int32_t opcode, int32_t index, size_t bufferSize) const {
  // At least 256 zeroed bytes, even when the interface promises fewer, since plug-ins may write
  // more than their allowance. If one writes nothing, the result is an empty string.
  std::vector<char> buffer(std::max(bufferSize, kHostTextBuffer), 0);
  Dispatch(opcode, index, 0, buffer.data());
  // The search for the terminator stops at the buffer's end, so text that fills it completely is
  // still read within bounds.
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

std::string Plugin::EffectName() const { return Text(effGetEffectName, 0, kVstMaxEffectNameLen); }
std::string Plugin::VendorString() const { return Text(effGetVendorString, 0, kVstMaxVendorStrLen); }
std::string Plugin::ProductString() const { return Text(effGetProductString, 0, kVstMaxProductStrLen); }
int32_t Plugin::VendorVersion() const { return static_cast<int32_t>(Dispatch(effGetVendorVersion)); }
int32_t Plugin::VstVersion() const { return static_cast<int32_t>(Dispatch(effGetVstVersion)); }
int32_t Plugin::PlugCategory() const { return static_cast<int32_t>(Dispatch(effGetPlugCategory)); }

std::string Plugin::ParamName(int index) const { return Text(effGetParamName, index, kVstHostParamBufferLen); }
std::string Plugin::ParamLabel(int index) const { return Text(effGetParamLabel, index, kVstHostParamBufferLen); }
std::string Plugin::ParamDisplay(int index) const { return Text(effGetParamDisplay, index, kVstHostParamBufferLen); }
float Plugin::GetParam(int index) const { return effect_->getParameter(effect_, index); }
void Plugin::SetParam(int index, float value) const { effect_->setParameter(effect_, index, value); }

int Plugin::GetProgram() const { return static_cast<int>(Dispatch(effGetProgram)); }
// The program number travels in the value argument; the index stays 0.
void Plugin::SetProgram(int program) const { Dispatch(effSetProgram, 0, program); }
std::string Plugin::ProgramName() const { return Text(effGetProgramName, 0, kVstMaxProgNameLen + 1); }

std::string Plugin::ProgramNameIndexed(int index) const {
  return Text(effGetProgramNameIndexed, index, kVstMaxProgNameLen + 1);
}

void Plugin::SetProgramName(const std::string& name) const {
  // The interface takes a pointer to writable memory, so the plug-in gets a copy with its own
  // terminator rather than the caller's string.
  std::vector<char> text(name.begin(), name.end());
  text.push_back(0);
  Dispatch(effSetProgramName, 0, 0, text.data());
}

void Plugin::SetSampleRate(float rate) {
  // Stored before the plug-in is told, so that it reads the new rate if it asks the host during
  // the call. SetBlockSize keeps the same order.
  sampleRate_ = rate;
  Dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void Plugin::SetBlockSize(int frames) {
  blockSize_ = frames;
  Dispatch(effSetBlockSize, 0, frames);
}

void Plugin::SetInputConnected(int input, bool connected) {
  // The state is a 32-bit mask with one bit per input, so other numbers are ignored. A set bit
  // means unconnected: disconnecting input 1 sets the bit of value 2.
  if (input < 0 || input >= 32) return;
  const uint32_t bit = 1u << input;
  unconnectedInputs_ = connected ? unconnectedInputs_ & ~bit : unconnectedInputs_ | bit;
}

bool Plugin::InputConnected(int input) const {
  // Inputs outside the mask count as connected, in line with SetInputConnected, which cannot
  // disconnect them.
  return input < 0 || input >= 32 || (unconnectedInputs_ & (1u << input)) == 0;
}

// The interface's answer is inverted: 0 when the pin is connected.
intptr_t Plugin::PinConnectedAnswer(int32_t pin, intptr_t isOutput) const {
  // With input 1 disconnected, asking about pin 1 gives 1 as an input and 0 as an output; output
  // pins are always reported as connected.
  return !isOutput && !InputConnected(pin) ? 1 : 0;
}

// The accumulating call adds to what the output buffers already hold, so the caller has to clear
// them first. The replacing call overwrites them.
void Plugin::ProcessBlock(float** inputs, float** outputs, int frames, ProcessMode mode) const {
  if (mode == ProcessMode::Accumulating)
    effect_->process(effect_, inputs, outputs, frames);
  else
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

Channels Plugin::ProcessSignal(const Channels& input, int blockSize, ProcessMode mode) const {
  const size_t frames = input.empty() ? 0 : input[0].size();
  const int numIn = std::max(NumInputs(), 0), numOut = std::max(NumOutputs(), 0);
  // Both pointer arrays get the larger of the two counts, so that in-place processing has a buffer
  // for each output even when the plug-in has fewer inputs than outputs.
  const int ioCount = std::max(numIn, numOut);
  Channels out(numOut, std::vector<float>(frames, 0.0f));
  // Block buffers as a host keeps them: one per channel, the block's length.
  Channels inBlock(ioCount, std::vector<float>(blockSize)), outBlock(ioCount, std::vector<float>(blockSize));
  std::vector<float*> inPtr(ioCount), outPtr(ioCount);
  for (size_t start = 0; start < frames; start += blockSize) {
    // The last block may be shorter: 1000 frames in blocks of 512 are processed as 512 and 488.
    const int n = static_cast<int>(std::min<size_t>(blockSize, frames - start));
    for (int ch = 0; ch < ioCount; ++ch) {
      // Inputs beyond the file's channels repeat its last one, so a mono file feeds both sides of
      // a stereo plug-in.
      const std::vector<float>& src = input.empty() ? inBlock[ch] : input[std::min<size_t>(ch, input.size() - 1)];
      std::copy_n(src.begin() + start, n, inBlock[ch].begin());
      // Cleared for every block, as accumulating would otherwise add to the previous block's
      // result.
      std::fill(outBlock[ch].begin(), outBlock[ch].end(), 0.0f);
      // A disconnected input is passed as a null pointer, while its buffer still exists and can
      // serve as the output in in-place mode.
      inPtr[ch] = InputConnected(ch) ? inBlock[ch].data() : nullptr;
      outPtr[ch] = mode == ProcessMode::ReplacingInPlace ? inBlock[ch].data() : outBlock[ch].data();
    }
    float** outs = outPtr.data();
    ProcessBlock(inPtr.data(), outs, n, mode);
    // Only the n frames of this block are copied, and only for real outputs; the extra buffers
    // that pad the arrays up to ioCount are left out.
    for (int ch = 0; ch < numOut; ++ch) std::copy_n(outs[ch], n, out[ch].begin() + start);
  }
  return out;
}

bool ReadAudioFile(const std::string& path, AudioFile& out, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    // With no file handle to ask, libsndfile reports the error of the last failed open when given
    // null.
    SetError(error, "cannot read " + path + ": " + sf_strerror(nullptr));
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * info.channels);
  sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  out.sampleRate = info.samplerate;
  // Sized by the frames actually read, which may be fewer than the header announced.
  out.channels.assign(info.channels, std::vector<float>(static_cast<size_t>(got)));
  for (sf_count_t i = 0; i < got; ++i)
    for (int ch = 0; ch < info.channels; ++ch) out.channels[ch][i] = interleaved[i * info.channels + ch];
  return true;
}

bool WriteAudioFile(const std::string& path, const AudioFile& file, std::string* error) {
  SF_INFO info{};
  info.samplerate = file.sampleRate;
  info.channels = static_cast<int>(file.channels.size());
  // Float samples keep values beyond full scale as they are, so an output that is too loud can
  // still be measured from the file.
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  if (out == nullptr) {
    SetError(error, "cannot write " + path + ": " + sf_strerror(nullptr));
    return false;
  }
  const size_t frames = file.frames();
  std::vector<float> interleaved(frames * info.channels);
  for (size_t i = 0; i < frames; ++i)
    for (int ch = 0; ch < info.channels; ++ch) interleaved[i * info.channels + ch] = file.channels[ch][i];
  sf_count_t written = sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(out);
  // The file is closed before this check, so it is released on the failure path too; what was
  // written so far stays on disk.
  if (written != static_cast<sf_count_t>(frames)) {
    SetError(error, "short write to " + path);
    return false;
  }
  return true;
}

}  // namespace vsthost
