/*
 * Resets by assigning a fresh object, so the header's initialisers supply the defaults.
 */
#include "voice/plugin/VoiceProgram.h"

#include "platform/Text.h"

void VoiceProgram::Reset() { *this = VoiceProgram{}; }

void VoiceProgram::SetName(const char* text) { platform::CopyText(name, text); }
