// Plays the voice engine's output for previewing a transformation outside a host: a fixed
// ring of buffers of 16-bit mono samples, one buffer queued per synthesised hop, and a
// wait (by polling the device) until the oldest buffer has played and can be reused.
// Allocates in AllocBuffers only; Write blocks the caller for at most a bounded time;
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pcmout/PcmOut.h"

class WavePlayer {
 public:
  // Samples of silence queued ahead of the first buffer when the ring is long and its
  // buffers short.
  static constexpr int kLeadInLength = 1000;

  // Plays on the given device and waits by the given clock; without them, on the
  // system's default ALSA output in real time. Neither is owned when given.
  explicit WavePlayer(PcmOutDevice* device = nullptr, PcmClock* clock = nullptr);
  // Frees the buffers; does not touch the device.
  virtual ~WavePlayer();
  WavePlayer(const WavePlayer&) = delete;
  WavePlayer& operator=(const WavePlayer&) = delete;

  int AllocBuffers(int bufferSize, int bufferCount);
  // 0, or 1 when the device does not open.
  int Open(int sampleRate);
  // Queues one buffer of bufferSize samples.
  void Write(const int16_t* block);
  // Optionally waits for what is queued to play, then resets and closes the device.
  void Stop(int waitForPlayback);

  int written() const { return written_; }
  int bufferCount() const { return bufferCount_; }
  int bufferSize() const { return bufferSize_; }
  bool hasLeadIn() const { return hasLeadIn_ != 0; }
  const PcmBuffer& header(int i) const { return headers_[i]; }

 private:
  // Waits until the buffer is done or the deadline passes; false on giving up.
  bool WaitUntilDone(PcmBuffer& buffer, PcmClock::Duration deadline);
  // How long any wait may last: twice the time the whole ring (and lead-in) takes to play.
  PcmClock::Duration WaitLimit() const;
  PcmClock::Duration PollInterval() const;
  void Fail();

  std::unique_ptr<int16_t[]> samples_;
  std::unique_ptr<PcmBuffer[]> headers_;
  PcmBuffer leadIn_;
  std::unique_ptr<int16_t[]> leadInSamples_;
  int bufferSize_ = 0;
  int written_ = 0;
  int bufferCount_ = 0;
  int hasLeadIn_ = 0;
  int leadInLength_ = kLeadInLength;
  int sampleRate_ = 0;

  std::unique_ptr<PcmClock> ownClock_;
  PcmClock* clock_;
  // Declared last so that an own device is closed before the buffers it may hold go.
  std::unique_ptr<PcmOutDevice> ownDevice_;
  PcmOutDevice* device_;
};
