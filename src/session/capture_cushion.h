// How a live input hears the samples its device leaves in a ring: silence
// until a cushion has gathered, and after every underrun; a backlog beyond a
// bound cut back to the newest samples, so that the delay stays short. The
// desktop's capture and the page's microphone take through it alike.
//
// A host that says where the frames begin (boundary()) gets a delay no longer
// than its device's deliveries need: at each boundary the cushion looks at
// what the frame will leave in the ring, and every half second of the card's
// samples cuts the least of it over that spell down to a small margin, so that a backlog that grew
// after a late delivery (or the first cushion's half block) does not stay. A frame that finds the
// ring dry before its share is taken hears the samples of a share before again for the rest of it,
// rather than a hole of silence and a fresh cushion; only the frame after one that heard the device
// does, so that a device that stops falls silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/sample_ring.h"

namespace host {

class CaptureCushion {
 public:
  // In samples at the card's rate.
  struct Shape {
    size_t gather = 0;  // what must wait in the ring before the first is heard
    size_t most = 0;    // a backlog beyond this is cut...
    size_t keep = 0;    // ...to this many of the newest
    // What a frame boundary leaves in the ring beyond the frame's share, and
    // the spell of samples over which the least it left is looked for (0:
    // boundaries cut nothing).
    size_t margin = 0;
    size_t spell = 0;
  };
  // A device that delivers block samples at a time: a block and a half rides
  // out its delivery with room for half a block of lateness (every sample
  // more is heard that much later); a backlog beyond a quarter second (or
  // two blocks past the cushion, if more) is cut back to the cushion. At a
  // frame boundary an eighth of a block is the margin kept past the share,
  // the least of it looked for over half a second.
  static Shape for_blocks(size_t block, double rate_hz);
  // The page's microphone, in blocks of 1024: a block and a half, and a
  // backlog of more than that past a quarter second cut to a quarter second.
  static Shape for_page(double rate_hz);

  explicit CaptureCushion(Shape shape);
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
  // A frame begins: the card is about to take its share, as many samples as
  // it took since the boundary before. Only the ring's consumer calls it.
  // A host that never calls it keeps the cushion as it gathered.
  void boundary(SampleRing& ring);

  bool gathering() const { return gathering_; }
  // The times the ring ran dry while samples flowed.
  uint64_t underruns() const { return underruns_; }
  // Samples cut at frame boundaries, and heard again to fill a frame's share.
  uint64_t cut_at_boundaries() const { return cut_; }
  uint64_t heard_again() const { return repeated_; }

 private:
  Shape shape_;
  bool gathering_ = true;
  size_t cached_ = 0;  // samples known to be in the ring
  uint64_t underruns_ = 0;
  // The frames: samples taken since the last boundary (fresh_: from the
  // ring), the last frame's share and how much of it may still be heard
  // again; the least the ring held beyond a share over the spell so far; the
  // samples last heard, the newest at history_at_ - 1 (a power of two long).
  size_t taken_ = 0, fresh_ = 0, share_ = 0, may_repeat_ = 0, repeat_from_ = 0;
  bool repeating_ = false;
  size_t lowest_slack_ = SIZE_MAX, spell_taken_ = 0;
  std::vector<float> history_;
  size_t history_at_ = 0;
  uint64_t cut_ = 0, repeated_ = 0;

  float heard(float x);
};

}  // namespace host
