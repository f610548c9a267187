/*
 * Turns a deliverable's name into something a test can render with. The name is looked up in the
 * manifest, the library is loaded once and kept in a static map, and a session is opened on its
 * single effect. Frames and requests built here then go into that session, and pictures are
 * compared pixel by pixel. Failed loads are thrown as std::runtime_error, which GoogleTest reports
 * as a failure of the running test.
 */
#include "tests/video/VideoTestSupport.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its public interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#if defined(__SANITIZE_ADDRESS__)
// The leak checker of this toolchain misreads the dynamic TLS entries of loaded
// deliverables (each has its own per-thread generator state) with this C library, and
// stops at exit with "Tracer caught signal 11". Not following __tls_get_addr avoids that;
// leaks are still checked. ASAN_OPTIONS from the environment still apply on top.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace videotest {

namespace {

struct ManifestRow {
  std::string name, kind, path;
};

// Reads the manifest afresh on each call; one that cannot be opened gives no rows.
std::vector<ManifestRow> ManifestRows() {
  std::vector<ManifestRow> rows;
  std::ifstream manifest(SUITE_MANIFEST);
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream row(line);
    ManifestRow r;
    // Name and kind end at a tab and the path takes the rest of the line. A line with fewer
    // columns or an empty path is dropped.
    if (std::getline(row, r.name, '\t') && std::getline(row, r.kind, '\t') && std::getline(row, r.path))
      rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace

std::string DeliverablePath(const std::string& name) {
  for (const ManifestRow& row : ManifestRows())
    if (row.name == name) return row.path;
  return {};
}

std::vector<std::string> ManifestDeliverables(const std::string& kind) {
  std::vector<std::string> names;
  for (const ManifestRow& row : ManifestRows())
    if (row.kind == kind) names.push_back(row.name);
  return names;
}

const videohost::VideoPlugin& Plugin(const std::string& name) {
  static std::map<std::string, std::unique_ptr<videohost::VideoPlugin>> loaded;
  auto& slot = loaded[name];
  // A failed load leaves the slot null, so the next call for that name tries again.
  if (!slot) {
    std::string error;
    slot = videohost::VideoPlugin::Load(DeliverablePath(name), error);
    if (!slot) throw std::runtime_error("cannot load deliverable " + name + ": " + error);
  }
  return *slot;
}

std::unique_ptr<videohost::EffectSession> OpenEffect(const std::string& name) {
  const videohost::VideoPlugin& plugin = Plugin(name);
  const videohost::RegistrationResult registration = plugin.Register();
  // Exactly one is required because effects[0] is taken below without a choice.
  if (registration.effects.size() != 1) throw std::runtime_error(name + " does not register one effect");
  auto session = std::make_unique<videohost::EffectSession>(plugin, registration.effects[0].classId);
  session->DefineParameters();
  return session;
}

std::unique_ptr<videohost::HostFrame> SolidFrame(int32_t width, int32_t height, uint32_t pixel, bool bottomUp,
                                                 int32_t padding) {
  auto frame = std::make_unique<videohost::HostFrame>(videohost::FrameLayout{width, height, padding, bottomUp, 32});
  frame->Fill(pixel);
  return frame;
}

std::unique_ptr<videohost::HostFrame> PatternFrame(int32_t width, int32_t height, bool bottomUp, int32_t padding) {
  auto frame = std::make_unique<videohost::HostFrame>(videohost::FrameLayout{width, height, padding, bottomUp, 32});
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Red fixes x modulo 256 and green fixes y modulo 256, as 3 and 5 are odd, so pixels differ
      // in frames up to 256 by 256. At x = 10, y = 20 alpha is 330 & 0xFF = 74, red 30, green 100
      // and blue 30: 0x4A1E641E.
      const uint32_t alpha = static_cast<uint32_t>((x * 7 + y * 13) & 0xFF);
      const uint32_t red = static_cast<uint32_t>((x * 3) & 0xFF);
      const uint32_t green = static_cast<uint32_t>((y * 5) & 0xFF);
      const uint32_t blue = static_cast<uint32_t>((x + y) & 0xFF);
      frame->SetPixel(x, y, (alpha << 24) | (red << 16) | (green << 8) | blue);
    }
  return frame;
}

videohost::RenderRequest RequestAt(int64_t frame, int64_t clipFrames) {
  videohost::RenderRequest request;
  request.timing.frame = frame;
  request.timing.clipFrames = clipFrames;
  request.timing.fpsNumerator = 30;
  request.timing.fpsDenominator = 1;
  return request;
}

videohost::RenderResult RenderOnFreshThread(videohost::EffectSession& session, videohost::HostFrame* input,
                                            const videohost::RenderRequest& request) {
  videohost::RenderResult result;
  // The join comes before the return, so the captured references outlive the thread. An exception
  // leaving Render here would end the program.
  std::thread([&] { result = session.Render(input, request); }).join();
  return result;
}

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  // Blocks that malloc maps separately are counted in hblkhd, not in uordblks.
  return info.uordblks + info.hblkhd;
#endif
}

// Row padding is not compared, as x stays below the width.
bool SamePicture(const videohost::HostFrame& a, const videohost::HostFrame& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.PixelAt(x, y) != b.PixelAt(x, y)) return false;
  return true;
}

}  // namespace videotest
