// The sound-file library: uncompressed AIFF, AIFF-C, WAVE and NeXT/Sun files (the latter
// also with G.711 u-law) read and written through the C run-time's buffered files.
//
// An open file is an AudioFileHandle; new files are made from an AudioFileSetup. Every
// per-track call names the single track kAudioFileTrack. Failures go to a replaceable
// error handler as a code and a fixed text, and the operations return -1, 0 or null.
// A handle belongs to one thread at a time; the error handler is one process-wide setting.
// File positions are 64-bit; frame counts and frame positions are 32-bit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int kAudioFileTrack = 1001;

constexpr int kAudioFileBigEndian = 501;
constexpr int kAudioFileLittleEndian = 502;
// The order of the caller's sample buffers after opening: this machine's own.
constexpr int kAudioFileHostOrder = kAudioFileLittleEndian;

constexpr int kSampleTwosComplement = 401;
constexpr int kSampleUnsigned = 402;
constexpr int kSampleFloat = 403;
constexpr int kSampleDouble = 404;

constexpr int kFileFormatAiffC = 1;
constexpr int kFileFormatAiff = 2;
constexpr int kFileFormatNext = 3;
constexpr int kFileFormatWave = 4;

constexpr int kCompressionG711MuLaw = 502;

// Miscellaneous AIFF chunks: "(c) ", "AUTH", "NAME", "ANNO", "APPL", "MIDI".
constexpr int kMiscCopyright = 201;
constexpr int kMiscAuthor = 202;
constexpr int kMiscName = 203;
constexpr int kMiscAnnotation = 204;
constexpr int kMiscApplication = 205;
constexpr int kMiscMidi = 206;

constexpr int kAudioFileInstrument = 2001;
constexpr int kInstBaseNote = 301;
constexpr int kInstDetune = 302;
constexpr int kInstLowNote = 303;
constexpr int kInstHighNote = 304;
constexpr int kInstLowVelocity = 305;
constexpr int kInstHighVelocity = 306;
constexpr int kInstGain = 307;
constexpr int kInstSustainLoopId = 308;
constexpr int kInstReleaseLoopId = 309;

constexpr uint32_t kAiffCVersionStamp = 0xA2805140u;

// The library's errors. Each value is the number a handler receives and a user reads in
// the printed line, so none may change.
enum class AudioFileError : int32_t {
  kNotImplemented = 0,
  kBadFileHandle = 1,
  kOpenFailed = 3,
  kCloseFailed = 4,
  kReadFailed = 5,
  kWriteFailed = 6,
  kSeekFailed = 7,
  kNoHandleMemory = 8,
  kBadAccessMode = 10,
  kNotOpenForWriting = 11,
  kNotOpenForReading = 12,
  kBadFileFormat = 13,
  kBadRate = 14,
  kBadChannels = 15,
  kBadSampleCount = 16,
  kBadSampleWidth = 17,
  kBadSeekMode = 18,
  kNoLoopMemory = 19,
  kNoMemory = 20,
  kBadLoopId = 21,
  kBadSampleFormat = 22,
  kBadSetup = 23,
  kBadTrackId = 24,
  kBadTrackCount = 25,
  kNoSetupMemory = 26,
  kBadLoopModeValue = 27,
  kBadInstrumentId = 28,
  kBadNumberOfLoops = 29,
  kBadNumberOfMarkers = 30,
  kBadMarkerId = 31,
  kBadMarkerPosition = 32,
  kBadNumberOfInstruments = 33,
  kNoAesData = 34,
  kBadMiscId = 35,
  kBadMiscCount = 36,
  kBadMiscSize = 37,
  kBadMiscType = 38,
  kBadMiscSeek = 39,
  kBadStringLength = 40,
  kBadRateConversion = 45,
  kBadFileSync = 46,
  kBadCodecSetup = 47,
  kBadCodecState = 48,
  kNoCodecLicense = 49,
  kUnsupportedCodec = 50,
  kBadInstrumentParamType = 51,
  kBadInstrumentParamId = 52,
  kBadByteOrder = 53,
  kBadFileFormatParam = 54,
  kBadCompressionParam = 55,
  kBadDataOffset = 56,
  kBadFrameCount = 57,
  kBadQueryType = 58,
  kBadQueryArgument = 59,
  kCodecRate8000 = 60,
  kRateConverted = 61,
  kBadHeader = 62,
  kBadFrameNumber = 63,
  kBadLoopCount = 64,
  kMediaSystemFailed = 65,
  kBadChunkHeader = 108,
  kBadFormChunk = 109,
  kBadSoundDataChunk = 110,
  kUnknownAiffChunk = 111,
  kBadCommonChunk = 112,
  kBadInstrumentChunk = 113,
  kBadMarkerChunk = 114,
  kCannotSkipChunk = 115,
  kUnknownLoopMode = 116,
};

