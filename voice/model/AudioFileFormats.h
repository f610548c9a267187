// The container readers and writers behind AudioFileOpen, AudioFileWriteFrames and
// AudioFileClose, and the PCM sample reader and writer they share.
//
// Header readers fill the handle with what they find and report what they cannot make
// sense of; AudioFileOpen then decides whether the handle is usable. Writers and closers
// return frames written or 0 / a non-zero failure that they have already reported.
#pragma once

#include <cstdint>

#include "voice/model/AudioFile.h"

// AIFF and AIFF-C (big-endian).
void ReadAiffHeader(AudioFileHandle* h);
int WriteAiffHeader(AudioFileHandle* h);
int WriteAiffFrames(AudioFileHandle* h, int track, const void* buffer, int frames);
int CloseAiff(AudioFileHandle* h);
void DoubleToExtended(double value, uint8_t bytes[10]);
double ExtendedToDouble(const uint8_t bytes[10]);

// WAVE (little-endian).
void ReadWaveHeader(AudioFileHandle* h);
int WriteWaveFrames(AudioFileHandle* h, int track, const void* buffer, int frames);
int CloseWave(AudioFileHandle* h);

// NeXT/Sun (big-endian) and its u-law codec.
void ReadNextHeader(AudioFileHandle* h);
int WriteNextFrames(AudioFileHandle* h, int track, const void* buffer, int frames);
int CloseNext(AudioFileHandle* h);
int MuLawReadFrames(AudioFileHandle* h, int track, void* buffer, int frames);
int MuLawWriteFrames(AudioFileHandle* h, int track, const void* buffer, int frames);
// The NeXT/Sun encoding a handle's samples are written as; 0 when none is defined.
uint32_t NextEncodingFor(const AudioFileHandle* h);

namespace audiofile {

// Bytes one frame takes in the file: one per sample for u-law, else whole bytes of width.
int64_t FileBytesPerFrame(const AudioFileHandle* h);

// The PCM reader and writer at the handle's current frame.
int PcmReadFrames(AudioFileHandle* h, void* buffer, int frames);
int PcmWriteFrames(AudioFileHandle* h, const void* buffer, int frames);

// Records that frames [first, first + written) now exist in a file being written.
void GrowFrameCount(AudioFileHandle* h, int64_t first, int64_t written);

// Chunks of odd length are followed by a pad byte: writes it after the data section of a
// file being finished when that section ends the file. False (reported) when it fails.
bool PadOddChunk(AudioFileHandle* h, int64_t dataBytes);

}  // namespace audiofile
