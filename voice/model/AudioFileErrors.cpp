// The library's error table and its one process-wide error handler.
#include <cstdio>

#include "voice/model/AudioFile.h"

namespace {

struct ErrorText {
  int code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {0, "not implemented yet"},
    {1, "tried to use invalid filehandle"},
    {3, "Unix open failed"},
    {4, "Unix close failed"},
    {5, "Unix read failed"},
    {6, "Unix write failed"},
    {7, "Unix lseek failed"},
    {8, "failed to allocate a filehandle structure"},
    {10, "unrecognized audio file access mode"},
    {11, "file not open for writing"},
    {12, "file not open for reading"},
    {13, "unrecognized audio file format"},
    {14, "invalid sample rate"},
    {15, "invalid number of channel"},
    {16, "invalid sample count"},
    {17, "invalid sample width"},
    {18, "invalid seek mode"},
    {19, "failed to allocate loop struct"},
    {20, "malloc failed somewhere"},
    {21, "bad loop id"},
    {22, "bad sample format"},
    {23, "bad file setup structure"},
    {24, "no track corresponding to id"},
    {25, "wrong number of tracks for file format"},
    {26, "failed to allocate a filesetup struct"},
    {27, "unrecognized loop mode value"},
    {28, "invalid instrument id"},
    {29, "bad number of loops"},
    {30, "bad number of markers"},
    {31, "bad marker id"},
    {32, "invalid marker position value"},
    {33, "invalid number of instruments"},
    {34, "no AES data"},
    {35, "bad miscellaneous id"},
    {36, "bad miscellaneous count"},
    {37, "bad miscellaneous size"},
    {38, "bad miscellaneous type"},
    {39, "bad miscellaneous seek"},
    {40, "invalid string length"},
    {45, "bad rate conversion"},
    {46, "bad file synchronization"},
    {47, "improperly configured codec"},
    {48, "invalid codec state: can't recover"},
    {49, "no license available for codec"},
    {50, "unsupported codec type"},
    {51, "invalid instrument parameter type"},
    {52, "invalid instrument parameter id"},
    {53, "bad file byte order"},
    {54, "unrecognized file format parameter"},
    {55, "unrecognized compression parameter"},
    {56, "bad data offset"},
    {57, "bad frame count"},
    {58, "bad query type"},
    {59, "bad argument to query"},
    {60, "using 8k instead of codec rate 8012"},
    {61, "warning about rate conversion used"},
    {62, "failed to parse header"},
    {63, "bad frame number"},
    {64, "bad loop count"},
    {65, "error in media subsystem call"},
    {108, "failed to parse chunk header"},
    {109, "failed to parse FORM chunk"},
    {110, "failed to parse SSND chunk"},
    {111, "unrecognized AIFF/AIFF-C chunk id"},
    {112, "failed to parse COMM chunk"},
    {113, "failed to parse INST chunk"},
    {114, "failed to parse MARK chunk"},
    {115, "failed to skip unsupported chunk"},
    {116, "unrecognized loop mode (forw, etc)"},
};

AudioFileErrorHandler gErrorHandler = AudioFileDefaultErrorHandler;

}  // namespace

const char* AudioFileErrorText(int code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return "unknown error";
}

void AudioFileDefaultErrorHandler(int32_t code, const char* text) {
  fprintf(stderr, "Sound file library: error %ld: ", static_cast<long>(code));
  fputs(text, stderr);
  fputs("\n", stderr);
}

AudioFileErrorHandler AudioFileSetErrorHandler(AudioFileErrorHandler handler) {
  AudioFileErrorHandler previous = gErrorHandler;
  gErrorHandler = handler;
  return previous;
}

void AudioFileReportError(int code) {
  if (gErrorHandler != nullptr) gErrorHandler(code, AudioFileErrorText(code));
}
