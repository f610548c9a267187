// An outside video filter of the frei0r kind (Debian's frei0r-plugins), loaded by dlopen
// and run on our frames as a benchmark peer. Only the few calls a filter needs are
// declared here, from the plug-in standard's published calling convention.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

namespace videobench {

class Frei0rPeer {
 public:
  // Loads /usr/lib/frei0r-1/<name>.so and makes an instance for width x height (both
  // multiples of 8). Ok() tells whether that worked; Error() says why not.
  Frei0rPeer(const std::string& name, int32_t width, int32_t height);
  ~Frei0rPeer();
  Frei0rPeer(const Frei0rPeer&) = delete;
  Frei0rPeer& operator=(const Frei0rPeer&) = delete;

  bool Ok() const { return instance_ != nullptr; }
  const std::string& Error() const { return error_; }
  // Sets number parameter `index` (the standard's "double" kind, 0..1).
  void SetNumber(int index, double value);
  // Sets text parameter `index` (the standard's "string" kind).
  void SetText(int index, const char* text);
  // One frame: in and out are width x height pixels, 32 bits each.
  void Update(double time, const uint32_t* in, uint32_t* out);

 private:
  using Init = int (*)();
  using Deinit = void (*)();
  using Construct = void* (*)(unsigned, unsigned);
  using Destruct = void (*)(void*);
  using UpdateFn = void (*)(void*, double, const uint32_t*, uint32_t*);
  using SetParam = void (*)(void*, void*, int);

  void* library_ = nullptr;
  Deinit deinit_ = nullptr;
  Destruct destruct_ = nullptr;
  UpdateFn update_ = nullptr;
  SetParam setParam_ = nullptr;
  void* instance_ = nullptr;
  std::string error_;
};

// The frei0r filter a user would pick for the job of one of our deliverables, with a number
// parameter to set (-1 keeps the filter's defaults).
struct PeerChoice {
  const char* deliverable;
  const char* filter;
  int parameter = -1;
  double value = 0.0;
  // A text parameter (the standard's "string" kind) set as well, when text is given.
  int textParameter = -1;
  const char* text = nullptr;
};

// The peer of deliverable `name`, or null when it has none.
const PeerChoice* PeerOf(const std::string& name);

// Milliseconds per frame of the peer over `frames` frames, after one untimed frame; frame f
// is picture(f), width x height pixels top-down. 0 with `error` set when it cannot run.
double PeerMsPerFrame(const PeerChoice& peer, int32_t width, int32_t height, int64_t frames,
                      const std::function<const uint32_t*(int64_t)>& picture, std::string& error);

// Runs the peer of deliverable `name` (if it has one) for `frames` frames and sets the row's
// counters peer_ms and ratio (oursMs / peer_ms) and its label (the filter, or why it
// could not run).
void ReportPeer(benchmark::State& state, const std::string& name, double oursMs, int32_t width, int32_t height,
                int64_t frames, const std::function<const uint32_t*(int64_t)>& picture);

}  // namespace videobench