struct AudioFileMarker {
  uint16_t id = 0;
  uint32_t position = 0;  // frame
  std::string name;
};

struct AudioFileLoop {
  uint32_t id = 0;
  uint16_t mode = 0;
  uint16_t startMarker = 1;
  uint16_t endMarker = 2;
  uint32_t count = 0;
};

struct AudioFileInstrument {
  uint32_t id = kAudioFileInstrument;
  int8_t baseNote = 60, detune = 0, lowNote = 0, highNote = 127, lowVelocity = 1, highVelocity = 127;
  uint16_t gain = 0;
  uint32_t sustainLoopId = 1;
  uint32_t releaseLoopId = 2;
};

struct AudioFileMisc {
  uint32_t id = 0;            // 1-based index
  uint32_t type = 0;          // kMiscCopyright .. kMiscMidi
  uint32_t size = 0;
  uint32_t filePosition = 0;  // where its data starts in the file
  uint32_t readPosition = 0;
};

struct AudioFileHandle;

// A codec reads and writes frames in place of the PCM reader and writer.
struct AudioFileCodec {
  uint32_t type;
  const char* name;
  int (*readFrames)(AudioFileHandle* h, int track, void* buffer, int frames);
  int (*writeFrames)(AudioFileHandle* h, int track, const void* buffer, int frames);
};

// The one codec: "G.711 u-law", for NeXT/Sun files of encoding 1.
extern const AudioFileCodec kMuLawCodec;

struct AudioFileHandle {
  FILE* file = nullptr;
  int32_t channels = 0;
  int32_t sampleWidth = 0;
  int32_t sampleFormat = 0;
  double rate = 0.0;
  int32_t frameCount = 0;
  int64_t dataOffset = 0;  // 0 while a file being written has no data section yet
  int32_t currentFrame = 0;
  int64_t dataSize = 0;
  int32_t fileByteOrder = kAudioFileBigEndian;
  int32_t virtualByteOrder = kAudioFileHostOrder;
  int32_t fileFormat = 0;
  std::vector<AudioFileMarker> markers;
  std::vector<AudioFileLoop> loops;
  std::vector<AudioFileInstrument> instruments;
  std::vector<AudioFileMisc> miscs;
  bool hasAesData = false;
  uint8_t aesData[24] = {};
  const AudioFileCodec* codec = nullptr;
  bool created = false;  // made with mode 'w': only such files are finished on close
};

struct AudioFileSetup {
  int32_t fileFormat = kFileFormatAiff;
  int32_t channels = 2;
  int32_t sampleWidth = 16;
  int32_t sampleFormat = kSampleTwosComplement;
  int32_t byteOrder = kAudioFileLittleEndian;
  double rate = 44100.0;
  std::vector<AudioFileLoop> loops;
  std::vector<AudioFileMarker> markers;
  std::vector<AudioFileInstrument> instruments;
  std::vector<AudioFileMisc> miscs;
  bool hasAesData = false;
  uint8_t aesData[24] = {};
  const AudioFileCodec* codec = nullptr;
};

// Opening and closing. A mode beginning with 'w' creates the file from setup; a mode
// beginning with 'r' opens an existing one and parses its header. A file that does not
// give channels >= 1, a width of 1..32 bits in a known sample format, a data section and
// a finite positive rate is refused with kBadHeader and null.
AudioFileHandle* AudioFileOpen(const char* path, const char* mode, AudioFileSetup* setup);
// Finishes a created file by its format, closes the file and frees the handle, whatever
// fails on the way. 0, or the first failure: -1 for a handle of no known format (kBadFileHandle).
int AudioFileClose(AudioFileHandle* h);

