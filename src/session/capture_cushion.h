// How a live input hears the samples its device leaves in a ring: silence
// until a cushion has gathered, and after every underrun; a backlog beyond a
// bound cut back to the newest samples, so that the delay stays short. The
// desktop's capture and the page's microphone take through it alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/sample_ring.h"

namespace host {

class CaptureCushion {
 public:
  // In samples at the card's rate.
  struct Shape {
    size_t gather = 0;  // what must wait in the ring before the first is heard
    size_t most = 0;    // a backlog beyond this is cut...
    size_t keep = 0;    // ...to this many of the newest
  };
  // A device that delivers block samples at a time: a block and a half rides
  // out its delivery with room for half a block of lateness (every sample
  // more is heard that much later); a backlog beyond a quarter second (or
  // two blocks past the cushion, if more) is cut back to the cushion.
  static Shape for_blocks(size_t block, double rate_hz);
  // The page's microphone, in blocks of 1024: a block and a half, and a
  // backlog of more than that past a quarter second cut to a quarter second.
  static Shape for_page(double rate_hz);

  explicit CaptureCushion(Shape shape) : shape_(shape) {}
  // A new shape for what is gathered from now on (the device's own delivery,
  // once known); samples already flowing go on.
  void reshape(Shape shape) { shape_ = shape; }
  const Shape& shape() const { return shape_; }

  // The next sample for the card: from the ring once a cushion has gathered,
  // else silence (0.0). Only the ring's consumer calls it. The ring is looked
  // at again only once the samples it was last seen to hold are taken.
  float take(SampleRing& ring);
  // Gathers a fresh cushion before anything more is heard: for a ring the
  // caller has emptied or refilled (an overflow, a new rate, a silent spell).
  void restart();

  bool gathering() const { return gathering_; }
  // The times the ring ran dry while samples flowed.
  uint64_t underruns() const { return underruns_; }

 private:
  Shape shape_;
  bool gathering_ = true;
  size_t cached_ = 0;  // samples known to be in the ring
  uint64_t underruns_ = 0;
};

}  // namespace host
