/*
 * Sample blocks are copied into a ring of preallocated buffers and queued on the device; once the
 * ring has filled, a write first waits for the oldest buffer and then reuses it. The calls go
 * AllocBuffers, Open, Write for each block, then Stop. The count of blocks written selects the
 * buffer and separates the filling phase from the reuse phase. Waits poll the device against a
 * deadline from the clock, and a device call that fails during a write resets and closes the
 * device.
 */
#include "voice/model/WavePlayer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/pcmout/AlsaPcmOut.h"

namespace {

// A lead-in is queued for rings of more than this many buffers of at most kLeadInMaxSize.
constexpr int kLeadInMinBuffers = 10;
constexpr int kLeadInMaxSize = 256;
// Waits give up after this many times the duration of everything the ring holds.
constexpr int kWaitRingMultiple = 2;
// Polls come this many times per buffer duration, and at least this often.
constexpr int kPollsPerBuffer = 4;
constexpr std::chrono::milliseconds kLongestPoll{5};

}  // namespace

WavePlayer::WavePlayer(PcmOutDevice* device, PcmClock* clock) {
  if (clock == nullptr) ownClock_ = std::make_unique<SteadyPcmClock>();
  clock_ = clock ? clock : ownClock_.get();
  if (device == nullptr) ownDevice_ = std::make_unique<AlsaPcmOut>();
  device_ = device ? device : ownDevice_.get();
}

WavePlayer::~WavePlayer() = default;

// Replaces the ring and restarts the write count. The result is 0 even when memory runs out:
// bufferCount_ is then 0, which makes Write ignore its blocks. Negative arguments count as 0.
int WavePlayer::AllocBuffers(int bufferSize, int bufferCount) {
  bufferSize_ = std::max(bufferSize, 0);
  bufferCount_ = std::max(bufferCount, 0);
  written_ = 0;
  samples_.reset(new (std::nothrow) int16_t[static_cast<size_t>(bufferCount_) * static_cast<size_t>(bufferSize_)]);
  headers_.reset(new (std::nothrow) PcmBuffer[static_cast<size_t>(bufferCount_)]);
  if (!samples_ || !headers_) {
    bufferCount_ = 0;
    return 0;
  }
  for (int i = 0; i < bufferCount_; ++i) {
    headers_[i] = PcmBuffer{};
    // All buffers are slices of one allocation, so samples_ has to stay in place while the device
    // holds any of them.
    headers_[i].data = samples_.get() + static_cast<size_t>(i) * static_cast<size_t>(bufferSize_);
    headers_[i].bytes = static_cast<uint32_t>(bufferSize_) * 2;
  }
  hasLeadIn_ = 0;
  leadInSamples_.reset();
  if (bufferCount_ > kLeadInMinBuffers && bufferSize_ <= kLeadInMaxSize) {
    // The trailing () zeroes the samples, which makes them silence. If this allocation fails, the
    // ring works without a lead-in.
    leadInSamples_.reset(new (std::nothrow) int16_t[static_cast<size_t>(leadInLength_)]());
    if (leadInSamples_) {
      leadIn_ = PcmBuffer{};
      leadIn_.data = leadInSamples_.get();
      leadIn_.bytes = static_cast<uint32_t>(leadInLength_) * 2;
      hasLeadIn_ = 1;
    }
  }
  return 0;
}

int WavePlayer::Open(int sampleRate) {
  sampleRate_ = sampleRate;
  return device_->Open(sampleRate) == kPcmOk ? 0 : 1;
}

PcmClock::Duration WavePlayer::WaitLimit() const {
  if (sampleRate_ <= 0) return PcmClock::Duration{0};
  const int64_t samples = static_cast<int64_t>(bufferCount_) * bufferSize_ + (hasLeadIn_ ? leadInLength_ : 0);
  // 12 buffers of 256 samples and a lead-in of 1000 make 4072 samples; at 44100 Hz the limit is 2
  // * 4072 / 44100 s, about 185 ms.
  return std::chrono::nanoseconds(kWaitRingMultiple * samples * 1000000000LL / sampleRate_);
}

