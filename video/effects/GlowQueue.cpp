/*
 * Floods light over a canvas breadth first from queued seeds. Seeds go into the ring first; Spread
 * then passes once over them, lighting and requeuing the survivors, and after that pops entries
 * and offers their decayed colour to the neighbours until none is left. The decay factors must be
 * set before Spread, since at their initial 0 only the seeds themselves light up. The flood ends
 * because an accepted offer raises a channel, and channels stop at 255.
 */
#include "video/effects/GlowQueue.h"

#include <algorithm>
#include <limits>

#include "platform/crt/Random.h"
#include "video/families/tqv/PixelOps.h"

namespace video::effects {
namespace {

constexpr int kDarkChannel = 5;  // decayed channels below this go dark
constexpr double kRandScale = 0.00003051850947599719;  // 1/32767

// Truncation and the cut-off end a trail: at factor 0.5, 200 goes 100, 50, 25, 12, 6, then 3
// becomes 0.
int DecayChannel(int channel, double factor) {
  const int value = static_cast<int>(channel * factor);
  return value < kDarkChannel ? 0 : value;
}

}  // namespace

GlowQueue::GlowQueue(tqv::Allocator& allocator, int32_t capacity) : allocator_(allocator) {
  // The spare slot lets equal read and write positions mean empty only.
  const int64_t slots = int64_t{std::max(capacity, 0)} + 1;
  const int64_t bytes = slots * static_cast<int64_t>(sizeof(Entry));
  // A block too large for the allocator's 32-bit size is treated like a failed allocation: Push
  // and Spread then do nothing.
  if (bytes <= std::numeric_limits<int32_t>::max()) {
    block_ = static_cast<Entry*>(allocator_.Alloc(static_cast<int32_t>(bytes)));
  }
  slots_ = block_ != nullptr ? slots : 0;
  capacity_ = static_cast<double>(std::max(capacity, 0));
}

GlowQueue::~GlowQueue() {
  if (block_ != nullptr) allocator_.Free(block_);
}

void GlowQueue::SetDecayFactors(double red, double green, double blue) {
  decay_[0] = red;
  decay_[1] = green;
  decay_[2] = blue;
}

// Adding slots_ keeps the difference positive after a wrap: with 5 slots, read 4 and write 1 give
// 2.
int64_t GlowQueue::Held() const { return slots_ == 0 ? 0 : (write_ - read_ + slots_) % slots_; }

void GlowQueue::Push(const Entry& entry) {
  if (block_ == nullptr) return;
  block_[write_] = entry;
  write_ = (write_ + 1) % slots_;
  if (write_ == read_) read_ = (read_ + 1) % slots_;  // full: the oldest unread entry goes
}

// The ring must not be empty; both loops in Spread check that first.
GlowQueue::Entry GlowQueue::Pop() {
  const Entry entry = block_[read_];
  read_ = (read_ + 1) % slots_;
  return entry;
}

void GlowQueue::PushSeed(int32_t x, int32_t y, tqv::Pixel colour) {
  // Counts overwritten seeds too, so Spread can tell how far the ring was exceeded.
  ++count_;
  Push({static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint8_t>(tqv::Red(colour)),
        static_cast<uint8_t>(tqv::Green(colour)), static_cast<uint8_t>(tqv::Blue(colour)), kAll});
}

void GlowQueue::Offer(tqv::ImageBuffer& canvas, int32_t x, int32_t y, Entry entry) {
  const tqv::Pixel old = tqv::FetchPixelClamped(canvas, x, y);
  const int red = tqv::Red(old);
  const int green = tqv::Green(old);
  const int blue = tqv::Blue(old);
  // Equal light is refused as well; otherwise neighbours could requeue each other forever.
  if (entry.red <= red && entry.green <= green && entry.blue <= blue) return;
  tqv::SetPixelChecked(canvas, x, y,
                       tqv::MakePixel(std::max<int>(red, entry.red), std::max<int>(green, entry.green),
                                      std::max<int>(blue, entry.blue), 255));
  entry.x = static_cast<uint16_t>(x);
  entry.y = static_cast<uint16_t>(y);
  Push(entry);
}

void GlowQueue::Spread(tqv::ImageBuffer& canvas) {
  if (block_ == nullptr || canvas.IsEmpty()) return;

  // Seeds: more than the ring holds are thinned so that about capacity of them survive.
  const double excess = capacity_ > 0.0 ? std::max(1.0, static_cast<double>(count_) / capacity_) : 1.0;
  // The count is fixed beforehand, so survivors pushed back are not drawn again.
  for (int64_t seeds = Held(); seeds > 0; --seeds) {
    const Entry seed = Pop();
    const int r = crt::rand();
    // With 3000 seeds queued and capacity 1000, excess is 3 and r must stay below about 10923, a
    // chance of one in three.
    if (!(r * excess * kRandScale < threshold_)) continue;
    const tqv::Pixel old = tqv::FetchPixelClamped(canvas, seed.x, seed.y);
    const int red = std::max<int>(tqv::Red(old), seed.red);
    const int green = std::max<int>(tqv::Green(old), seed.green);
    const int blue = std::max<int>(tqv::Blue(old), seed.blue);
    if (red != tqv::Red(old) || green != tqv::Green(old) || blue != tqv::Blue(old)) {
      tqv::SetPixelChecked(canvas, seed.x, seed.y, tqv::MakePixel(red, green, blue, 255));
    }
    // A seed on an already brighter pixel still spreads its own colour.
    Push(seed);
  }

  const int32_t lastX = canvas.Right() - canvas.Left();
  const int32_t lastY = canvas.Bottom() - canvas.Top();
  while (!IsEmpty()) {
    const Entry entry = Pop();
    Entry decayed = entry;
    decayed.red = static_cast<uint8_t>(DecayChannel(entry.red, decay_[0]));
    decayed.green = static_cast<uint8_t>(DecayChannel(entry.green, decay_[1]));
    decayed.blue = static_cast<uint8_t>(DecayChannel(entry.blue, decay_[2]));
    const int32_t x = entry.x;
    const int32_t y = entry.y;
    if ((entry.directions & kUp) && y > 0) {
      decayed.directions = kUp;
      Offer(canvas, x, y - 1, decayed);
    }
    // Sideways light also branches up and down, but vertical light never turns, so a pixel 2 right
    // and 1 up is reached by right, right, up: three decays.
    if ((entry.directions & kLeft) && x > 0) {
      decayed.directions = kUp | kDown | kLeft;
      Offer(canvas, x - 1, y, decayed);
    }
    if ((entry.directions & kRight) && x < lastX) {
      decayed.directions = kUp | kDown | kRight;
      Offer(canvas, x + 1, y, decayed);
    }
    if ((entry.directions & kDown) && y < lastY) {
      decayed.directions = kDown;
      Offer(canvas, x, y + 1, decayed);
    }
  }
}

}  // namespace video::effects
