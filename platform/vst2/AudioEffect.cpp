/*
 * Connects the C record a VST 2 host works with to the virtual methods of a plug-in object. The
 * host calls the function pointers in cEffect; the static functions behind them recover the object
 * from the record, check the arguments and call the virtuals. Opcodes reach the most derived
 * dispatcher first, and AudioEffectX passes those it does not handle to the base. Requests in the
 * other direction go through callHost. The object lives until effClose, which deletes it together
 * with the record.
 */
#include "platform/vst2/AudioEffect.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Text.h"

namespace {

// Plug-in code writes its texts into this scratch; the dispatcher then hands the host at
// most the interface's length, terminated.
constexpr size_t kTextScratch = 256;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Starts zeroed, so a plug-in method that writes nothing gives the host an empty text.
struct TextReply {
  char text[kTextScratch] = {};
  void CopyTo(void* ptr, int maxChars) const {
    // The size includes the terminator, hence one more than maxChars.
    platform::CopyText(static_cast<char*>(ptr), static_cast<size_t>(maxChars) + 1, text);
  }
  // printf shows a value that rounds to zero with the sign the value had ("-0.00"); a host
  // shows zero without one. A minus sign before a number whose digits are all zeros goes.
  void DropNegativeZeroSigns() {
    // Plug-in code filled the array, and the scan and strlen below need a terminator inside it.
    text[kTextScratch - 1] = 0;
    for (char* c = text; *c != 0; ++c) {
      // A minus after a digit or a point is taken as a separator, so "1-0" keeps it.
      if (c[0] != '-' || c[1] != '0' || (c > text && (IsDigit(c[-1]) || c[-1] == '.'))) continue;
      const char* end = c + 1;
      while (*end == '0' || *end == '.') ++end;
      // "-0.00 dB" becomes "0.00 dB", while "-0.05" stops at the 5 and stays. The length counted
      // from the minus equals the rest of the text plus its terminator, so the terminator moves
      // too.
      if (!IsDigit(*end)) std::memmove(c, c + 1, std::strlen(c));
    }
  }
};

bool IsUsableSampleRate(float rate) {
  return std::isfinite(rate) && rate >= 1.0f && rate <= AudioEffect::kHighestSampleRate;
}
bool IsUsableBlockSize(intptr_t size) { return size >= 1 && size <= INT_MAX; }
// Compares at full width before narrowing: 2000000 becomes 1048576, and smaller sizes pass
// unchanged.
int32_t PreparedBlockSize(intptr_t size) {
  return static_cast<int32_t>(size < AudioEffect::kLargestBlock ? size : AudioEffect::kLargestBlock);
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : numPrograms(numPrograms), numParams(numParams), audioMaster(audioMaster) {
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEffectClass;
  cEffect.process = processClass;
  cEffect.setParameter = setParameterClass;
  cEffect.getParameter = getParameterClass;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.flags = 0;
  cEffect.ioRatio = 1.0f;
  // The host hands back only the record; the static entry points find the object through this
  // field.
  cEffect.object = this;
  cEffect.uniqueID = FourCharCode('N', 'o', 'E', 'f');
  cEffect.version = 1;
  cEffect.processReplacing = processClassReplacing;
}

AudioEffect::~AudioEffect() = default;

// A negative count becomes 0. The member and the record change together, so the range checks here
// agree with what the host reads.
void AudioEffect::setNumPrograms(int32_t n) {
  numPrograms = n < 0 ? 0 : n;
  cEffect.numPrograms = numPrograms;
}

void AudioEffect::setNumParams(int32_t n) {
  numParams = n < 0 ? 0 : n;
  cEffect.numParams = numParams;
}

// Without a callback each request answers 0, which the wrappers below read as a host that did not
// reply: version 1, no time info, input connected.
intptr_t AudioEffect::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

int32_t AudioEffect::getMasterVersion() {
  int32_t version = static_cast<int32_t>(callHost(audioMasterVersion));
  return version == 0 ? 1 : version;
}

// The host returns the address as an integer; 0 becomes null, so callers must check before
// reading.
VstTimeInfo* AudioEffect::getTimeInfo(int32_t filter) {
  return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

bool AudioEffect::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }
bool AudioEffect::beginEdit(int32_t index) { return callHost(audioMasterBeginEdit, index) != 0; }
bool AudioEffect::endEdit(int32_t index) { return callHost(audioMasterEndEdit, index) != 0; }
bool AudioEffect::needIdle() { return callHost(audioMasterNeedIdle) != 0; }
bool AudioEffect::wantEvents(int32_t filter) { return callHost(audioMasterWantMidi, 0, filter) != 0; }
// The answer is inverted: 0 means connected, so a host that does not handle the request counts as
// connected.
bool AudioEffect::isInputConnected(int32_t input) { return callHost(audioMasterPinConnected, input) == 0; }

// Writes up to maxLen characters and a terminator, so text needs room for maxLen + 1. For example,
// -12.5 gives "-12.", which leaves four of the eight places for the fraction: "-12.5000".
void AudioEffect::float2string(float value, char* text, int32_t maxLen) {
  constexpr int kField = 8;
  if (text == nullptr || maxLen <= 0) return;
  char field[32];
  double v = value;
  const bool negative = v < 0.0;
  if (negative) v = -v;
  // The sign takes one place, so a negative value may have only seven integer digits. Not-a-number
  // fails every comparison and needs its own test.
  if (std::isnan(v) || v > (negative ? 9999999.0 : 99999999.0)) {
    platform::CopyText(text, static_cast<size_t>(maxLen) + 1, "Huge!");
    return;
  }
  const double integral = std::floor(v);
  int n = std::snprintf(field, sizeof field, "%s%.0f.", negative ? "-" : "", integral);
  const int fractionDigits = kField - n;
  if (fractionDigits > 0) {
    double fraction = (v - integral) * std::pow(10.0, fractionDigits);
    // Padding keeps the leading zeros of the fraction: 1.0625 gives 62500, printed in six places
    // as "1.062500". Taking the floor truncates, and keeps a fraction just below one from rounding
    // up to an extra digit.
    std::snprintf(field + n, sizeof field - static_cast<size_t>(n), "%0*.0f", fractionDigits, std::floor(fraction));
  }
  platform::CopyText(text, static_cast<size_t>(maxLen) + 1, field);
}

// Sets the plug-in's own value before telling the host, so a host that reads the parameter back
// during the call gets the new one.
void AudioEffect::setParameterAutomated(int32_t index, float value) {
  setParameter(index, value);
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      // The record is a member and goes with the object, so nothing may use either afterwards. The
      // instance must have been created with new.
      delete this;
      return 1;
    case effSetProgram:
      if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName: {
      if (ptr == nullptr) return 0;
      // Bounds the host's text to the interface's length before the plug-in sees it.
      char name[kVstMaxProgNameLen + 1];
      platform::CopyText(name, static_cast<const char*>(ptr));
      setProgramName(name);
      return 0;
    }
    case effGetProgramName: {
      if (ptr == nullptr) return 0;
      TextReply reply;
      getProgramName(reply.text);
      reply.CopyTo(ptr, kVstMaxProgNameLen);
      return 0;
    }
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: {
      if (ptr == nullptr) return 0;
      TextReply reply;
      // An index out of range leaves the reply empty, but it is still copied, so the host does not
      // read stale text.
      if (isParameterIndex(index)) {
        if (opcode == effGetParamLabel)
          getParameterLabel(index, reply.text);
        else if (opcode == effGetParamDisplay) {
          getParameterDisplay(index, reply.text);
          reply.DropNegativeZeroSigns();
        }
        else
          getParameterName(index, reply.text);
      }
      // This constant counts the terminator, unlike kVstMaxProgNameLen, hence the minus one.
      reply.CopyTo(ptr, kVstHostParamBufferLen - 1);
      return 0;
    }
    case effGetVu:
      // Scales 0..1 to 0..32767 and truncates, so 0.5 answers 16383.
      return static_cast<intptr_t>(getVu() * 32767.0f);
    case effSetSampleRate:
      if (IsUsableSampleRate(opt)) setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      if (IsUsableBlockSize(value)) setBlockSize(PreparedBlockSize(value));
      return 0;
    case effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    case effEditGetRect:
      if (editor == nullptr || ptr == nullptr) return 0;
      return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
      return editor ? (editor->open(ptr) ? 1 : 0) : 0;
    case effEditClose:
      if (editor) editor->close();
      return 0;
    case effEditIdle:
      if (editor) editor->idle();
      return 0;
    case effIdentify:
      return FourCharCode('N', 'v', 'E', 'f');
    case effGetChunk:
      // A non-zero index asks for the single preset, zero for the whole bank.
      return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
      // The upper bound keeps the size intact when it is narrowed to 32 bits.
      if (ptr == nullptr || value < 0 || value > INT_MAX) return 0;
      return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
      return 0;
  }
}

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case effCanBeAutomated:
      return isParameterIndex(index) && canParameterBeAutomated(index) ? 1 : 0;
    case effGetProgramNameIndexed: {
      if (ptr == nullptr || !isProgramIndex(index)) return 0;
      TextReply reply;
      bool ok = getProgramNameIndexed(static_cast<int32_t>(value), index, reply.text);
      // Copied even when the plug-in declines, unlike the name strings further down, which leave
      // the host's buffer untouched.
      reply.CopyTo(ptr, kVstMaxProgNameLen);
      return ok ? 1 : 0;
    }
    case effGetPlugCategory:
      return getPlugCategory();
    case effProcessEvents:
      return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effSetBlockSizeAndSampleRate:
      // The two settings are checked separately, so a bad rate does not discard a good block size.
      if (IsUsableBlockSize(value)) setBlockSize(PreparedBlockSize(value));
      if (IsUsableSampleRate(opt)) setSampleRate(opt);
      return 0;
    case effSetBypass:
      return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString: {
      if (ptr == nullptr) return 0;
      TextReply reply;
      bool ok;
      int maxChars;
      if (opcode == effGetEffectName) {
        ok = getEffectName(reply.text);
        maxChars = kVstMaxEffectNameLen - 1;
      } else if (opcode == effGetVendorString) {
        ok = getVendorString(reply.text);
        maxChars = kVstMaxVendorStrLen - 1;
      } else {
        ok = getProductString(reply.text);
        maxChars = kVstMaxProductStrLen - 1;
      }
      if (!ok) return 0;
      reply.CopyTo(ptr, maxChars);
      return 1;
    }
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      return ptr ? canDo(static_cast<const char*>(ptr)) : 0;
    case effGetTailSize:
      return getGetTailSize();
    case effGetVstVersion:
      return getVstVersion();
    case effStartProcess:
      return startProcess();
    case effStopProcess:
      return stopProcess();
    case effVendorSpecific:
      return vendorSpecific(index, value, ptr, opt);
    default:
      // Opcodes shared with the base, including effClose, are handled there.
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

intptr_t AudioEffect::dispatchEffectClass(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                          float opt) {
  return static_cast<AudioEffect*>(e->object)->dispatcher(opcode, index, value, ptr, opt);
}

void AudioEffect::processClass(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames) {
  if (sampleFrames <= 0 || inputs == nullptr || outputs == nullptr) return;
  static_cast<AudioEffect*>(e->object)->ProcessInPieces(inputs, outputs, sampleFrames, false);
}

void AudioEffect::processClassReplacing(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames) {
  if (sampleFrames <= 0 || inputs == nullptr || outputs == nullptr) return;
  static_cast<AudioEffect*>(e->object)->ProcessInPieces(inputs, outputs, sampleFrames, true);
}

// Splits 2500000 frames into two pieces of 1048576 and one of 402848, called in order so that the
// plug-in's state runs on as in one block. Calls within the limit pass straight through, as do
// those with more channels than the pointer arrays below can hold.
void AudioEffect::ProcessInPieces(float** inputs, float** outputs, int32_t sampleFrames, bool replacing) {
  const int32_t ins = cEffect.numInputs, outs = cEffect.numOutputs;
  if (sampleFrames <= kLargestBlock || ins > kMaxPieceChannels || outs > kMaxPieceChannels) {
    if (replacing)
      processReplacing(inputs, outputs, sampleFrames);
    else
      process(inputs, outputs, sampleFrames);
    return;
  }
  // An absent channel stays absent in every piece.
  float* pieceInputs[kMaxPieceChannels];
  float* pieceOutputs[kMaxPieceChannels];
  for (int32_t done = 0; done < sampleFrames; done += kLargestBlock) {
    const int32_t n = sampleFrames - done < kLargestBlock ? sampleFrames - done : kLargestBlock;
    // The host's arrays are left alone; only these local pointers advance by the frames already
    // done.
    for (int32_t c = 0; c < ins; ++c) pieceInputs[c] = inputs[c] ? inputs[c] + done : nullptr;
    for (int32_t c = 0; c < outs; ++c) pieceOutputs[c] = outputs[c] ? outputs[c] + done : nullptr;
    if (replacing)
      processReplacing(pieceInputs, pieceOutputs, n);
    else
      process(pieceInputs, pieceOutputs, n);
  }
}

void AudioEffect::setParameterClass(AEffect* e, int32_t index, float value) {
  auto* self = static_cast<AudioEffect*>(e->object);
  // Not-a-number has to be stopped here, because both comparisons of the clamp below are false for
  // it and would let it through. Otherwise 1.7 becomes 1 and -0.2 becomes 0.
  if (!self->isParameterIndex(index) || std::isnan(value)) return;
  self->setParameter(index, value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
}

float AudioEffect::getParameterClass(AEffect* e, int32_t index) {
  auto* self = static_cast<AudioEffect*>(e->object);
  return self->isParameterIndex(index) ? self->getParameter(index) : 0.0f;
}
