/*
 * Plays a linked queue of the caller's buffers as 16-bit mono through a non-blocking ALSA device.
 * Write appends a buffer, and Pump hands over what the ring accepts and marks played buffers done;
 * the queue moves on when Write or GetPosition calls Pump. head_ is the oldest buffer not yet
 * marked done, feeding_ the one being handed over, tail_ the newest. Positions are sample counts
 * running on from Open across all buffers.
 */
#include "platform/pcmout/AlsaPcmOut.h"

#include <alsa/asoundlib.h>

#include <utility>

namespace {

// Latency of the ALSA ring: long enough not to run dry between hops, short enough that
// a preview follows the engine closely.
constexpr unsigned kLatencyMicroseconds = 100000;

// Only the caller's text is kept; ALSA reports failures through the results.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

AlsaPcmOut::AlsaPcmOut(std::string deviceName) : name_(std::move(deviceName)) {}

AlsaPcmOut::~AlsaPcmOut() { Close(); }

int AlsaPcmOut::Open(int sampleRate) {
  if (pcm_ != nullptr) return kPcmDeviceError;
  // This handler applies to the whole process, not just to this device.
  snd_lib_error_set_handler(&SilentAlsaErrors);
  // Non-blocking mode makes a write to a full ring return -EAGAIN instead of waiting, which Pump
  // relies on.
  if (sampleRate <= 0 || snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return kPcmDeviceError;
  }
  snd_pcm_sw_params_t* sw = nullptr;
  // One channel, with ALSA's resampling allowed for devices that lack this rate. Once a step fails
  // the later ones are skipped, and sw stays null if it was not allocated.
  bool ok = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               static_cast<unsigned>(sampleRate), 1, kLatencyMicroseconds) == 0;
  // Playback starts with the first samples, as wave-out does, not once the ring is full.
  ok = ok && snd_pcm_sw_params_malloc(&sw) == 0;
  ok = ok && snd_pcm_sw_params_current(pcm_, sw) == 0 && snd_pcm_sw_params_set_start_threshold(pcm_, sw, 1) == 0 &&
       snd_pcm_sw_params(pcm_, sw) == 0;
  if (sw) snd_pcm_sw_params_free(sw);
  if (!ok) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    return kPcmDeviceError;
  }
  head_ = tail_ = feeding_ = nullptr;
  queuedEnd_ = handedOver_ = 0;
  return kPcmOk;
}

int AlsaPcmOut::Prepare(PcmBuffer* buffer) {
  if (pcm_ == nullptr) return kPcmNotOpen;
  buffer->flags = (buffer->flags | kPcmBufferPrepared) & ~kPcmBufferDone;
  return kPcmOk;
}

int AlsaPcmOut::Unprepare(PcmBuffer* buffer) {
  if (pcm_ == nullptr) return kPcmNotOpen;
  // The queue links through the buffer itself, so it must stay in place until it is no longer
  // queued.
  if (buffer->flags & kPcmBufferQueued) return kPcmStillPlaying;
  buffer->flags &= ~kPcmBufferPrepared;
  return kPcmOk;
}

int AlsaPcmOut::Write(PcmBuffer* buffer) {
  if (pcm_ == nullptr) return kPcmNotOpen;
  if (!(buffer->flags & kPcmBufferPrepared)) return kPcmUnprepared;
  // Two buffers of 2000 bytes get stream ends 1000 and 2000; at 1500 samples played the first is
  // done and the second still queued.
  queuedEnd_ += buffer->bytes / 2;
  buffer->streamEnd = queuedEnd_;
  buffer->submitted = 0;
  buffer->next = nullptr;
  buffer->flags = (buffer->flags | kPcmBufferQueued) & ~kPcmBufferDone;
  if (tail_ != nullptr) tail_->next = buffer;
  tail_ = buffer;
  if (head_ == nullptr) head_ = buffer;
  // Null here means that all earlier samples were handed over, even if head_ is still waiting for
  // its own to be heard.
  if (feeding_ == nullptr) feeding_ = buffer;
  return Pump();
}

uint64_t AlsaPcmOut::Played() {
  snd_pcm_sframes_t delay = 0;
  // A device that is not running, as after an underrun, counts as having nothing pending, so all
  // samples handed over count as played.
  if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
  const uint64_t pending = static_cast<uint64_t>(delay);
  // With 4410 handed over and 1000 pending, 3410 have played. The comparison keeps the unsigned
  // subtraction from wrapping.
  return pending >= handedOver_ ? 0 : handedOver_ - pending;
}

int AlsaPcmOut::Pump() {
  while (feeding_ != nullptr) {
    const uint32_t samples = feeding_->bytes / 2;
    if (feeding_->submitted >= samples) {
      feeding_ = feeding_->next;
      continue;
    }
    const snd_pcm_sframes_t n =
        snd_pcm_writei(pcm_, feeding_->data + feeding_->submitted, samples - feeding_->submitted);
    // The ring is full; submitted keeps the place for the next Pump.
    if (n == -EAGAIN) break;
    if (n < 0) {
      // An underrun: everything handed over has played; start again.
      if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return kPcmDeviceError;
      // submitted has not moved, so the same samples are offered again.
      continue;
    }
    feeding_->submitted += static_cast<uint32_t>(n);
    handedOver_ += static_cast<uint64_t>(n);
  }
  const uint64_t played = Played();
  // Stream ends never decrease along the queue, so the first buffer not fully played ends the
  // search. The buffer still being fed ends beyond handedOver_ and cannot be marked done here.
  while (head_ != nullptr && head_->streamEnd <= played) {
    head_->flags = (head_->flags & ~kPcmBufferQueued) | kPcmBufferDone;
    head_ = head_->next;
  }
  if (head_ == nullptr) tail_ = nullptr;
  return kPcmOk;
}

int AlsaPcmOut::GetPosition(uint64_t* samplesPlayed) {
  if (pcm_ == nullptr) return kPcmNotOpen;
  const int result = Pump();
  // Filled in even when Pump reports an error.
  if (samplesPlayed) *samplesPlayed = Played();
  return result;
}

int AlsaPcmOut::Reset() {
  if (pcm_ == nullptr) return kPcmNotOpen;
  snd_pcm_drop(pcm_);
  for (PcmBuffer* b = head_; b != nullptr; b = b->next) b->flags = (b->flags & ~kPcmBufferQueued) | kPcmBufferDone;
  head_ = tail_ = feeding_ = nullptr;
  // Dropped samples count as played. Otherwise the position would lag for good and later buffers
  // would never reach their stream end.
  handedOver_ = queuedEnd_;
  // After a drop the device takes no samples until it is prepared again.
  snd_pcm_prepare(pcm_);
  return kPcmOk;
}

int AlsaPcmOut::Close() {
  if (pcm_ == nullptr) return kPcmNotOpen;
  // Marks the remaining buffers done and unlinks them while the device is still open.
  Reset();
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
  return kPcmOk;
}
