// An outside video filter of the frei0r kind (Debian's frei0r-plugins), loaded by dlopen
// and run on our frames as a benchmark peer. Only the few calls a filter needs are
// declared here, from the plug-in standard's published calling convention.
#pragma once

#include <cstdint>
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

}  // namespace videobench
