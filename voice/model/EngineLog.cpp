#include "voice/model/EngineLog.h"

#include <cstdarg>
#include <cstdio>

void EngineLogPrintf(EngineLog* /*log*/, const char* format, ...) {
  char text[kEngineLogTextLength + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fputs(text, stderr);
  fflush(stderr);
}
