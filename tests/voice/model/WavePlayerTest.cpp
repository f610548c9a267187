// The preview player on the fake device (buffers play on a clock the test drives) and on
// ALSA's "null" device.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/pcmout/AlsaPcmOut.h"
#include "platform/pcmout/FakePcmOut.h"
#include "voice/model/WavePlayer.h"

namespace {

using namespace std::chrono_literals;
using Event = FakePcmOut::Event;

constexpr int kRate = 22050;
// With 512 samples a buffer, the ring holds 18432 samples, about 0.84 s at kRate.
constexpr int kEngineBuffers = 36;

std::vector<int16_t> Block(int size, int16_t value) { return std::vector<int16_t>(size_t(size), value); }

// The order of the members matters: the device takes the clock and the player takes both, and
// destruction in reverse order lets the player go while they still exist.
struct FakeRig {
  FakePcmClock clock;
  FakePcmOut device{clock};
  WavePlayer player{&device, &clock};
};

TEST(WavePlayer, ShortBuffersQueue1000SamplesOfSilenceFirst) {
  FakeRig rig;
  rig.player.AllocBuffers(256, kEngineBuffers);
  ASSERT_EQ(rig.player.Open(kRate), 0);
  const auto block = Block(256, 5);
  rig.player.Write(block.data());
  const auto writes = rig.device.WrittenData();
  // A single Write reaches the device twice: first the silence, then buffer 0.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], rig.player.header(0).data);
  const Event* leadIn = nullptr;
  // Other kinds of event may come before it, so the search stops at the first write.
  for (const Event& e : rig.device.events)
    if (e.kind == Event::kWrite) {
      leadIn = &e;
      break;
    }
  ASSERT_NE(leadIn, nullptr);
  // 1000 samples of two bytes each.
  EXPECT_EQ(leadIn->bytes, 2000u);
  EXPECT_EQ(std::vector<int16_t>(leadIn->data, leadIn->data + 1000), std::vector<int16_t>(1000, 0));
  EXPECT_EQ(rig.player.header(0).data[255], 5);
}

TEST(WavePlayer, LeadInOnlyForLongRingsOfShortBuffers) {
  // The cases sit on both sides of each limit: 256 samples get the lead-in and 257 do not, 11
  // buffers get it and 10 do not. Both conditions must hold.
  const struct {
    int size, count;
    bool leadIn;
  } cases[] = {{256, 36, true}, {512, 36, false}, {257, 36, false}, {256, 11, true}, {256, 10, false}};
  for (const auto& c : cases) {
    FakeRig rig;
    rig.player.AllocBuffers(c.size, c.count);
    EXPECT_EQ(rig.player.hasLeadIn(), c.leadIn) << c.size << "x" << c.count;
    rig.player.Open(kRate);
    const auto block = Block(c.size, 1);
    rig.player.Write(block.data());
    EXPECT_EQ(rig.device.Count(Event::kWrite), c.leadIn ? 2 : 1);
  }
}

TEST(WavePlayer, The37thWriteWaitsForBuffer0AndReusesIt) {
  FakeRig rig;
  rig.player.AllocBuffers(512, kEngineBuffers);
  rig.player.Open(kRate);
  for (int i = 0; i < kEngineBuffers; ++i) {
    // The block is gone after each pass, yet buffer 1 is read back further down: Write has to copy
    // the samples into the player's own buffer.
    const auto block = Block(512, int16_t(i));
    rig.player.Write(block.data());
  }
  EXPECT_EQ(rig.player.written(), 36);
  EXPECT_EQ(rig.clock.Now(), 0ns);  // the first pass never waits
  const auto block = Block(512, 99);
  rig.player.Write(block.data());
  EXPECT_EQ(rig.player.written(), 37);
  // Buffers of 512 samples have no lead-in, so the device's list matches the player's writes one
  // to one, and entry 36 is buffer 0 for the second time.
  const auto writes = rig.device.WrittenData();
  ASSERT_EQ(writes.size(), 37u);
  EXPECT_EQ(writes[36], rig.player.header(0).data);
  EXPECT_EQ(rig.player.header(0).data[0], 99);
  EXPECT_EQ(rig.player.header(1).data[0], 1);
  // It waited until buffer 0 had played (512 samples), and not much longer.
  const auto bufferTime = 512 * 1000000000LL / kRate * 1ns;
  // 512 samples last about 23.2 ms.
  EXPECT_GE(rig.clock.Now(), bufferTime);
  EXPECT_LT(rig.clock.Now(), bufferTime + 5ms);
  // Buffer 0 is unprepared before its reuse; the first pass has nothing to unprepare.
  EXPECT_EQ(rig.device.Count(Event::kUnprepare), 1);
}

TEST(WavePlayer, WaitsBySleepingNotSpinning) {
  FakeRig rig;
  rig.player.AllocBuffers(256, kEngineBuffers);
  rig.player.Open(kRate);
  const auto block = Block(256, 1);
  for (int i = 0; i < 200; ++i) rig.player.Write(block.data());
  EXPECT_EQ(rig.player.written(), 200);
  // Paced to real time: the 200th write waited for the lead-in and 164 buffers of 256.
  const double seconds = std::chrono::duration<double>(rig.clock.Now()).count();
  // Write 200 needs the buffer of write 164, so 1000 + 164 * 256 = 42984 samples have to play
  // first, about 1.95 s.
  EXPECT_NEAR(seconds, (1000 + 164 * 256) / double(kRate), 0.005);
  // A few polls per buffer, each after a sleep.
  EXPECT_LT(rig.device.positionQueries, 200 * 8);
  EXPECT_GT(rig.clock.sleeps(), 0);
}

TEST(WavePlayer, StopWithoutWaitingClosesAtOnce) {
  FakeRig rig;
  rig.player.AllocBuffers(512, kEngineBuffers);
  rig.player.Open(kRate);
  const auto block = Block(512, 1);
  for (int i = 0; i < 5; ++i) rig.player.Write(block.data());
  // Zero means do not wait: the reset drops the five queued buffers, the clock does not move, and
  // the close comes last.
  rig.player.Stop(0);
  EXPECT_EQ(rig.clock.Now(), 0ns);
  EXPECT_EQ(rig.device.Count(Event::kReset), 1);
  EXPECT_EQ(rig.device.Count(Event::kClose), 1);
  EXPECT_FALSE(rig.device.isOpen());
  EXPECT_EQ(rig.device.events.back().kind, Event::kClose);
}

TEST(WavePlayer, StopWithWaitingLetsEveryQueuedBufferPlay) {
  FakeRig rig;
  rig.player.AllocBuffers(512, kEngineBuffers);
  rig.player.Open(kRate);
  const auto block = Block(512, 1);
  for (int i = 0; i < 5; ++i) rig.player.Write(block.data());
  rig.player.Stop(1);
  // Five buffers of 512 samples take about 116 ms.
  EXPECT_GE(rig.clock.Now(), 5 * 512 * 1000000000LL / kRate * 1ns);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(rig.player.header(i).flags & kPcmBufferDone) << i;
  EXPECT_FALSE(rig.device.isOpen());
}

TEST(WavePlayer, ABufferThatNeverPlaysIsGivenUpAfterABoundedTime) {
  FakeRig rig;
  rig.device.stuck = true;
  rig.player.AllocBuffers(512, kEngineBuffers);
  rig.player.Open(kRate);
  const auto block = Block(512, 1);
  // The first 36 writes fill the ring without waiting; the 37th waits for buffer 0, which never
  // finishes.
  for (int i = 0; i < 37; ++i) rig.player.Write(block.data());
  // Twice the ring's duration, then the device is reset and closed.
  const auto ring = kEngineBuffers * 512 * 1000000000LL / kRate * 1ns;
  // The ring lasts about 0.84 s, so the player gives up after about 1.67 s.
  EXPECT_GE(rig.clock.Now(), 2 * ring);
  EXPECT_LT(rig.clock.Now(), 2 * ring + 10ms);
  EXPECT_EQ(rig.device.Count(Event::kReset), 1);
  EXPECT_FALSE(rig.device.isOpen());
  rig.player.Stop(1);  // nothing left to wait for
  // Four rings is the time of two full waits, the upper bound even if Stop were to wait once more.
  EXPECT_LT(rig.clock.Now(), 4 * ring + 10ms);
}

TEST(WavePlayer, ADeviceThatDoesNotOpenFailsEveryWrite) {
  FakeRig rig;
  rig.device.failOpen = true;
  rig.player.AllocBuffers(256, kEngineBuffers);
  // Open returns 0 on success and 1 on failure.
  EXPECT_EQ(rig.player.Open(kRate), 1);
  const auto block = Block(256, 1);
  rig.player.Write(block.data());
  rig.player.Write(block.data());
  EXPECT_EQ(rig.player.written(), 0);
  // The two failed writes leave two resets and two closes; no samples reach the device and
  // written() stays at 0.
  EXPECT_EQ(rig.device.Count(Event::kReset), 2);
  EXPECT_EQ(rig.device.Count(Event::kClose), 2);
  EXPECT_EQ(rig.device.Count(Event::kWrite), 0);
}

TEST(WavePlayer, AlsaNullDevicePlaysEveryBufferAndStopsWithinASecond) {
  AlsaPcmOut probe("null");
  // A separate device object tries the open first, so a machine without a usable ALSA setup skips
  // the test instead of failing it. It is closed before the real one opens.
  if (probe.Open(kRate) != kPcmOk) GTEST_SKIP() << "ALSA cannot open its \"null\" device here";
  probe.Close();

  AlsaPcmOut device("null");
  SteadyPcmClock clock;
  WavePlayer player(&device, &clock);
  player.AllocBuffers(512, kEngineBuffers);
  ASSERT_EQ(player.Open(kRate), 0);
  std::vector<int16_t> block(512);
  for (int i = 0; i < 200; ++i) {
    // The sample index runs on across blocks, giving an unbroken sawtooth from -1000 to 999 that
    // repeats every 2000 samples.
    for (int k = 0; k < 512; ++k) block[size_t(k)] = int16_t((i * 512 + k) % 2000 - 1000);
    player.Write(block.data());
  }
  EXPECT_EQ(player.written(), 200);
  // Timing starts after the last Write, so the one-second limit covers the remaining playback and
  // Stop, not the 200 paced writes.
  const auto start = std::chrono::steady_clock::now();
  uint64_t position = 0;
  // Let the device report what it has played, as Stop's wait does.
  for (int tries = 0; tries < 200; ++tries) {
    device.GetPosition(&position);
    bool all = true;
    for (int i = 0; i < kEngineBuffers; ++i) all = all && (player.header(i).flags & kPcmBufferDone);
    if (all) break;
    // 200 tries with 5 ms between them bound the polling to about a second of sleep.
    clock.SleepFor(5ms);
  }
  for (int i = 0; i < kEngineBuffers; ++i) EXPECT_TRUE(player.header(i).flags & kPcmBufferDone) << i;
  // 102400 samples, with no lead-in to add to them.
  EXPECT_EQ(position, 200u * 512u);
  player.Stop(1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace
