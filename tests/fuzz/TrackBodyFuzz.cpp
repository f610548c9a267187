// libFuzzer target: arbitrary bytes read as the body of a track ("GTRK", first byte even) or
// of a region ("RGN ", first byte odd), framed by the harness with a chunk header of the
// right size; bit 1 of the first byte clears loadContents. What was read is then used: the
// lookups by time, the region analyses, and a write.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/TrackChunk.h"

namespace {

void UseRegion(RegionChunk& region) {
  int32_t index = 0;
  float weight = 0.0f;
  for (double t : {-1.0, 0.0, 0.01, region.duration * 0.5, region.duration + 1.0})
    region.FindFramesAtTime(t, index, &weight);
  region.FindEndTransition();
  region.flags |= RegionChunk::kHasVoiceFeatures;
  region.ComputeVoiceFeatures();
  region.ComputeDescriptors(0.0, 0, -1, -1);
  region.analysisSwitches = 0x7;
  region.BuildMeanShape(11025.0f);
  region.FindFormantCandidates(11025.0f);
  region.LimitPeaks(0, 11025.0f, 2);
  region.DeleteFramesInRange(0.0, region.duration * 0.5);
  RegionChunk copy;
  region.CopyTo(copy, true);
}

void Write(ChunkObject& chunk) {
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  if (out == nullptr) return;
  {
    ChunkStream stream(out, 0);
    chunk.Write(stream);
  }
  std::fclose(out);
  std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool region = (data[0] & 1) != 0;
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), region ? "RGN " : "GTRK", 4);
  bytes.insert(bytes.end(), data + 1, data + size);
  const uint32_t chunkSize = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data() + 4, &chunkSize, 4);
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;
  ChunkStream stream(file, 0);
  stream.loadContents = (data[0] & 2) == 0;
  if (region) {
    RegionChunk chunk;
    chunk.Read(stream);
    Write(chunk);
    UseRegion(chunk);
  } else {
    TrackChunk track;
    track.Read(stream);
    Write(track);
    for (double t : {-1.0, 0.0, 0.3, track.endTime, track.endTime + 2.0}) {
      int32_t index = 0;
      track.FindRegionIndex(t, index);
      track.AddFrame(nullptr);
      AnalysisFrame* frame = new AnalysisFrame();
      frame->time = t;
      if (track.AddFrame(frame) != ChunkResult::kOk) delete frame;
    }
    track.MarkRegionEnds();
    for (int32_t r = 0; r < track.GetRegionCount() && r < 4; ++r) UseRegion(*track.GetRegion(r));
    while (track.GetRegionCount() > 0) track.RemoveLastRegion();
  }
  std::fclose(file);
  return 0;
}
