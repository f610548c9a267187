/*
 * Constant tables linked by position: a program's category value is its row in kCategories divided
 * by 8, so reordering the categories breaks the match.
 */
#include "voice/plugin/VoiceProgramTable.h"

namespace voice_program_table {

// Variations 0, 0.5 and 1 go with name endings 1, 2 and 3: Human2Old2 has category 3/8 = 0.375 and
// variation 0.5.
const BuiltInProgram kPrograms[17] = {
    {"Bypass", 0.0f, 0.0f},         {"Female2Male1", 0.125f, 0.0f}, {"Female2Male2", 0.125f, 0.5f},
    {"Female2Male3", 0.125f, 1.0f}, {"Male2Female1", 0.25f, 0.0f},  {"Male2Female2", 0.25f, 0.5f},
    {"Male2Female3", 0.25f, 1.0f},  {"Human2Old1", 0.375f, 0.0f},   {"Human2Old2", 0.375f, 0.5f},
    {"Human2Old3", 0.375f, 1.0f},   {"Human2Child1", 0.5f, 0.0f},   {"Human2Child2", 0.5f, 0.5f},
    {"Human2Child3", 0.5f, 1.0f},   {"Ogre", 0.625f, 0.0f},         {"Robot", 0.75f, 0.0f},
    {"Alien", 0.875f, 0.0f},        {"Comic", 1.0f, 0.0f},
};

// Where appendsVariant is true, presetBase plus 1 to 3 spells a kPrograms name, so Human2Older
// keeps the base Human2Old.
const Category kCategories[9] = {
    {"Bypass", "Bypass", false},
    {"Female2Male", "Female2Male", true},
    {"Male2Female", "Male2Female", true},
    {"Human2Older", "Human2Old", true},
    {"Human2Child", "Human2Child", true},
    {"Ogre", "Ogre", false},
    {"Robot", "Robot", false},
    {"Alien", "Alien", false},
    {"Comic", "Comic", false},
};

}  // namespace voice_program_table
