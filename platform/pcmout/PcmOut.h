// Waveform output in the manner of the wave-out functions the voice engine's preview
// player was written against: the caller owns its buffers, prepares them, queues them in
// order, and finds each one done once it has played by polling the device's position.
// No callbacks and no threads: devices advance only when they are called.
#pragma once

#include <chrono>
#include <cstdint>

// One buffer of 16-bit mono samples, owned by the caller; the device keeps its own
// bookkeeping in the last fields while the buffer is queued.
struct PcmBuffer {
  int16_t* data = nullptr;
  uint32_t bytes = 0;
  uint32_t flags = 0;  // kPcmBuffer... bits

  // Device bookkeeping.
  uint64_t streamEnd = 0;  // position in samples after which the buffer has played
  uint32_t submitted = 0;  // samples already handed to the hardware
  PcmBuffer* next = nullptr;
};

constexpr uint32_t kPcmBufferDone = 1;      // played (or given back by Reset)
constexpr uint32_t kPcmBufferPrepared = 2;  // ready to be queued
constexpr uint32_t kPcmBufferQueued = 4;    // queued and not yet done

// Results of the device operations.
constexpr int kPcmOk = 0;
constexpr int kPcmNotOpen = 1;
constexpr int kPcmUnprepared = 2;   // writing a buffer that was not prepared
constexpr int kPcmStillPlaying = 3; // unpreparing a buffer that is queued
constexpr int kPcmDeviceError = 4;

class PcmOutDevice {
 public:
  virtual ~PcmOutDevice() = default;
  // Opens the device for 16-bit mono samples at a rate.
  virtual int Open(int sampleRate) = 0;
  virtual int Prepare(PcmBuffer* buffer) = 0;
  virtual int Unprepare(PcmBuffer* buffer) = 0;
  // Queues a prepared buffer behind those already queued; clears its done flag.
  virtual int Write(PcmBuffer* buffer) = 0;
  // Samples played since opening; also marks the buffers that have played done.
  virtual int GetPosition(uint64_t* samplesPlayed) = 0;
  // Stops playback at once and marks every queued buffer done.
  virtual int Reset() = 0;
  virtual int Close() = 0;
};

// The time a waiting caller reads and sleeps by.
class PcmClock {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~PcmClock() = default;
  virtual Duration Now() = 0;
  virtual void SleepFor(Duration d) = 0;
};

// Real time: the steady clock and the thread's sleep.
class SteadyPcmClock : public PcmClock {
 public:
  Duration Now() override;
  void SleepFor(Duration d) override;
};
