// Binary interface between a VST 2 host and a plug-in, as the suite's plug-ins and test
// hosts use it on x86-64 Linux. Written from the published facts of the interface.
#pragma once

#include <cstddef>
#include <cstdint>

// Host and plug-in meet in one AEffect record: the host drives the plug-in through the function
// pointers in it, and the plug-in calls back through audioMasterCallback. Most requests go through
// the dispatcher as an opcode, whose meaning decides how index, value, ptr and opt are read;
// parameters and audio have direct pointers of their own. The callback works before any AEffect
// exists, since the entry point asks for the version with a null effect. Both sides are built
// separately, so the numbers and field offsets below are a contract and must not be changed.
struct AEffect;
struct VstEvents;  // passed through opaquely: no plug-in here reads events

using audioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt);
using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                           void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32_t sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);

// Puts the first character in the top byte, so 'V','s','t','P' gives 0x56737450. Going through
// unsigned char keeps a character of 0x80 or above from sign-extending over the bytes to its left,
// and shifting as uint32_t avoids signed overflow.
constexpr int32_t FourCharCode(char a, char b, char c, char d) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32_t kEffectMagic = FourCharCode('V', 's', 't', 'P');

// Field order and natural alignment make the layout; a field that is added, moved or resized
// shifts what the other side reads.
struct AEffect {
  int32_t magic;
  // Pointers are 8-aligned, so four bytes of padding follow magic and this lands at 8, not 4.
  AEffectDispatcherProc dispatcher;
  AEffectProcessProc process;  // accumulating
  AEffectSetParameterProc setParameter;
  AEffectGetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  // flags ends at 60; another four bytes of padding bring this to 64.
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueID;
  int32_t version;
  // Overwrites the outputs, where process adds to them; announced by effFlagsCanReplacing.
  AEffectProcessProc processReplacing;
  // Used by hosts when effFlagsCanDoubleReplacing is set.
  AEffectProcessDoubleProc processDoubleReplacing;
  char future[56];
};

// These offsets hold for 8-byte pointers; a 32-bit build stops here, with dispatcher at 4.
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64);
static_assert(offsetof(AEffect, reserved2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
// The last pointer ends at 136, and the 56 reserved bytes complete 192.
static_assert(sizeof(AEffect) == 192);

// Single bits joined with OR in AEffect::flags: an editor, replacing and chunks give 1 + 16 + 32 =
// 49.
enum VstAEffectFlags : int32_t {
  effFlagsHasEditor = 1,
  effFlagsHasVu = 4,  // declared by plug-ins built on the 2.3 interface
  effFlagsCanMono = 8,  // the same
  effFlagsCanReplacing = 16,
  effFlagsProgramChunks = 32,
  effFlagsIsSynth = 256,
  effFlagsNoSoundInStop = 512,
  effFlagsCanDoubleReplacing = 4096,
};

// Dispatcher opcodes, plug-in side.
enum AEffectOpcodes : int32_t {
  // Each value is written out because the numbering has gaps, as from 15 to 19; implicit numbering
  // would shift later opcodes.
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgram = 3,
  effSetProgramName = 4,
  effGetProgramName = 5,
  effGetParamLabel = 6,
  effGetParamDisplay = 7,
  effGetParamName = 8,
  effGetVu = 9,
  // The rate travels in opt, while effSetBlockSize passes its size in value.
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
  // ptr is the address of an ERect pointer that the plug-in sets, so the rectangle must outlive
  // the call.
  effEditGetRect = 13,
  effEditOpen = 14,
  effEditClose = 15,
  effEditIdle = 19,
  effIdentify = 22,
  // ptr is the address of a data pointer that the plug-in sets, and the answer is the size in
  // bytes; the data must stay valid after the return.
  effGetChunk = 23,
  effSetChunk = 24,
  effProcessEvents = 25,
  effCanBeAutomated = 26,
  effString2Parameter = 27,
  effGetProgramNameIndexed = 29,
  effGetInputProperties = 33,
  effGetOutputProperties = 34,
  effGetPlugCategory = 35,
  effSetBlockSizeAndSampleRate = 43,
  effSetBypass = 44,
  effGetEffectName = 45,
  effGetVendorString = 47,
  effGetProductString = 48,
  effGetVendorVersion = 49,
  effVendorSpecific = 50,
  effCanDo = 51,
  effGetTailSize = 52,
  effGetParameterProperties = 56,
  effGetVstVersion = 58,
  effBeginSetProgram = 67,
  effEndSetProgram = 68,
  effStartProcess = 71,
  effStopProcess = 72,
};

// Host callback opcodes.
enum AudioMasterOpcodes : int32_t {
  audioMasterAutomate = 0,
  // The entry point sends this first; an answer of 0 makes it return no plug-in.
  audioMasterVersion = 1,
  audioMasterCurrentId = 2,
  audioMasterIdle = 3,
  audioMasterPinConnected = 4,  // index: the pin, value: 0 input, 1 output; answers 0 when connected
  audioMasterWantMidi = 6,
  audioMasterGetTime = 7,
  audioMasterIOChanged = 13,
  audioMasterNeedIdle = 14,
  audioMasterSizeWindow = 15,
  audioMasterGetSampleRate = 16,
  audioMasterGetBlockSize = 17,
  audioMasterGetCurrentProcessLevel = 23,
  audioMasterGetVendorString = 32,
  audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34,
  audioMasterCanDo = 37,
  audioMasterGetLanguage = 38,
  audioMasterGetDirectory = 41,
  audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43,
  audioMasterEndEdit = 44,
};

// Text limits of the interface; every length counts the characters before the terminator.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;       // the old rule; hosts give at least 64 bytes
constexpr int kVstHostParamBufferLen = 64;  // what hosts actually pass for parameter texts
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
// A name of full length needs 33 bytes with its terminator.
constexpr int kVstMaxEffectNameLen = 32;

enum VstPlugCategory : int32_t {
  kPlugCategUnknown = 0,
  kPlugCategEffect = 1,
  kPlugCategSynth = 2,
  kPlugCategAnalysis = 3,
  kPlugCategMastering = 4,
  kPlugCategSpacializer = 5,
  kPlugCategRoomFx = 6,
  kPlugCategRestoration = 8,
  kPlugCategOfflineProcess = 9,
  kPlugCategGenerator = 11,
};

// Top comes before left: {0, 0, 300, 400} is 400 wide and 300 high.
struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// Eight doubles and then six 32-bit integers make 88 bytes without padding. No assertion guards
// this layout, so keep the order by hand.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  // Read a field that has a "Valid" bit only when that bit is set here.
  int32_t flags;
};

// Transport state and field validity share one word: playing with valid ppqPos and tempo is 2 +
// 512 + 1024 = 1538.
enum VstTimeInfoFlags : int32_t {
  kVstTransportChanged = 1,
  kVstTransportPlaying = 2,
  kVstTransportCycleActive = 4,
  kVstTransportRecording = 8,
  kVstNanosValid = 256,
  kVstPpqPosValid = 512,
  kVstTempoValid = 1024,
  kVstBarsValid = 2048,
  kVstCyclePosValid = 4096,
  kVstTimeSigValid = 8192,
  kVstSmpteValid = 16384,
  kVstClockValid = 32768,
};