int AudioFileReadFrames(AudioFileHandle* h, int track, void* buffer, int frames);
int AudioFileWriteFrames(AudioFileHandle* h, int track, const void* buffer, int frames);
int AudioFileSeekFrame(AudioFileHandle* h, int track, int frame);
int AudioFileTellFrame(AudioFileHandle* h, int track);
int AudioFileGetFrameCount(AudioFileHandle* h, int track);
int AudioFileGetChannels(AudioFileHandle* h, int track);
void AudioFileGetSampleFormat(AudioFileHandle* h, int track, int* format, int* width);
double AudioFileGetRate(AudioFileHandle* h, int track);
int AudioFileGetFileFormat(AudioFileHandle* h, int* version);
double AudioFileGetFrameSize(AudioFileHandle* h, int track, int expand3to4);
int64_t AudioFileGetDataOffset(AudioFileHandle* h, int track);
int64_t AudioFileGetDataSize(AudioFileHandle* h, int track);
int AudioFileGetByteOrder(AudioFileHandle* h, int track);
int AudioFileGetVirtualByteOrder(AudioFileHandle* h, int track);
int AudioFileSetVirtualByteOrder(AudioFileHandle* h, int track, int order);

// Setups. The Init operations store their value without any check; AudioFileOpen checks.
AudioFileSetup* AudioFileNewSetup();
void AudioFileFreeSetup(AudioFileSetup* setup);
void AudioFileInitFileFormat(AudioFileSetup* setup, int format);
void AudioFileInitChannels(AudioFileSetup* setup, int track, int channels);
void AudioFileInitSampleFormat(AudioFileSetup* setup, int track, int format, int width);
void AudioFileInitByteOrder(AudioFileSetup* setup, int track, int order);
void AudioFileInitRate(AudioFileSetup* setup, int track, double rate);

// Errors. A handler receives the error's number, which its printed line shows.
using AudioFileErrorHandler = void (*)(int32_t code, const char* text);
// Installs handler (null silences every report) and returns the previous one.
AudioFileErrorHandler AudioFileSetErrorHandler(AudioFileErrorHandler handler);
// Writes "Sound file library: error <code>: <text>" and a newline to standard error.
void AudioFileDefaultErrorHandler(int32_t code, const char* text);
// The error's text; "unknown error" for a number the library has no text for.
const char* AudioFileErrorText(AudioFileError code);
// Passes the error's number and its text to the installed handler.
void AudioFileReportError(AudioFileError code);

// Instruments, loops and markers.
void AudioFileInitInstIds(AudioFileSetup* setup, const int* ids, int n);
int AudioFileGetInstIds(AudioFileHandle* h, int* ids);
int AudioFileSetInstParamLong(AudioFileHandle* h, int inst, int param, long value);
long AudioFileGetInstParamLong(AudioFileHandle* h, int inst, int param);
class ParamValueList;
int AudioFileSetInstParams(AudioFileHandle* h, int inst, ParamValueList* list, int n);
int AudioFileGetInstParams(AudioFileHandle* h, int inst, ParamValueList* list, int n);

void AudioFileInitLoopIds(AudioFileSetup* setup, int inst, const int* ids, int n);
int AudioFileGetLoopIds(AudioFileHandle* h, int inst, int* ids);
int AudioFileSetLoopMode(AudioFileHandle* h, int inst, int loop, int mode);
int AudioFileGetLoopMode(AudioFileHandle* h, int inst, int loop);
int AudioFileSetLoopCount(AudioFileHandle* h, int inst, int loop, int count);
int AudioFileGetLoopCount(AudioFileHandle* h, int inst, int loop);
void AudioFileSetLoopStart(AudioFileHandle* h, int inst, int loop, int marker);
int AudioFileGetLoopStart(AudioFileHandle* h, int inst, int loop);
void AudioFileSetLoopEnd(AudioFileHandle* h, int inst, int loop, int marker);
int AudioFileGetLoopEnd(AudioFileHandle* h, int inst, int loop);
void AudioFileSetLoopTrack(AudioFileHandle* h, int inst, int loop, int track);
int AudioFileGetLoopTrack(AudioFileHandle* h, int inst, int loop);
int AudioFileSetLoopStartFrame(AudioFileHandle* h, int inst, int loop, int frame);
int AudioFileSetLoopEndFrame(AudioFileHandle* h, int inst, int loop, int frame);
int AudioFileGetLoopStartFrame(AudioFileHandle* h, int inst, int loop);
int AudioFileGetLoopEndFrame(AudioFileHandle* h, int inst, int loop);

void AudioFileInitMarkIds(AudioFileSetup* setup, int track, const int* ids, int n);
void AudioFileInitMarkName(AudioFileSetup* setup, int track, int id, const char* name);
int AudioFileGetMarkIds(AudioFileHandle* h, int track, int* ids);
const char* AudioFileGetMarkName(AudioFileHandle* h, int track, int id);
int AudioFileGetMarkPosition(AudioFileHandle* h, int track, int id);
void AudioFileSetMarkPosition(AudioFileHandle* h, int track, int id, int frame);
