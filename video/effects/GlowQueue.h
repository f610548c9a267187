// Spreads light outward from seed pixels over a canvas: each step passes a colour on to a
// neighbour, decayed per channel, wherever it brightens that neighbour. The queue is a
// ring of entries taken from the effect's work block; when full, a new entry overwrites
// the oldest unread one. Allocates only from the allocator it is given; one thread.
#pragma once

#include <cstdint>

#include "video/families/tqv/Allocator.h"
#include "video/families/tqv/ImageBuffer.h"

namespace video::effects {

class GlowQueue {
 public:
  // Direction flags of an entry: where its light may go next.
  enum Direction : uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kAll = 15 };

  // A ring of capacity + 1 entries from `allocator`.
  GlowQueue(tqv::Allocator& allocator, int32_t capacity);
  ~GlowQueue();  // returns the block to the allocator
  GlowQueue(const GlowQueue&) = delete;
  GlowQueue& operator=(const GlowQueue&) = delete;

  void SetDecayFactors(double red, double green, double blue);
  // Queues a seed with all four directions.
  void PushSeed(int32_t x, int32_t y, tqv::Pixel colour);
  // Lights the seeds onto the canvas (thinning them at random when more were queued than
  // the ring holds), then spreads until the ring is empty.
  void Spread(tqv::ImageBuffer& canvas);

 private:
  struct Entry {
    uint16_t x;
    uint16_t y;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t directions;
  };
  static_assert(sizeof(Entry) == 8);

  void Push(const Entry& entry);
  Entry Pop();
  bool IsEmpty() const { return read_ == write_; }
  int64_t Held() const;
  // Writes the per-channel maximum of the canvas pixel and `entry` at (x, y) and queues
  // `entry` there when any channel rose.
  void Offer(tqv::ImageBuffer& canvas, int32_t x, int32_t y, Entry entry);

  Entry* block_ = nullptr;
  int64_t read_ = 0;
  int64_t write_ = 0;
  int64_t slots_ = 0;  // capacity + 1
  int64_t count_ = 0;  // entries queued as seeds
  double decay_[3] = {0.0, 0.0, 0.0};
  double capacity_ = 0.0;
  double threshold_ = 1.0;
  tqv::Allocator& allocator_;
};

}  // namespace video::effects
