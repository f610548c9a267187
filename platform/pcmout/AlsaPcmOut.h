// A PCM-out device on ALSA. Queued buffers are handed to the ALSA ring without blocking
// whenever the device is called; a buffer is done once the samples that ALSA reports as
// played (handed over less the delay) reach its end. Allocates nothing after Open; one
// thread at a time.
#pragma once

#include <string>

#include "platform/pcmout/PcmOut.h"

struct _snd_pcm;

class AlsaPcmOut : public PcmOutDevice {
 public:
  // "default" plays on the system's default output; "null" discards at once.
  explicit AlsaPcmOut(std::string deviceName = "default");
  ~AlsaPcmOut() override;

  int Open(int sampleRate) override;
  int Prepare(PcmBuffer* buffer) override;
  int Unprepare(PcmBuffer* buffer) override;
  int Write(PcmBuffer* buffer) override;
  int GetPosition(uint64_t* samplesPlayed) override;
  int Reset() override;
  int Close() override;

 private:
  // Hands queued samples to ALSA as far as its ring has room, then marks played buffers.
  int Pump();
  uint64_t Played();

  std::string name_;
  _snd_pcm* pcm_ = nullptr;
  PcmBuffer* head_ = nullptr;     // oldest queued buffer
  PcmBuffer* tail_ = nullptr;
  PcmBuffer* feeding_ = nullptr;  // first buffer not yet wholly handed over
  uint64_t queuedEnd_ = 0;        // samples queued since opening
  uint64_t handedOver_ = 0;       // samples given to ALSA since opening
};
