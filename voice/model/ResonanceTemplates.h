// EpR resonance templates by name ("ER" for the excitation resonance, else a phoneme name),
// ordered byte-wise; each a list of (x, y) pairs: (frequency, bandwidth) for "ER",
// (frequency, allowed deviation) of the first resonances for a phoneme.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

using TemplatePoints = std::vector<std::pair<double, double>>;
using ResonanceTemplates = std::map<std::string, TemplatePoints>;
