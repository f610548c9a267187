// The library's error table and its one process-wide error handler.
#include <cstdio>

#include "voice/model/AudioFile.h"

namespace {

// Turns an error code into fixed text and passes both to one replaceable handler. A report enters
// through AudioFileReportError, which looks the text up in a constant table and calls the handler
// held in a file-level pointer. That pointer is the only mutable state here, shared by the whole
// process, and it starts at the handler that prints to standard error, so reports work before any
// handler is installed. Reporting neither stops the caller nor returns a status, so the calling
// operation still has to return its own failure value.
struct ErrorText {
  AudioFileError code;
  const char* text;
};

// Searched by code, not indexed: the numbers have gaps, so kOpenFailed is 3 but sits at index 2.
// Row order therefore doesn't matter, but if a code appeared twice only its first row would be
// found. A new enumerator needs a row here, or it is reported as "unknown error".
constexpr ErrorText kErrorTexts[] = {
    {AudioFileError::kNotImplemented, "not implemented yet"},
    {AudioFileError::kBadFileHandle, "tried to use invalid filehandle"},
    {AudioFileError::kOpenFailed, "Unix open failed"},
    {AudioFileError::kCloseFailed, "Unix close failed"},
    {AudioFileError::kReadFailed, "Unix read failed"},
    {AudioFileError::kWriteFailed, "Unix write failed"},
    {AudioFileError::kSeekFailed, "Unix lseek failed"},
    {AudioFileError::kNoHandleMemory, "failed to allocate a filehandle structure"},
    {AudioFileError::kBadAccessMode, "unrecognized audio file access mode"},
    {AudioFileError::kNotOpenForWriting, "file not open for writing"},
    {AudioFileError::kNotOpenForReading, "file not open for reading"},
    {AudioFileError::kBadFileFormat, "unrecognized audio file format"},
    {AudioFileError::kBadRate, "invalid sample rate"},
    {AudioFileError::kBadChannels, "invalid number of channel"},
    {AudioFileError::kBadSampleCount, "invalid sample count"},
    {AudioFileError::kBadSampleWidth, "invalid sample width"},
    {AudioFileError::kBadSeekMode, "invalid seek mode"},
    {AudioFileError::kNoLoopMemory, "failed to allocate loop struct"},
    {AudioFileError::kNoMemory, "malloc failed somewhere"},
    {AudioFileError::kBadLoopId, "bad loop id"},
    {AudioFileError::kBadSampleFormat, "bad sample format"},
    {AudioFileError::kBadSetup, "bad file setup structure"},
    {AudioFileError::kBadTrackId, "no track corresponding to id"},
    {AudioFileError::kBadTrackCount, "wrong number of tracks for file format"},
    {AudioFileError::kNoSetupMemory, "failed to allocate a filesetup struct"},
    {AudioFileError::kBadLoopModeValue, "unrecognized loop mode value"},
    {AudioFileError::kBadInstrumentId, "invalid instrument id"},
    {AudioFileError::kBadNumberOfLoops, "bad number of loops"},
    {AudioFileError::kBadNumberOfMarkers, "bad number of markers"},
    {AudioFileError::kBadMarkerId, "bad marker id"},
    {AudioFileError::kBadMarkerPosition, "invalid marker position value"},
    {AudioFileError::kBadNumberOfInstruments, "invalid number of instruments"},
    {AudioFileError::kNoAesData, "no AES data"},
    {AudioFileError::kBadMiscId, "bad miscellaneous id"},
    {AudioFileError::kBadMiscCount, "bad miscellaneous count"},
    {AudioFileError::kBadMiscSize, "bad miscellaneous size"},
    {AudioFileError::kBadMiscType, "bad miscellaneous type"},
    {AudioFileError::kBadMiscSeek, "bad miscellaneous seek"},
    {AudioFileError::kBadStringLength, "invalid string length"},
    {AudioFileError::kBadRateConversion, "bad rate conversion"},
    {AudioFileError::kBadFileSync, "bad file synchronization"},
    {AudioFileError::kBadCodecSetup, "improperly configured codec"},
    {AudioFileError::kBadCodecState, "invalid codec state: can't recover"},
    {AudioFileError::kNoCodecLicense, "no license available for codec"},
    {AudioFileError::kUnsupportedCodec, "unsupported codec type"},
    {AudioFileError::kBadInstrumentParamType, "invalid instrument parameter type"},
    {AudioFileError::kBadInstrumentParamId, "invalid instrument parameter id"},
    {AudioFileError::kBadByteOrder, "bad file byte order"},
    {AudioFileError::kBadFileFormatParam, "unrecognized file format parameter"},
    {AudioFileError::kBadCompressionParam, "unrecognized compression parameter"},
    {AudioFileError::kBadDataOffset, "bad data offset"},
    {AudioFileError::kBadFrameCount, "bad frame count"},
    {AudioFileError::kBadQueryType, "bad query type"},
    {AudioFileError::kBadQueryArgument, "bad argument to query"},
    {AudioFileError::kCodecRate8000, "using 8k instead of codec rate 8012"},
    {AudioFileError::kRateConverted, "warning about rate conversion used"},
    {AudioFileError::kBadHeader, "failed to parse header"},
    {AudioFileError::kBadFrameNumber, "bad frame number"},
    {AudioFileError::kBadLoopCount, "bad loop count"},
    {AudioFileError::kMediaSystemFailed, "error in media subsystem call"},
    {AudioFileError::kBadChunkHeader, "failed to parse chunk header"},
    {AudioFileError::kBadFormChunk, "failed to parse FORM chunk"},
    {AudioFileError::kBadSoundDataChunk, "failed to parse SSND chunk"},
    {AudioFileError::kUnknownAiffChunk, "unrecognized AIFF/AIFF-C chunk id"},
    {AudioFileError::kBadCommonChunk, "failed to parse COMM chunk"},
    {AudioFileError::kBadInstrumentChunk, "failed to parse INST chunk"},
    {AudioFileError::kBadMarkerChunk, "failed to parse MARK chunk"},
    {AudioFileError::kCannotSkipChunk, "failed to skip unsupported chunk"},
    {AudioFileError::kUnknownLoopMode, "unrecognized loop mode (forw, etc)"},
};

// Null is a valid value and means silence. The initial value is a constant address, set before any
// dynamic initialization runs, so a report from another file's static constructor already finds
// the default handler.
AudioFileErrorHandler gErrorHandler = AudioFileDefaultErrorHandler;

}  // namespace

