/*
 * Tests the delay line, the sample FIFO and the stereo delay block, from the storage up. A line
 * takes a length and then needs Allocate before it keeps anything; reads come before the write of
 * the same step. The FIFO keeps its held samples at the front of its buffer. The block owns one
 * line per output channel, fed from the opposite input, and Start gives those lines their buffers.
 * Expected frames follow from one rule: a line of length n delays by n - 1 samples, and by 1 when
 * n is 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/framework/Delay.h"
#include "audio/framework/DelayLine.h"
#include "audio/framework/SampleFifo.h"
#include "tests/audio/blocks/BlockHarness.h"

using namespace blocktest;

// The clamp has to hold both before there is a buffer and when a line already in use is resized,
// hence the second SetDelayLength.
TEST(DelayLine, NeverTakesALengthBelowOne) {
  for (int n : {0, -1, -48000}) {
    CDelayLine line;
    line.SetDelayLength(n);
    EXPECT_EQ(line.GetLength(), 1) << n;
    line.Allocate();
    ASSERT_TRUE(line.HasBuffer());
    line.Write(2.0f);
    EXPECT_EQ(line.ReadOldest(), 2.0f);  // length 1: the previous value
    EXPECT_EQ(line.ReadAt(5.0), 2.0f);
    line.SetDelayLength(n);
    EXPECT_EQ(line.GetLength(), 1) << n;
  }
}

// Setting a length does not allocate, so reads and writes on such a line have to be harmless.
TEST(DelayLine, WithoutABufferItReadsZeroAndStoresNothing) {
  CDelayLine line;
  line.SetDelayLength(8);
  line.Write(1.0f);
  EXPECT_EQ(line.ReadOldest(), 0.0f);
  EXPECT_EQ(line.ReadAt(3.0), 0.0f);
  EXPECT_FALSE(line.HasBuffer());
}

TEST(DelayLine, ReadOldestGivesTheValueWrittenLengthMinusOneWritesEarlier) {
  for (int length : {1, 2, 5, 16}) {
    CDelayLine line;
    line.SetDelayLength(length);
    line.Allocate();
    // Lengths 1 and 2 both delay by one write, as the oldest value can't be newer than the
    // previous write.
    const int delay = length > 1 ? length - 1 : 1;
    for (int t = 0; t < 60; ++t) {
      // Step t writes t + 1, so a real value is never mistaken for the initial zeros. With length
      // 5 the delay is 4: step 4 reads 1, the value written at step 0.
      const float expected = t >= delay ? static_cast<float>(t - delay + 1) : 0.0f;
      ASSERT_EQ(line.ReadOldest(), expected) << "length " << length << " t " << t;
      line.Write(static_cast<float>(t + 1));
    }
  }
}

TEST(DelayLine, ReadAtInterpolatesBetweenEarlierWrites) {
  CDelayLine line;
  line.SetDelayLength(8);
  line.Allocate();
  for (int v = 0; v < 10; ++v) line.Write(static_cast<float>(v));
  // d - 1 writes earlier: d = 2 is the newest value.
  EXPECT_EQ(line.ReadAt(2.0), 9.0f);
  EXPECT_EQ(line.ReadAt(3.0), 8.0f);
  // A quarter of the way from 9 to 8: 0.75 * 9 + 0.25 * 8 = 8.75.
  EXPECT_FLOAT_EQ(line.ReadAt(2.25), 8.75f);
  EXPECT_EQ(line.ReadAt(0.5), 9.0f);  // below 2 reads as 2
  // Length 8 reaches back 7 writes from the next one, and of the ten values 0 to 9 that is 3.
  EXPECT_EQ(line.ReadAt(100.0), 3.0f);  // at or beyond the length: length - 1 writes earlier
  // NaN is treated like a position that is too small and gives the newest value.
  EXPECT_EQ(line.ReadAt(std::nan("")), 9.0f);
}

TEST(DelayLine, ResizeStretchesTheContentFromTheStartOfTheBuffer) {
  CDelayLine line;
  line.SetDelayLength(4);
  line.Allocate();
  // Six writes into four slots: 50 and 60 have replaced 10 and 20, so the buffer order is no
  // longer the order of writing.
  for (float v : {10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f}) line.Write(v);
  // Buffer now 50 60 30 40 with the mirror 50, position 2.
  line.SetDelayLength(8);
  EXPECT_EQ(line.GetLength(), 8);
  // The position is scaled with the content, 2 of 4 becoming 4 of 8, so that reading goes on from
  // the matching place.
  EXPECT_EQ(line.GetPosition(), 4);
  // New value i interpolates old index i / 2: value 5 lies halfway between 30 and 40.
  EXPECT_FLOAT_EQ(line.ReadOldest(), 35.0f);
  CDelayLine shrunk;
  shrunk.SetDelayLength(4);
  shrunk.Allocate();
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) shrunk.Write(v);
  shrunk.SetDelayLength(2);  // keeps old values 0 and 2
  // Position 0 after four writes: the next write lands on 1, so reading the oldest of a
  // two-sample line gives new[1] = old[2] = 3.
  EXPECT_EQ(shrunk.ReadOldest(), 3.0f);
}

TEST(DelayLine, ClearLineZeroesAndRewinds) {
  CDelayLine line;
  line.SetDelayLength(4);
  line.Allocate();
  // Six writes wrap the four slots and leave the position away from 0, so the rewind can be seen.
  for (int i = 0; i < 6; ++i) line.Write(1.0f);
  line.ClearLine();
  EXPECT_EQ(line.GetPosition(), 0);
  // Writing zeros moves the position on, so the reads visit different slots.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(line.ReadOldest(), 0.0f);
    line.Write(0.0f);
  }
}

TEST(SampleFifo, AClearedFifoHoldsCapacityZeros) {
  CSampleFifo fifo;
  fifo.SetFifoCapacity(16);
  EXPECT_EQ(fifo.Held(), 16);
  // Setting the capacity leaves the FIFO full of zeros; a caller that wants it empty has to set
  // the write position to 0 afterwards.
  fifo.SetWritePos(0);
  EXPECT_EQ(fifo.Held(), 0);
}

TEST(SampleFifo, WritesConsumesAndReadsKeepTheOrderAndCompactToTheFront) {
  CSampleFifo fifo;
  fifo.SetFifoCapacity(8);
  fifo.SetWritePos(0);
  const float a[] = {1, 2, 3, 4, 5};
  fifo.WriteFifo(a, 5);
  // Drops 1 and 2 and moves 3, 4, 5 to the front, which is why the read position is 0 again.
  fifo.ConsumeFifo(2);
  EXPECT_EQ(fifo.GetReadPos(), 0);
  EXPECT_EQ(fifo.Held(), 3);
  float out[2] = {100, 100};
  // With true the samples are added to the target: 100 + 3 and 100 + 4.
  fifo.ReadFifo(out, 2, true);
  EXPECT_EQ(out[0], 103.0f);
  EXPECT_EQ(out[1], 104.0f);
  fifo.ReadFifo(out, 2, false);  // only one held: nothing happens
  EXPECT_EQ(out[0], 103.0f);
  const float b[] = {6, 7, 8, 9, 10, 11, 12, 13, 14};
  // The 5 is still held, so 6 to 12 fit behind it and 13 and 14 are dropped.
  fifo.WriteFifo(b, 9);  // room for seven
  EXPECT_EQ(fifo.Held(), 8);
  float all[8];
  fifo.ReadFifo(all, 8, false);
  EXPECT_EQ(all[0], 5.0f);
  EXPECT_EQ(all[7], 12.0f);
}

TEST(SampleFifo, CompactionCarriesPendingSumsBeyondTheWritePosition) {
  CSampleFifo fifo;
  fifo.SetFifoCapacity(8);
  fifo.SetWritePos(2);
  fifo.AtRead()[5] = 7.0f;  // a partial sum beyond the write position
  // The move covers the whole buffer, not just the two held samples, so the sum at 5 ends up at 4.
  // Overlapping additions ahead of the write position would otherwise land one place late.
  fifo.ConsumeFifo(1);
  EXPECT_EQ(fifo.AtRead()[4], 7.0f);
  EXPECT_EQ(fifo.AtRead()[7], 0.0f);  // the freed tail is zeroed
}

TEST(Delay, TenthAtFortyEightKilohertzDelaysTheOtherChannelByFourHundredEighty) {
  CDelay d;
  d.SetParameter(CDelay::kMix, 1.0f);
  d.Start();
  // 10 ms at 48000 Hz is 480 samples, and the line needs one more than its delay.
  EXPECT_EQ(d.GetLine(0).GetLength(), 481);
  EXPECT_EQ(Display(d, CDelay::kDelayLeft), "10");
  Stereo in(2000);
  in.right[100] = 1.0f;
  in.left[300] = 1.0f;
  Stereo out = RunBlock(d, in, 64);
  // The channels cross over: the right impulse at 100 leaves on the left at 100 + 480 = 580, the
  // left one at 300 on the right at 300 + 960 = 1260.
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out.left[i], i == 580 ? 1.0f : 0.0f) << i;
    // Delay Right 0.2: 20 ms, 960 samples.
    EXPECT_EQ(out.right[i], i == 1260 ? 1.0f : 0.0f) << i;
  }
}

TEST(Delay, DisplaysAndTheShortestDelay) {
  CDelay d;
  EXPECT_EQ(BlockName(d), "Delay");
  EXPECT_EQ(d.GetClassId(), ClassId("QLdl"));
  const char* names[] = {"Delay Left", "Delay Right", "Mix"};
  const char* labels[] = {"ms", "ms", ""};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Name(d, i), names[i]);
    EXPECT_EQ(Label(d, i), labels[i]);
  }
  EXPECT_EQ(Display(d, CDelay::kMix), "0");
  d.SetParameter(CDelay::kMix, 0.0f);
  EXPECT_EQ(Display(d, CDelay::kMix), "-100");
  d.SetParameter(CDelay::kMix, 1.0f);
  EXPECT_EQ(Display(d, CDelay::kMix), "100");
  d.SetParameter(CDelay::kDelayLeft, 0.0f);
  EXPECT_EQ(Display(d, CDelay::kDelayLeft), "Off");
  EXPECT_EQ(d.GetLine(0).GetLength(), 1);
  d.Start();
  Stereo in(8);
  in.right[2] = 1.0f;
  // Even at Off the delayed path is one sample late, since a line is never shorter than 1: the
  // impulse at 2 comes out at 3.
  EXPECT_EQ(RunBlock(d, in, 8).left[3], 1.0f);  // one sample
}

TEST(Delay, MixZeroPassesEachChannelDryAndUnstartedLinesStoreNothing) {
  CDelay d;
  d.SetParameter(CDelay::kMix, 0.0f);
  d.Start();
  const Stereo in(Noise(500, 1, 5), Noise(500, 1, 6));
  EXPECT_EQ(RunBlock(d, in, 7).left, in.left);
  CDelay unstarted;
  const Stereo out = RunBlock(unstarted, in, 7);
  // At the default mix half of the output is dry. The other half reads lines without buffers and
  // adds zero.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_FLOAT_EQ(out.right[i], in.right[i] * 0.5f);
}

TEST(Delay, ChangingADelayWhileRunningResamplesTheLineInsteadOfClearingIt) {
  CDelay d;
  d.SetParameter(CDelay::kMix, 1.0f);
  d.Start();
  // With a constant 1 as input, a cleared or partly filled line would show up as a dip. The first
  // run is far longer than either line, so both are full before the change.
  const Stereo in(6000, 1.0f);
  RunBlock(d, Stereo(in), 500);
  d.SetParameter(CDelay::kDelayLeft, 0.05f);
  const Stereo out = RunBlock(d, in, 500);
  for (float y : out.left) ASSERT_FLOAT_EQ(y, 1.0f);
}

// An output frame needs the inputs of both channels, so with shared buffers neither may be
// overwritten before both have been read. Two blocks are used because a delay carries its lines
// from call to call.
TEST(Delay, SharedInputAndOutputBuffersGiveTheSameResult) {
  CDelay a, b;
  for (CDelay* d : {&a, &b}) {
    d->SetParameter(CDelay::kDelayLeft, 0.01f);
    d->SetParameter(CDelay::kDelayRight, 0.03f);
    d->SetParameter(CDelay::kMix, 0.6f);
    d->Start();
  }
  const Stereo in(Noise(3000, 1, 7), Noise(3000, 1, 8));
  const Stereo apart = RunBlock(a, in, 64), inPlace = RunBlock(b, in, 64, Io::InPlace);
  EXPECT_EQ(apart.left, inPlace.left);
  EXPECT_EQ(apart.right, inPlace.right);
}

TEST(Delay, OutOfRangeDelaysStayWithinTheLongestLine) {
  CDelay d;
  for (float p : {1.0f, 5.0f, 1e30f, -3.0f, std::nanf("")}) {
    d.SetParameter(CDelay::kDelayLeft, p);
    EXPECT_GE(d.GetLine(0).GetLength(), 1);
    // The longest delay is 100 ms, 4800 samples at 48000 Hz, plus the one extra slot.
    EXPECT_LE(d.GetLine(0).GetLength(), 4801);
  }
}
