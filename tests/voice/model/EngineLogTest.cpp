// The engine log: texts cut at 1023 characters, printf rules, flushed before returning.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/voice/model/SoundTestSupport.h"
#include "voice/model/EngineLog.h"

namespace {

// Sends standard error to a file while it lives. The file is read without flushing the
// stream, so what the log left in the stream's buffer would be missing.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) : path_(path) {
    fflush(stderr);
    saved_ = dup(fileno(stderr));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, fileno(stderr));
    close(fd);
  }
  ~StderrToFile() { Restore(); }
  std::string TextSoFar() const {
    const auto bytes = soundtest::ReadBytes(path_);
    return std::string(bytes.begin(), bytes.end());
  }
  void Restore() {
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, fileno(stderr));
    close(saved_);
    saved_ = -1;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

TEST(EngineLog, WritesAtMost1023CharactersOfALongerText) {
  testsupport::TempFolder dir;
  EngineLog log;
  const std::string longText(3000, 'x');
  StderrToFile capture(dir / "err.txt");
  setvbuf(stderr, nullptr, _IOFBF, 8192);  // make the stream buffer, so only a flush shows text
  EngineLogPrintf(&log, "%s|%d", longText.c_str(), 7);
  const std::string written = capture.TextSoFar();
  setvbuf(stderr, nullptr, _IONBF, 0);
  capture.Restore();
  EXPECT_EQ(written, std::string(kEngineLogTextLength, 'x'));
}

TEST(EngineLog, FormatsByPrintfRulesAndFlushesAtOnce) {
  testsupport::TempFolder dir;
  EngineLog log;
  StderrToFile capture(dir / "err.txt");
  setvbuf(stderr, nullptr, _IOFBF, 8192);
  // The progress figure: the caller prints "%d%%%% " into a format first.
  char format[32];
  snprintf(format, sizeof format, "%d%%%% ", 42);
  EngineLogPrintf(&log, format);
  EngineLogPrintf(&log, "GetSoundData: error");
  EngineLogPrintf(&log, "%s %.2f\n", "frames", 1.5);
  const std::string written = capture.TextSoFar();
  setvbuf(stderr, nullptr, _IONBF, 0);
  capture.Restore();
  EXPECT_STREQ(format, "42%% ");
  EXPECT_EQ(written, "42% GetSoundData: errorframes 1.50\n");
}

TEST(EngineLog, WritesZeroBytesOfTheTextAsPrintfDoes) {
  testsupport::TempFolder dir;
  EngineLog log;
  StderrToFile capture(dir / "err.txt");
  // A document's unknown type code of zero bytes, as the document reader reports it.
  EngineLogPrintf(&log, "id %c%c%c%c\n", 'A', 0, 'B', 0);
  EngineLogPrintf(&log, "next");
  capture.Restore();
  EXPECT_EQ(capture.TextSoFar(), std::string("id A\0B\0\nnext", 12));
}

}  // namespace