// The result points to a string literal: it is never null, stays valid for the whole run and must
// not be freed.
const char* AudioFileErrorText(AudioFileError code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  // Reached for a number cast to the enum without a row, such as 2.
  return "unknown error";
}

// For kBadRate the line reads "Sound file library: error 14: invalid sample rate". The text must
// not be null, since it goes straight to fputs.
void AudioFileDefaultErrorHandler(int32_t code, const char* text) {
  // The cast makes the argument match %ld whatever type int32_t is on the platform.
  fprintf(stderr, "Sound file library: error %ld: ", static_cast<long>(code));
  // Written with fputs rather than as a format, so a percent sign in the text prints as itself.
  fputs(text, stderr);
  fputs("\n", stderr);
}

// To silence reports for a while, pass null, keep the result and pass it back later. The result
// may itself be null, if reports were already off.
AudioFileErrorHandler AudioFileSetErrorHandler(AudioFileErrorHandler handler) {
  AudioFileErrorHandler previous = gErrorHandler;
  gErrorHandler = handler;
  return previous;
}

void AudioFileReportError(AudioFileError code) {
  // The handler runs on the reporting thread, before this returns. With no handler installed, the
  // table search is skipped too.
  if (gErrorHandler != nullptr) gErrorHandler(static_cast<int32_t>(code), AudioFileErrorText(code));
}
