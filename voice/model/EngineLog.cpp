#include "voice/model/EngineLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void EngineLogPrintf(EngineLog* /*log*/, const char* format, ...) {
  char text[kEngineLogTextLength + 1];
  text[0] = 0;
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Every formatted character goes out, a zero byte that "%c" made included, as printf
  // would write it: a type code of zero bytes in a message keeps the line end after it.
  const size_t count =
      length < 0 ? std::strlen(text) : std::min(static_cast<size_t>(length), static_cast<size_t>(kEngineLogTextLength));
  fwrite(text, 1, count, stderr);
  fflush(stderr);
}
