// libFuzzer target: a track's frames read with and without the document's frame index. The
// harness writes a fixed document head: an "SMS2" chunk whose generic track holds one track
// of three regions; the fuzzed bytes after the first are the frame index (with an index,
// first byte bit 0; its length in the next two bytes) and the frame data that follows the
// chunks. Bit 1 keeps the file attached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"

namespace {

// The "GEN " chunk of a generic track with one track of regions of 0.3, 0.5 and 0.2 s.
std::vector<uint8_t> GenericChunk() {
  GenericTrack generic;
  generic.layout = 1;
  TrackChunk* track = generic.AddTrack(-1);
  for (double d : {0.3, 0.5, 0.2}) {
    auto* region = new RegionChunk();
    region->duration = d;
    track->AddRegion(region, -1);
  }
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  {
    ChunkStream stream(out, 0);
    generic.Write(stream);
  }
  std::fclose(out);
  std::vector<uint8_t> bytes(buffer, buffer + length);
  std::free(buffer);
  return bytes;
}

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const std::vector<uint8_t> generic = GenericChunk();
  const bool indexed = (data[0] & 1) != 0;
  const int32_t keep = (data[0] & 2) != 0 ? 1 : 0;
  size_t indexSize = indexed ? (static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8)) : 0;
  const size_t rest = size - 3;
  if (indexSize > rest) indexSize = rest;
  std::vector<uint8_t> bytes{'S', 'M', 'S', '2', 0, 0, 0, 0};
  Put32(bytes, static_cast<uint32_t>(indexSize));
  bytes.insert(bytes.end(), data + 3, data + 3 + indexSize);
  Put32(bytes, 1);
  bytes.insert(bytes.end(), generic.begin(), generic.end());
  bytes.insert(bytes.end(), data + 3 + indexSize, data + size);
  const uint32_t total = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data() + 4, &total, 4);
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;
  {
    SmsDocument document;
    document.LoadFromFile(file, keep);
    if (TrackChunk* track = document.GetTrack(0, 0)) {
      for (int32_t r = 0; r < track->GetRegionCount(); ++r) {
        RegionChunk* region = track->GetRegion(r);
        for (int32_t i = 0; i < region->GetFrameCount() && i < 8; ++i) region->LoadFromBackingFile(*region->GetFrame(i));
        region->ComputeDescriptors(0.0, 0, -1, -1);
      }
    }
  }
  std::fclose(file);
  return 0;
}
