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
// writes it to standard error without adding a newline and flushes the stream. Zero
// bytes the format makes ("%c" of 0) are written like any other character.
constexpr int kEngineLogTextLength = 1023;
void EngineLogPrintf(EngineLog* log, const char* format, ...);

// Progress of a long task as marks on the log: a percentage that is a multiple of five and
// differs from the last one shown is printed as the number, a percent sign and a blank.
class ProgressMarks {
 public:
  void Report(EngineLog* log, int percent) {
    if (percent % kStep != 0 || percent == last_) return;
    EngineLogPrintf(log, "%d%% ", percent);
    last_ = percent;
  }

 private:
  static constexpr int kStep = 5;
  int last_ = -1;
};
