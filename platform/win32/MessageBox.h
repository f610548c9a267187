// Message boxes become one line on standard error: plug-ins run inside a host, often on
// its audio thread, where a modal window would stall it.
#pragma once

namespace platform {

void ShowMessage(const char* caption, const char* text);

}  // namespace platform
