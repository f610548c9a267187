// CSampleFifo: a linear float queue that compacts its content to the front after every
// read. The noise reduction collects input for overlapping frames in one and keeps its
// overlap-added output in another; beyond the write position the data may hold pending
// partial sums. Allocates in SetFifoCapacity only; no lock of its own.
#pragma once

#include <memory>

#include "audio/framework/Generation.h"

AUDIO_GENERATION_BEGIN

class CSampleFifo {
 public:
  CSampleFifo() = default;
  CSampleFifo(const CSampleFifo&) = delete;
  CSampleFifo& operator=(const CSampleFifo&) = delete;

  void SetFifoCapacity(int n);
  // How far past the write position values other than 0 may lie (the whole capacity until
  // set): compacting then moves only what is held and that reach, not the whole capacity.
  void SetTailReach(int n) { tailReach = n; }
  // All values 0, and the FIFO then holds `capacity` zeros.
  void ClearFifo();
  void CompactFifo();
  // Appends n values (no more than there is room for).
  void WriteFifo(const float* src, int n);
  void ConsumeFifo(int n);
  // Copies (or adds) the n oldest values to dst and drops them; nothing when fewer are held.
  void ReadFifo(float* dst, int n, bool accumulate);

  int GetCapacity() const { return capacity; }
  int Held() const { return writePos - readPos; }
  int GetReadPos() const { return readPos; }
  int GetWritePos() const { return writePos; }
  void SetReadPos(int pos) { readPos = pos; }
  void SetWritePos(int pos) { writePos = pos; }
  bool HasData() const { return data != nullptr; }
  float* AtRead() { return data.get() + readPos; }
  float* AtWrite() { return data.get() + writePos; }

 private:
  std::unique_ptr<float[]> data;
  int capacity = 0;
  int readPos = 0;
  int writePos = 0;
  int tailReach = -1;  // below 0: the whole capacity
};

AUDIO_GENERATION_END
