/*
 * Runs frei0r filters as yardsticks for our own video plug-ins. A constant table pairs a
 * deliverable's name with a filter and the settings it needs; ReportPeer looks the name up, has
 * PeerMsPerFrame load and time the filter, and writes the result into the benchmark row. The
 * filter object holds the loaded library, its entry points and one instance. A failed load leaves
 * it without an instance, so Ok() must be checked before Update, and the reason travels up as text
 * that ends in the row's label.
 */
#include "bench/Frei0rPeer.h"

#include <dlfcn.h>

#include <chrono>
#include <vector>

namespace videobench {
namespace {

// The trailing slash matters, as the filter name is appended directly.
constexpr const char* kFilterFolder = "/usr/lib/frei0r-1/";

// squareblur's default kernel of 0 only copies; a tenth of the frame blurs as visibly as
// BlurEdges and WitnessProtection do.
constexpr PeerChoice kPeers[] = {
    {"TQVLightning", "glow"},         {"TQVLaser", "glow"},
    {"TQVFlame", "glow"},             {"TQVGlint", "glow"},
    {"TQVSnow", "rgbnoise"},          {"TQVRain", "rgbnoise"},
    {"TQVSmoke", "plasma"},           {"TQVTopograph", "emboss"},
    {"TQVBlurEdges", "squareblur", 0, 0.1},
    {"TQVWitnessProtection", "squareblur", 0, 0.1},
    {"TQVBubbles", "defish0r"},       {"TQVFunhouse", "defish0r"},
    {"TQVTunnel", "lenscorrection"},  {"TQVZoom", "scale0tilt"},
    {"TQVHeat", "distort0r"},         {"TQVSpins", "vertigo"},
    {"TQVCrosseyed", "rgbsplit0r"},   {"TQV16x9", "letterb0xed"},
    {"TQVScope", "vignette"},         {"TQVSpotlight", "vignette"},
    {"TQVDreamBorder", "vignette"},   {"TQVOneColor", "select0r"},
    {"TQVSparkleByColor", "colordistance"},
    {"TQVExtremeColor", "primaries"}, {"TQVExtremeBlackAndWhite", "twolay0r"},
    {"TQVExtremeContrast", "equaliz0r"},
    {"TQVEdgeDetector", "sobel"},     {"TQVSoftFocus", "softglow"},
    {"TQVMedian", "medians"},         {"TQVPixelFixer", "medians"},
    {"TQVSunset", "tint0r"},          {"TQVMoonlight", "tint0r"},
    {"BrellinFancyFrame", "alphaspot"},
    {"BrellinDeFlicker", "normaliz0r"},
    {"QuarlithTrailStrobe", "baltan"},
    {"QuarlithWarpStrobe", "delaygrab"},
    {"QuarlithFlashStrobe", "brightness"},
    {"QuarlithStrobe", "delay0r"},
    {"QuarlithPastelPaint", "cartoon"},
    {"QuarlithLineDrawing", "sobel"},
    // curves left at its defaults recomputes its curve for seconds per frame; a user sets one
    // (here a gentle S through the midpoint, in its Bezier form).
    {"QuarlithMetal", "curves", -1, 0.0, 5, "0#0;0.25#0.2;0.5#0.5;0.75#0.8;1#1"},
    {"QuarlithColorCorrect", "colgate"},
    {"QuarlithColorCycle", "hueshift0r"},
    {"vextralumarel", "invert0r"},  // with the stand-in support library, which inverts
};

}  // namespace

Frei0rPeer::Frei0rPeer(const std::string& name, int32_t width, int32_t height) {
  const std::string path = kFilterFolder + name + ".so";
  // RTLD_NOW resolves the functions at load, so a missing one fails here and not in the middle of
  // a timed frame. RTLD_LOCAL keeps the entry points private, as every filter exports the same
  // f0r_ names.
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
  // f0r_set_param_value is left out of the test: without it the setters do nothing and the filter
  // runs on its defaults. init() stands last so that it is called only once the other functions
  // are found.
  if (!init || !deinit_ || !construct || !destruct_ || !update_ || init() == 0) {
    error_ = path + " is not a usable filter";
    // Initialisation failed or never ran, so the destructor must not call the matching deinit.
    deinit_ = nullptr;
    return;
  }
  instance_ = construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
  // deinit_ stays set here: the library was initialised even though no instance exists.
  if (instance_ == nullptr) error_ = path + " made no instance for this size";
}

// Teardown runs in reverse order of construction. The library goes last because both function
// pointers point into its code.
Frei0rPeer::~Frei0rPeer() {
  if (instance_ != nullptr) destruct_(instance_);
  if (deinit_ != nullptr) deinit_();
  if (library_ != nullptr) dlclose(library_);
}

void Frei0rPeer::SetNumber(int index, double value) {
  if (instance_ != nullptr && setParam_ != nullptr) setParam_(instance_, &value, index);
}

void Frei0rPeer::SetText(int index, const char* text) {
  // A string parameter is passed as the address of the char pointer, not as the pointer itself.
  if (instance_ != nullptr && setParam_ != nullptr) setParam_(instance_, &text, index);
}

// Makes no check of its own: call it only when Ok() is true.
void Frei0rPeer::Update(double time, const uint32_t* in, uint32_t* out) { update_(instance_, time, in, out); }

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const PeerChoice* PeerOf(const std::string& name) {
  for (const PeerChoice& p : kPeers)
    if (name == p.deliverable) return &p;
  return nullptr;
}

// `frames` must be at least 1, as the elapsed time is divided by it.
double PeerMsPerFrame(const PeerChoice& peer, int32_t width, int32_t height, int64_t frames,
                      const std::function<const uint32_t*(int64_t)>& picture, std::string& error) {
  Frei0rPeer filter(peer.filter, width, height);
  if (!filter.Ok()) {
    error = filter.Error();
    return 0.0;
  }
  if (peer.parameter >= 0) filter.SetNumber(peer.parameter, peer.value);
  if (peer.text != nullptr) filter.SetText(peer.textParameter, peer.text);
  std::vector<uint32_t> output(size_t(width) * height);
  filter.Update(0.0, picture(0), output.data());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  // Time advances by 1/30 s a frame, so frame 30 is at 1.0 s. picture(f) is called inside the
  // timed loop, so its cost counts towards the peer; it should only hand out a ready picture.
  for (int64_t f = 1; f <= frames; ++f) filter.Update(static_cast<double>(f) / 30.0, picture(f), output.data());
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / static_cast<double>(frames);
}

void ReportPeer(benchmark::State& state, const std::string& name, double oursMs, int32_t width, int32_t height,
                int64_t frames, const std::function<const uint32_t*(int64_t)>& picture) {
  const PeerChoice* peer = PeerOf(name);
  if (peer == nullptr) return;
  std::string error;
  const double peerMs = PeerMsPerFrame(*peer, width, height, frames, picture, error);
  // Leaves before the ratio is formed, since the time returned with an error is 0.
  if (!error.empty()) {
    state.SetLabel(error);
    return;
  }
  state.counters["peer_ms"] = peerMs;
  // Above 1 means ours is slower: 6 ms against 4 ms gives 1.5.
  state.counters["ratio"] = oursMs / peerMs;
  state.SetLabel(peer->filter);
}

}  // namespace videobench
