// The voice plug-in's bitmap resources: the editor's pictures, drawn at build time by
// melkora_editor_art (voice/plugin/art) and compiled in.
#pragma once

#include "platform/gui/BitmapResources.h"

const BitmapResources& MelkoraBitmaps();
