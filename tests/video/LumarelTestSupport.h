// Shared by the tests of the Lumarel adapter (vextralumarel): which support library the
// adapter finds, fresh copies of the deliverable for tests that need its load state
// anew, sessions of its two effects, and reading the stand-in library's call log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hosts/lumarel/LumarelStandInControl.h"
#include "hosts/video/EffectSession.h"
#include "hosts/video/VideoPlugin.h"

namespace lumareltest {

namespace standin = lumarelstandin;

// The stand-in libraries (hosts/lumarel): as the adapter expects it, without one entry,
// and reporting version 3.
std::string StandIn();
std::string StandInWithoutEntry();
std::string StandInVersion3();

// Points the registry value "dsdll" at `library` for every load from now on; an empty
// path leaves the value out.
void UseSupportLibrary(const std::string& library);

// The command messages the headless dialog sends after opening: `count` clicks.
void SetDialogCommands(int count);

// The deliverable, loaded once for the test program.
const videohost::VideoPlugin& Adapter();
// A copy of the deliverable in a file of its own, so that it starts with no library and
// loads allowed; unloaded when the pointer goes.
std::unique_ptr<videohost::VideoPlugin> FreshAdapter(const std::string& tag);

// A session of the one- or two-input effect, its parameter declared.
std::unique_ptr<videohost::EffectSession> OpenAdapter(const videohost::VideoPlugin& plugin, bool singleInput);

// Every test starts with the stand-in as the library, its log, script and counts cleared,
// and one click for the dialog.
class LumarelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// "%p" of an address, as the stand-in logs pointers.
std::string Address(const void* pointer);
// The entry names of the calls logged, in order.
std::vector<std::string> EntryNames();

// A clip that lends `frame` at every index.
videohost::HostClip StillClip(videohost::HostFrame& frame, int32_t frames = 300);

}  // namespace lumareltest
