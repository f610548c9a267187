// The choir models of the voice model data set: two sung vowels, each a document of analysed
// frames (peaks and a residual spectrum) and the level envelope of its harmonics. Ours and
// deterministic (a fixed seed); see ChoirModelData.cpp for how they are made.
#pragma once

#include <string>

namespace choir_data {

// Writes "choir/E4Amx94L.sms", "choir/E4Amx94.env", "B4Omx94_left_FR172.sms" and
// "B4Omx94_left.env" below dir (which ends in '/' and holds a "choir" folder). True when
// every file was written.
bool WriteChoirModels(const std::string& dir);

}  // namespace choir_data
