// Helpers of the voice tests: files in memory, chunk bytes, and the independent reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "voice/base/ChunkObject.h"

namespace voice_test {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An anonymous read-write file holding `bytes`, positioned at its start.
inline File FileWith(const std::vector<uint8_t>& bytes) {
  File file(std::tmpfile());
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  std::rewind(file.get());
  return file;
}

inline std::vector<uint8_t> FileBytes(std::FILE* file) {
  std::fflush(file);
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::rewind(file);
  if (size > 0) (void)std::fread(bytes.data(), 1, bytes.size(), file);
  return bytes;
}

// The bytes of `chunk` written at the start of a fresh file in seek mode.
inline std::vector<uint8_t> ChunkBytes(ChunkObject& chunk) {
  File file(std::tmpfile());
  ChunkStream stream(file.get(), 0);
  chunk.Write(stream);
  return FileBytes(file.get());
}

inline std::vector<uint8_t> ReadBinary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string DataPath(const char* name) { return std::string(SUITE_SOURCE_DIR) + "/tests/voice/data/" + name; }

// Runs a command and returns what it printed.
inline std::string Run(const std::string& command) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// What the independent reader (Python's struct, from the layout tables) makes of a file.
inline std::string ReadWithPython(const std::vector<uint8_t>& bytes) {
  char path[] = "/tmp/voice-env-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  std::FILE* f = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string out = Run("/usr/bin/python3 " + std::string(SUITE_SOURCE_DIR) + "/tests/voice/env_chunk.py read " + path);
  std::remove(path);
  return out;
}

}  // namespace voice_test
