/*
 * Simulates playback by arithmetic on a clock: written buffers lie end to end on a stream counted
 * in samples, and the position follows from the time since streamOrigin_. Write extends the
 * stream, while MarkPlayed, run by Write and GetPosition, turns buffers whose end has passed from
 * queued to done. Flags therefore change only inside calls, and a caller waiting for a buffer has
 * to keep polling. Operations other than Open are refused until Open has succeeded, though the
 * attempts are still recorded.
 */
#include "platform/pcmout/FakePcmOut.h"

#include <algorithm>

using Event = FakePcmOut::Event;

int FakePcmOut::Open(int sampleRate) {
  events.push_back({Event::kOpen, nullptr, 0, clock_.Now()});
  if (failOpen || sampleRate <= 0) return kPcmDeviceError;
  open_ = true;
  rate_ = sampleRate;
  queuedEnd_ = 0;
  streamOrigin_ = clock_.Now();
  return kPcmOk;
}

int FakePcmOut::Prepare(PcmBuffer* buffer) {
  events.push_back({Event::kPrepare, buffer->data, buffer->bytes, clock_.Now()});
  if (!open_) return kPcmNotOpen;
  buffer->flags = (buffer->flags | kPcmBufferPrepared) & ~kPcmBufferDone;
  return kPcmOk;
}

int FakePcmOut::Unprepare(PcmBuffer* buffer) {
  events.push_back({Event::kUnprepare, buffer->data, buffer->bytes, clock_.Now()});
  if (!open_) return kPcmNotOpen;
  // Goes by the flag as last settled, not by the clock: a buffer that has just ended is refused
  // until GetPosition or Write marks it done.
  if (buffer->flags & kPcmBufferQueued) return kPcmStillPlaying;
  buffer->flags &= ~kPcmBufferPrepared;
  return kPcmOk;
}

// At 8000 Hz, half a second after the origin gives 4000 samples, or queuedEnd_ if less was queued.
uint64_t FakePcmOut::PlayedAt(PcmClock::Duration t) const {
  if (stuck || t <= streamOrigin_) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(t - streamOrigin_).count();
  const uint64_t played = static_cast<uint64_t>(static_cast<double>(elapsed) * rate_ / 1e9);
  return std::min(played, queuedEnd_);
}

void FakePcmOut::MarkPlayed() {
  const uint64_t played = PlayedAt(clock_.Now());
  for (PcmBuffer* b : queue_) {
    if ((b->flags & kPcmBufferQueued) && b->streamEnd <= played) b->flags = (b->flags & ~kPcmBufferQueued) | kPcmBufferDone;
  }
  std::erase_if(queue_, [](PcmBuffer* b) { return (b->flags & kPcmBufferQueued) == 0; });
}

int FakePcmOut::Write(PcmBuffer* buffer) {
  events.push_back({Event::kWrite, buffer->data, buffer->bytes, clock_.Now()});
  if (!open_) return kPcmNotOpen;
  if (!(buffer->flags & kPcmBufferPrepared)) return kPcmUnprepared;
  MarkPlayed();
  // A device that has run dry starts again from now.
  const uint64_t played = PlayedAt(clock_.Now());
  // With 4000 samples queued at 8000 Hz, the origin moves to half a second ago, so the new buffer
  // starts now. Otherwise the idle time would count as playing it.
  if (played >= queuedEnd_ && !stuck) {
    streamOrigin_ = clock_.Now() - std::chrono::nanoseconds(static_cast<int64_t>(queuedEnd_ * 1e9 / rate_));
  }
  // Two bytes make one 16-bit sample.
  queuedEnd_ += buffer->bytes / 2;
  buffer->streamEnd = queuedEnd_;
  buffer->flags = (buffer->flags | kPcmBufferQueued) & ~kPcmBufferDone;
  queue_.push_back(buffer);
  return kPcmOk;
}

int FakePcmOut::GetPosition(uint64_t* samplesPlayed) {
  ++positionQueries;
  if (!open_) return kPcmNotOpen;
  MarkPlayed();
  if (samplesPlayed) *samplesPlayed = PlayedAt(clock_.Now());
  return kPcmOk;
}

int FakePcmOut::Reset() {
  events.push_back({Event::kReset, nullptr, 0, clock_.Now()});
  if (!open_) return kPcmNotOpen;
  for (PcmBuffer* b : queue_) b->flags = (b->flags & ~kPcmBufferQueued) | kPcmBufferDone;
  queue_.clear();
  return kPcmOk;
}

int FakePcmOut::Close() {
  events.push_back({Event::kClose, nullptr, 0, clock_.Now()});
  if (!open_) return kPcmNotOpen;
  open_ = false;
  return kPcmOk;
}

int FakePcmOut::Count(Event::Kind kind) const {
  return static_cast<int>(std::count_if(events.begin(), events.end(), [kind](const Event& e) { return e.kind == kind; }));
}

std::vector<const int16_t*> FakePcmOut::WrittenData() const {
  std::vector<const int16_t*> out;
  for (const Event& e : events)
    if (e.kind == Event::kWrite) out.push_back(e.data);
  return out;
}
