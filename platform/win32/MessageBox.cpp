#include "platform/win32/MessageBox.h"

#include <cstdio>

namespace platform {
namespace {

// Writes text with its line breaks as spaces, so that a message stays one line.
void PutOneLine(const char* text) {
  for (const char* p = text; *p != 0; ++p) std::fputc(*p == '\n' || *p == '\r' ? ' ' : *p, stderr);
}

}  // namespace

void ShowMessage(const char* caption, const char* text) {
  PutOneLine(caption ? caption : "");
  std::fputs(": ", stderr);
  PutOneLine(text ? text : "");
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace platform
