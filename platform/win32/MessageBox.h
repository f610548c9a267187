// Message boxes become one line on standard error: plug-ins run inside a host, often on
// its audio thread, where a modal window would stall it. Line breaks in the caption or
// text become spaces: "caption: text" on a single line.
#pragma once

namespace platform {

void ShowMessage(const char* caption, const char* text);

}  // namespace platform
