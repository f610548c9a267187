// The fuzz input as a file the library can open by path: an anonymous in-memory file,
// reached through /proc/self/fd.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "voice/model/AudioFile.h"

class FuzzFile {
 public:
  FuzzFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("fuzz-input", 0);
    if (fd_ >= 0 && size > 0 && write(fd_, data, size) != static_cast<ssize_t>(size)) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~FuzzFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

// The input with the magic words of one format forced in, so that every run reaches that
// format's parser.
inline std::vector<uint8_t> WithMagic(const uint8_t* data, size_t size, const char* first, const char* third) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < 12) bytes.resize(12, 0);
  std::memcpy(bytes.data(), first, 4);
  if (third != nullptr) std::memcpy(bytes.data() + 8, third, 4);
  return bytes;
}

// Opens, reads a bounded number of frames in pieces, seeks and reads again, asks every
// getter, closes.
inline void ExerciseSoundFile(const std::vector<uint8_t>& bytes) {
  AudioFileSetErrorHandler(nullptr);
  FuzzFile file(bytes.data(), bytes.size());
  if (!file.ok()) return;
  AudioFileHandle* h = AudioFileOpen(file.path().c_str(), "rb", nullptr);
  if (h == nullptr) return;
  const int channels = AudioFileGetChannels(h, kAudioFileTrack);
  const int frames = AudioFileGetFrameCount(h, kAudioFileTrack);
  if (channels < 1 || frames < 0) __builtin_trap();  // the opener must refuse such files
  // A frame takes at least one byte of the file, so the buffer stays within the file's size.
  const int piece = std::min(frames, 256);
  if (piece > 0) {
    std::vector<int32_t> buffer(static_cast<size_t>(channels) * static_cast<size_t>(piece));
    for (int done = 0; done < frames && done < 64 * piece; done += piece)
      AudioFileReadFrames(h, kAudioFileTrack, buffer.data(), piece);
    AudioFileSeekFrame(h, kAudioFileTrack, frames / 2);
    AudioFileReadFrames(h, kAudioFileTrack, buffer.data(), piece);
  }
  int format = 0, width = 0, version = 0;
  AudioFileGetSampleFormat(h, kAudioFileTrack, &format, &width);
  AudioFileGetFileFormat(h, &version);
  AudioFileGetFrameSize(h, kAudioFileTrack, 1);
  std::vector<int> ids(static_cast<size_t>(AudioFileGetMarkIds(h, kAudioFileTrack, nullptr)) + 1);
  AudioFileGetMarkIds(h, kAudioFileTrack, ids.data());
  for (size_t i = 0; i + 1 < ids.size(); ++i) AudioFileGetMarkName(h, kAudioFileTrack, ids[i]);
  AudioFileGetLoopStartFrame(h, 0, 1);
  AudioFileGetInstParamLong(h, kAudioFileInstrument, kInstGain);
  AudioFileClose(h);
}
