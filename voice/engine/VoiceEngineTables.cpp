#include "voice/engine/VoiceEngineTables.h"

namespace engine_tables {

const Chord kChords[kChordCount] = {
    {3, {0, 4, 7}},         // major
    {3, {0, 3, 7}},         // minor
    {4, {0, 4, 7, 11}},     // major seventh
    {4, {0, 4, 7, 10}},     // dominant seventh
    {4, {0, 3, 7, 10}},     // minor seventh
    {3, {0, 4, 8}},         // augmented
    {3, {0, 4, 7}},         // major again
    {4, {0, 4, 6, 10}},     // seventh with flat fifth
    {4, {0, 3, 6, 10}},     // half-diminished
    {3, {0, 3, 6}},         // diminished
    {4, {0, 3, 9, 6}},      // diminished seventh: the tritone completes the stack of minor thirds
    {4, {0, 4, 8, 11}},     // augmented major seventh
    {5, {0, 2, 4, 7, 11}},  // major ninth
    {5, {0, 2, 3, 7, 10}},  // minor ninth
};

const ChoirVoiceRow kChoirVoices[kChoirVoiceCount] = {
    {0.8f, 0.5, 0.5, 0, 1.0f, 0, 3, 0, 5, 2, {{0, 0}, {22050, 22050}}},
    {1.3f, 0.4, 0.6, 0, 1.0f, 3, 8, 3, 7, 4, {{0, 0}, {1000, 1000}, {2000, 2400}, {22050, 22050}}},
    {0.7f, 0.65, 0.35, 4, 0.999f, 2, 10, 4, 14, 6,
     {{0, 0}, {1100, 1100}, {2100, 2050}, {3000, 3200}, {7000, 7500}, {22050, 22050}}},
    {1.5f, 0.3, 0.7, 3, 0.998f, 6, 13, 8, 12, 2, {{0, 0}, {22050, 22050}}},
    {0.65f, 0.75, 0.25, 7, 1.0f, 8, 18, 3, 9, 3, {{0, 0}, {2450, 2550}, {22050, 22050}}},
    {1.7f, 0.25, 0.75, 9, 1.001f, 12, 20, 3, 6, 2, {{0, 0}, {22050, 22050}}},
};

const ChoirModelRow kChoirModels[kChoirModelCount] = {
    {90, 414, "choir\\E4Amx94L.sms", "choir\\E4Amx94.env", 162.5f},
    {39, 264, "B4Omx94_left_FR172.sms", "c:\\Chorvane\\B4Omx94_left.env", 247.17f},
};

}  // namespace engine_tables
