#include "hosts/vst2/VoiceTrackFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace voicetrack {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// The folder part of a path, with its closing slash; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A new file made from `prefix` and six random characters; its descriptor (and its name in
// `name`), or -1 with errno set.
int MakeUniqueFile(const std::string& prefix, std::string& name) {
  std::string pattern = prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  const int descriptor = ::mkstemp(buffer.data());
  if (descriptor >= 0) name = buffer.data();
  return descriptor;
}

// Closes the stream when one was made on the descriptor, else the descriptor itself.
void CloseFile(std::FILE*& stream, int& descriptor) {
  if (stream != nullptr) {
    std::fclose(stream);
  } else if (descriptor >= 0) {
    ::close(descriptor);
  }
  stream = nullptr;
  descriptor = -1;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() {
  CloseFile(stream_, descriptor_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool ReplacementFile::Open(const std::string& target, std::string& error) {
  Discard();
  target_ = target;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    error = target + ": is a folder, not a file name";
    return false;
  }
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    descriptor_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor_ < 0) error = target + ": cannot write there (" + Reason(errno) + ")";
    return descriptor_ >= 0;
  }
  // ".NAME.XXXXXX" in the target's folder: the rename stays within one file system.
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  descriptor_ = MakeUniqueFile(folder + "." + name + ".", temporary_);
  if (descriptor_ < 0) {
    const int cause = errno;
    error = target + ": cannot write there (" +
            (cause == ENOENT ? "the folder " + (folder.empty() ? std::string("./") : folder) + " does not exist"
                             : Reason(cause)) +
            ")";
    return false;
  }
  // The permissions a newly created file gets (mkstemp makes it private).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor_, 0666 & ~mask);
  return true;
}

std::FILE* ReplacementFile::Stream() {
  if (stream_ == nullptr && descriptor_ >= 0) stream_ = ::fdopen(descriptor_, "wb");
  return stream_;
}

bool ReplacementFile::Commit(std::string& error) {
  int cause = 0;
  if (stream_ != nullptr) {
    if (std::ferror(stream_) != 0) cause = errno != 0 ? errno : EIO;
    if (std::fflush(stream_) != 0 && cause == 0) cause = errno;
  }
  // A device or pipe cannot be synced; a file can.
  if (cause == 0 && !temporary_.empty() && ::fsync(descriptor_) != 0) cause = errno;
  const int closed = stream_ != nullptr ? std::fclose(stream_) : ::close(descriptor_);
  if (closed != 0 && cause == 0) cause = errno;
  stream_ = nullptr;
  descriptor_ = -1;
  if (cause == 0 && !temporary_.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0) cause = errno;
  if (cause != 0) {
    error = target_ + ": writing failed (" + Reason(cause) + "); nothing was written under that name";
    if (temporary_.empty()) error = target_ + ": writing failed (" + Reason(cause) + ")";
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

ScratchFile::~ScratchFile() {
  CloseFile(stream_, descriptor_);
  Unlink();
}

bool ScratchFile::Create(const std::string& target, std::string& error) {
  const std::string folder = FolderOf(target);
  const char* temporary = std::getenv("TMPDIR");
  const std::string fallback = std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/";
  // Beside a device or pipe (/dev/null, say) the temporary folder serves.
  struct stat existing {};
  const bool device = ::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode);
  for (const std::string& place : {device ? fallback : folder, fallback}) {
    descriptor_ = MakeUniqueFile(place + ".voice-track-scratch.", name_);
    if (descriptor_ >= 0) return true;
  }
  error = target + ": no room for the working files beside it or in " + fallback + " (" + Reason(errno) + ")";
  return false;
}

std::FILE* ScratchFile::Stream() {
  if (stream_ == nullptr && descriptor_ >= 0) {
    stream_ = ::fdopen(descriptor_, "w+b");
    buffer_ = std::make_unique<char[]>(kStreamBuffer);
    if (stream_ != nullptr) std::setvbuf(stream_, buffer_.get(), _IOFBF, kStreamBuffer);
  }
  return stream_;
}

void ScratchFile::Unlink() {
  if (!name_.empty()) ::unlink(name_.c_str());
  name_.clear();
}

}  // namespace voicetrack
