// Our VST 2 host against plug-ins built by others: Debian's DPF package, which the
// dependency script installs (and LSP's, when present). Without any the test is skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "hosts/vst2/VstHost.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> ForeignPlugins() {
  std::vector<std::string> found;
  for (const char* folder : {"/usr/lib/vst", "/usr/lib/lxvst", "/usr/lib/x86_64-linux-gnu/vst"}) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
      if (entry.path().extension() == ".so") found.push_back(entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(ForeignPlugins, LoadListAndProcessInOurHost) {
  const std::vector<std::string> plugins = ForeignPlugins();
  if (plugins.empty()) GTEST_SKIP() << "no VST 2 plug-ins of other makers installed (dpf-plugins-vst or lsp-plugins-vst)";
  int processed = 0;
  for (const std::string& path : plugins) {
    std::string error;
    auto p = vsthost::Plugin::Load(path, &error);
    if (!p) continue;  // a shell library that holds no effect of its own
    EXPECT_FALSE(p->EffectName().empty() && p->ProductString().empty()) << path;
    for (int i = 0; i < p->NumParams(); ++i) p->ParamName(i), p->ParamDisplay(i);
    for (int i = 0; i < p->NumPrograms(); ++i) p->ProgramNameIndexed(i);
    p->SetSampleRate(48000);
    p->SetBlockSize(256);
    p->Resume();
    vsthost::Channels in(std::max(p->NumInputs(), 1), std::vector<float>(1024, 0.1f));
    vsthost::Channels out = p->ProcessSignal(in, 256, vsthost::ProcessMode::Replacing);
    for (const auto& ch : out)
      for (float v : ch) ASSERT_TRUE(std::isfinite(v)) << path;
    ++processed;
  }
  EXPECT_GT(processed, 0);
}

}  // namespace
