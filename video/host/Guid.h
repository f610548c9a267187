// Identifiers of the video host's interfaces and effects: the platform's GUIDs.
#pragma once

#include "platform/win32/Guid.h"

namespace video {
using platform::Guid;
using platform::MakeGuid;
using platform::ParseGuid;
using platform::ToString;
}  // namespace video
