/*
 * Reads the monotonic steady clock, so wall-clock changes do not disturb a caller's waits.
 */
#include <thread>

#include "platform/pcmout/PcmOut.h"

PcmClock::Duration SteadyPcmClock::Now() {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyPcmClock::SleepFor(Duration d) { std::this_thread::sleep_for(d); }
