// The voice engine's log: progress, warnings and errors as printf-style texts on the
// standard error stream. Keeps no state; each call formats into a buffer of its own,
// so any thread may call it.
#pragma once

class EngineLog {
 public:
  EngineLog() = default;
  ~EngineLog() = default;
};

// Formats one text (at most kEngineLogTextLength characters; longer output is cut),
// writes it to standard error without adding a newline and flushes the stream.
constexpr int kEngineLogTextLength = 1023;
void EngineLogPrintf(EngineLog* log, const char* format, ...);
