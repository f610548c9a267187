// libFuzzer target: arbitrary bytes loaded as a voice-model document from a file in memory.
// The first byte chooses keep-open (bit 0). Whatever was read is then used: every frame is
// looked up by time, frames released to the file are read back, and the document is written
// again (reading the released frames from the file once more).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "voice/model/AnalysisFrame.h"
#include "voice/model/RegionChunk.h"
#include "voice/model/SmsDocument.h"
#include "voice/model/TrackChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t keepOpen = data[0] & 1;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (bytes.empty()) return 0;
  std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
  if (file == nullptr) return 0;
  {
    SmsDocument document;
    document.LoadFromFile(file, keepOpen);
    for (int32_t g = 0; g < document.GetGenericTrackCount(); ++g) {
      GenericTrack* generic = document.GetGenericTrack(g);
      for (int32_t t = 0; t < generic->GetTrackCount(); ++t) {
        TrackChunk* track = generic->GetTrack(t);
        for (double time : {-1.0, 0.0, 0.1, track->endTime * 0.5, track->endTime, track->endTime + 1.0}) {
          int32_t region = -1;
          AnalysisFrame* frame = nullptr;
          track->LocateTime(time, &frame, &region, nullptr, nullptr);
        }
        int32_t first = 0;
        track->FindRegionsInRange(0.0, track->endTime, &first);
        for (int32_t r = 0; r < track->GetRegionCount(); ++r) {
          RegionChunk* region = track->GetRegion(r);
          for (int32_t i = 0; i < region->GetFrameCount() && i < 8; ++i) {
            AnalysisFrame copy;
            copy.time = region->GetFrame(i)->time;
            copy.SetChunkPosition(region->GetFrame(i)->GetChunkPosition());
            region->LoadFromBackingFile(copy);
          }
        }
      }
    }
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    if (out != nullptr) {
      {
        ChunkStream stream(out, 0);
        document.Write(stream);
      }
      std::fclose(out);
      std::free(buffer);
    }
  }
  // The file outlives the document that refers to it.
  std::fclose(file);
  return 0;
}
