// The u-law to A-law correspondence of MuLawToALaw, by magnitude: entry i is 1 + the A-law
// magnitude code of u-law magnitude code i (i = 0 is the smallest magnitude).
//
// This table is our own: each entry was made by decoding the positive u-law code 0xFF ^ i
// with MuLawToLinear and encoding the sample with LinearToALaw. The unit tests check every
// entry against that correspondence.
#include "voice/model/G711.h"

const uint8_t kMuLawToALawTable[128] = {
    1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8,
    9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 27, 29, 31, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
    45, 47, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62,
    63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95,
    97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
    113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128,
};
