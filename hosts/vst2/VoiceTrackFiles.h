// The voice-track tool's output files: each is written under a temporary name beside the
// name asked for and moved over it only when every write and the close succeeded, so a
// failed run never leaves a partial file under that name nor replaces what was there.
// A name that is not a regular file (a device such as /dev/null) is written in place.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace voicetrack {

// True when both names lead to one existing file (links, other spellings of the path).
bool SameFile(const std::string& a, const std::string& b);

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Removes the temporary file unless Commit moved it to its name.
  ~ReplacementFile();

  // Creates the temporary file beside `target`. False with the reason in `error`.
  bool Open(const std::string& target, std::string& error);
  int Descriptor() const { return descriptor_; }
  // A stream on the descriptor, made on first use; Commit flushes and closes it.
  std::FILE* Stream();
  // Flushes and syncs the file, closes it and gives it its name. False with the reason in
  // `error`, the target as it was.
  bool Commit(std::string& error);

 private:
  void Discard();

  std::string target_;
  std::string temporary_;  // empty when writing the target in place
  int descriptor_ = -1;
  std::FILE* stream_ = nullptr;
};

// A file of the tool's own while it runs: made beside `target` (in the temporary folder when
// that folder takes no new file), removed when the object goes; Unlink removes the name at
// once while the open file stays usable.
class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // False with the reason in `error`.
  bool Create(const std::string& target, std::string& error);
  const std::string& Name() const { return name_; }
  int Descriptor() const { return descriptor_; }
  // A read-write stream on the descriptor, made on first use, with a buffer that holds many
  // frames, so that the working file costs a system call per buffer rather than per frame.
  std::FILE* Stream();
  void Unlink();

 private:
  static constexpr size_t kStreamBuffer = 256 * 1024;

  std::string name_;
  int descriptor_ = -1;
  std::unique_ptr<char[]> buffer_;  // the stream's, outliving it
  std::FILE* stream_ = nullptr;
};

}  // namespace voicetrack
