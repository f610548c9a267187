// A PCM-out device for tests: buffers play one after another on a clock the test drives
// (FakePcmClock), so a waiting player completes its waits without real time passing.
// Records what it was asked to do. Allocates only while recording.
#pragma once

#include <vector>

#include "platform/pcmout/PcmOut.h"

// Time that moves only when told: by Advance, or by a waiting caller's SleepFor.
class FakePcmClock : public PcmClock {
 public:
  Duration Now() override { return now_; }
  void SleepFor(Duration d) override {
    now_ += d;
    ++sleeps_;
  }
  void Advance(Duration d) { now_ += d; }
  int sleeps() const { return sleeps_; }

 private:
  Duration now_{0};
  int sleeps_ = 0;
};

class FakePcmOut : public PcmOutDevice {
 public:
  explicit FakePcmOut(FakePcmClock& clock) : clock_(clock) {}

  int Open(int sampleRate) override;
  int Prepare(PcmBuffer* buffer) override;
  int Unprepare(PcmBuffer* buffer) override;
  int Write(PcmBuffer* buffer) override;
  int GetPosition(uint64_t* samplesPlayed) override;
  int Reset() override;
  int Close() override;

  // Test controls.
  bool failOpen = false;
  bool stuck = false;  // nothing ever finishes playing

  // What happened.
  struct Event {
    enum Kind { kOpen, kPrepare, kUnprepare, kWrite, kReset, kClose } kind;
    const int16_t* data;
    uint32_t bytes;
    PcmClock::Duration at;
  };
  std::vector<Event> events;
  int Count(Event::Kind kind) const;
  std::vector<const int16_t*> WrittenData() const;
  int positionQueries = 0;
  bool isOpen() const { return open_; }

 private:
  uint64_t PlayedAt(PcmClock::Duration t) const;
  void MarkPlayed();

  FakePcmClock& clock_;
  bool open_ = false;
  int rate_ = 0;
  uint64_t queuedEnd_ = 0;               // stream position at which the queue runs dry
  PcmClock::Duration streamOrigin_{0};   // time at which stream position 0 played
  std::vector<PcmBuffer*> queue_;
};