PcmClock::Duration WavePlayer::PollInterval() const {
  if (sampleRate_ <= 0) return std::chrono::milliseconds(1);
  const auto perBuffer = std::chrono::nanoseconds(static_cast<int64_t>(bufferSize_) * 1000000000LL / sampleRate_);
  // 256 samples at 44100 Hz last 5.8 ms, giving a poll every 1.45 ms. Buffers longer than 20 ms
  // reach the 5 ms cap.
  return std::clamp<PcmClock::Duration>(perBuffer / kPollsPerBuffer, std::chrono::microseconds(100), kLongestPoll);
}

bool WavePlayer::WaitUntilDone(PcmBuffer& buffer, PcmClock::Duration deadline) {
  const PcmClock::Duration poll = PollInterval();
  while (!(buffer.flags & kPcmBufferDone)) {
    uint64_t position = 0;
    // The position is not used; the call serves to poll the device. The flag is read again before
    // the deadline is tested, so a buffer that finishes during the call counts as done.
    device_->GetPosition(&position);
    if (buffer.flags & kPcmBufferDone) break;
    if (clock_->Now() >= deadline) return false;
    clock_->SleepFor(poll);
  }
  return true;
}

void WavePlayer::Fail() {
  device_->Reset();
  device_->Close();
}

void WavePlayer::Write(const int16_t* block) {
  if (bufferCount_ < 1 || block == nullptr) return;
  const size_t bytes = static_cast<size_t>(bufferSize_) * 2;
  // While the ring fills, the next header has not been queued yet and needs no wait. written_
  // advances only after the device accepts the buffer.
  if (written_ < bufferCount_) {
    PcmBuffer& h = headers_[written_];
    std::memcpy(h.data, block, bytes);
    if (device_->Prepare(&h) != kPcmOk) return Fail();
    if (written_ == 0 && hasLeadIn_) {
      if (device_->Prepare(&leadIn_) != kPcmOk || device_->Write(&leadIn_) != kPcmOk) return Fail();
    }
    if (device_->Write(&h) != kPcmOk) return Fail();
    ++written_;
    return;
  }
  // A buffer that never completes is given up after the wait limit and reused anyway.
  if (hasLeadIn_) {
    // The lead-in was queued ahead of the whole ring, so it is retired first, on the first write
    // that reuses a buffer. Its samples are freed only after Unprepare.
    WaitUntilDone(leadIn_, clock_->Now() + WaitLimit());
    if (device_->Unprepare(&leadIn_) != kPcmOk) return Fail();
    leadInSamples_.reset();
    hasLeadIn_ = 0;
  }
  // With 12 buffers, the 13th block finds written_ at 12 and takes header 0, the one queued
  // longest ago.
  PcmBuffer& h = headers_[written_ % bufferCount_];
  WaitUntilDone(h, clock_->Now() + WaitLimit());
  if (device_->Unprepare(&h) != kPcmOk) return Fail();
  std::memcpy(h.data, block, bytes);
  if (device_->Prepare(&h) != kPcmOk || device_->Write(&h) != kPcmOk) return Fail();
  ++written_;
}

void WavePlayer::Stop(int waitForPlayback) {
  if (waitForPlayback != 0 && written_ >= 1) {
    // One deadline covers all the buffers together, so the total wait stays within a single limit.
    const PcmClock::Duration deadline = clock_->Now() + WaitLimit();
    // Before the ring has filled, only the first written_ headers were queued; waiting on another
    // would last until the deadline.
    const int queued = std::min(bufferCount_, written_);
    for (int i = 0; i < queued; ++i) {
      if (!WaitUntilDone(headers_[i], deadline)) break;
    }
  }
  device_->Reset();
  device_->Close();
}
