// Where the voice engine finds its model data: the data directory named by the environment
// variable MELKORA_DATA_DIR, else the folder "MelkoraData" beside the plug-in library, else
// "Corvath Studio/Data/Melkora/" below the first XDG data directory that holds it. The
// directory is looked up on every call and never defaults to the current directory.
// Allocates the returned string; any thread.
#pragma once

#include <string>

// The data directory, ending in '/', or empty (reported once on the engine log) when none
// exists.
std::string DataDirectory();

// The full path of a data file. Backslashes in the name read as '/', and the fixed name
// "c:\Chorvane\<file>" maps to <file> in the data directory. Empty when there is no data
// directory.
std::string DataFilePath(const char* name);
