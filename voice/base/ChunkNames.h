// Chunk names made safe for paths and back: every character outside 'a'..'z' becomes
// "%<signed code>%". Both return new texts owned by the caller.
#pragma once

#include <memory>

std::unique_ptr<char[]> EscapeChunkName(const char* text);
std::unique_ptr<char[]> UnescapeChunkName(const char* text);
