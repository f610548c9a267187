// Writing one chunk object as a whole file, as the engine reads its single-chunk data files
// (from the start of the file). Any thread.
#pragma once

#include <cstdio>
#include <string>

#include "voice/base/ChunkObject.h"
#include "voice/base/ChunkStream.h"

namespace model_data {

// True when the file was written and closed without an error.
inline bool WriteChunkFile(const std::string& path, ChunkObject& object) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  ChunkStream stream(file, 0);
  const ChunkResult result = object.Write(stream);
  return std::fclose(file) == 0 && result == ChunkResult::kOk;
}

}  // namespace model_data
