#include "session/capture_cushion.h"

#include <algorithm>
#include <cstdint>

namespace host {

namespace {

// The longest share of a frame that can be heard again: a frame of 1/10 s at
// the card's highest rate.
constexpr size_t history_samples = 4096;

}  // namespace

CaptureCushion::CaptureCushion(Shape shape) : shape_(shape), history_(history_samples, 0.0f) {}

CaptureCushion::Shape CaptureCushion::for_blocks(size_t block, double rate_hz) {
  const size_t cushion = block + block / 2;
  const size_t quarter = static_cast<size_t>(rate_hz) / 4;
  return {cushion, std::max(quarter, cushion + 2 * block), cushion, block / 8,
          static_cast<size_t>(rate_hz) / 2};
}

CaptureCushion::Shape CaptureCushion::for_page(double rate_hz) {
  constexpr size_t block = 1024;
  const size_t cushion = block + block / 2;
  const size_t quarter = rate_hz > 0.0 && rate_hz < 1e9 ? static_cast<size_t>(0.25 * rate_hz) : 0;
  return {cushion, quarter + cushion, quarter};
}

float CaptureCushion::heard(float x) {
  history_[history_at_] = x;
  history_at_ = (history_at_ + 1) & (history_.size() - 1);
  return x;
}

float CaptureCushion::take(SampleRing& ring) {
  ++taken_;
  if (cached_ == 0) {
    size_t available = ring.available();
    if (gathering_) {
      if (available < shape_.gather || available == 0) return 0.0f;
      gathering_ = false;
    } else if (available == 0 && may_repeat_ > 0) {
      // Dry before the frame's share is taken: the samples heard a share
      // ago, in their order, as if the frame before went on.
      if (!repeating_) {
        repeating_ = true;
        repeat_from_ = (history_at_ - share_) & (history_.size() - 1);
      }
      --may_repeat_;
      ++repeated_;
      const float x = history_[repeat_from_];
      repeat_from_ = (repeat_from_ + 1) & (history_.size() - 1);
      return heard(x);
    } else if (available == 0) {
      // Out of samples: silence until a cushion has gathered again.
      ++underruns_;
      gathering_ = true;
      return 0.0f;
    }
    repeating_ = false;
    if (available > shape_.most) {
      ring.skip(available - shape_.keep);
      available = shape_.keep;
      if (available == 0) {
        gathering_ = true;
        return 0.0f;
      }
    }
    cached_ = available;
  }
  float x = 0.0f;
  ring.pop(x);
  --cached_;
  ++fresh_;
  return heard(x);
}

void CaptureCushion::restart() {
  gathering_ = true;
  cached_ = 0;
  repeating_ = false;
  may_repeat_ = 0;
}

void CaptureCushion::boundary(SampleRing& ring) {
  const size_t share = taken_;
  const bool heard_fresh = fresh_ > 0;
  taken_ = 0;
  fresh_ = 0;
  repeating_ = false;
  share_ = share;
  // Only a frame that heard the device fills a gap of the next one: a device
  // that stops is heard as silence, not as its last frame over and over.
  may_repeat_ = gathering_ || !heard_fresh || share >= history_.size() ? 0 : share;
  if (gathering_ || shape_.spell == 0) {
    lowest_slack_ = SIZE_MAX;
    spell_taken_ = 0;
    return;
  }
  if (share == 0) return;
  // What the frame will leave in the ring: the least of it over a spell (of
  // the card's samples, however many frames that is) is a delay that no
  // delivery needed, and is cut once the spell is over, down to the margin.
  // One cut a spell at most, so that a steady sound stays whole between.
  const size_t available = ring.available();
  const size_t slack = available > share ? available - share : 0;
  lowest_slack_ = std::min(lowest_slack_, slack);
  spell_taken_ += share;
  if (spell_taken_ >= shape_.spell) {
    if (lowest_slack_ > shape_.margin) {
      const size_t cut = lowest_slack_ - shape_.margin;
      ring.skip(cut);
      cut_ += cut;
    }
    lowest_slack_ = SIZE_MAX;
    spell_taken_ = 0;
  }
  cached_ = 0;
}

}  // namespace host
