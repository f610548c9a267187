#include "bench/Frei0rPeer.h"

#include <dlfcn.h>

namespace videobench {
namespace {
constexpr const char* kFilterFolder = "/usr/lib/frei0r-1/";
}

Frei0rPeer::Frei0rPeer(const std::string& name, int32_t width, int32_t height) {
  const std::string path = kFilterFolder + name + ".so";
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    error_ = "cannot load " + path + " (install frei0r-plugins)";
    return;
  }
  auto init = reinterpret_cast<Init>(dlsym(library_, "f0r_init"));
  deinit_ = reinterpret_cast<Deinit>(dlsym(library_, "f0r_deinit"));
  auto construct = reinterpret_cast<Construct>(dlsym(library_, "f0r_construct"));
  destruct_ = reinterpret_cast<Destruct>(dlsym(library_, "f0r_destruct"));
  update_ = reinterpret_cast<UpdateFn>(dlsym(library_, "f0r_update"));
  setParam_ = reinterpret_cast<SetParam>(dlsym(library_, "f0r_set_param_value"));
  if (!init || !deinit_ || !construct || !destruct_ || !update_ || init() == 0) {
    error_ = path + " is not a usable filter";
    deinit_ = nullptr;
    return;
  }
  instance_ = construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (instance_ == nullptr) error_ = path + " made no instance for this size";
}

Frei0rPeer::~Frei0rPeer() {
  if (instance_ != nullptr) destruct_(instance_);
  if (deinit_ != nullptr) deinit_();
  if (library_ != nullptr) dlclose(library_);
}

void Frei0rPeer::SetNumber(int index, double value) {
  if (instance_ != nullptr && setParam_ != nullptr) setParam_(instance_, &value, index);
}

void Frei0rPeer::Update(double time, const uint32_t* in, uint32_t* out) { update_(instance_, time, in, out); }

}  // namespace videobench
