// Shared by the video tests: finding built deliverables through the build's manifest,
// loading them into the video test host, and frames made for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hosts/video/EffectSession.h"
#include "hosts/video/HostFrame.h"
#include "hosts/video/VideoPlugin.h"

namespace videotest {

// Path of deliverable `name` from the manifest; empty when it is not listed.
std::string DeliverablePath(const std::string& name);

// Names of every deliverable of `kind` ("video", "vst2") the manifest lists, in its order.
std::vector<std::string> ManifestDeliverables(const std::string& kind);

// The loaded deliverable, kept for the whole test program (loading twice would be the
// same library anyway). Fails the calling test when it cannot be loaded.
const videohost::VideoPlugin& Plugin(const std::string& name);

// A session with the deliverable's registered effect, its parameters declared.
std::unique_ptr<videohost::EffectSession> OpenEffect(const std::string& name);

// A 32-bit frame of one colour.
std::unique_ptr<videohost::HostFrame> SolidFrame(int32_t width, int32_t height, uint32_t pixel,
                                                 bool bottomUp = false, int32_t padding = 0);

// A frame of every pixel different: channels and alpha from the coordinates.
std::unique_ptr<videohost::HostFrame> PatternFrame(int32_t width, int32_t height, bool bottomUp = false,
                                                   int32_t padding = 0);

// A request for clip frame `frame` of a clip of `clipFrames` frames at 30 frames per second.
videohost::RenderRequest RequestAt(int64_t frame, int64_t clipFrames = 300);

// Renders on a new thread, where the deliverable's random generator starts from its
// initial state (seed 1): effects that draw without seeding give the same picture.
videohost::RenderResult RenderOnFreshThread(videohost::EffectSession& session, videohost::HostFrame* input,
                                            const videohost::RenderRequest& request);

// Bytes the process's heap holds now.
size_t HeapInUse();

bool SamePicture(const videohost::HostFrame& a, const videohost::HostFrame& b);

}  // namespace videotest
