#include "session/capture_cushion.h"

#include <algorithm>

namespace host {

CaptureCushion::Shape CaptureCushion::for_blocks(size_t block, double rate_hz) {
  const size_t cushion = block + block / 2;
  const size_t quarter = static_cast<size_t>(rate_hz) / 4;
  return {cushion, std::max(quarter, cushion + 2 * block), cushion};
}

CaptureCushion::Shape CaptureCushion::for_page(double rate_hz) {
  constexpr size_t block = 1024;
  const size_t cushion = block + block / 2;
  const size_t quarter = rate_hz > 0.0 && rate_hz < 1e9 ? static_cast<size_t>(0.25 * rate_hz) : 0;
  return {cushion, quarter + cushion, quarter};
}

float CaptureCushion::take(SampleRing& ring) {
  if (cached_ == 0) {
    size_t available = ring.available();
    if (gathering_) {
      if (available < shape_.gather || available == 0) return 0.0f;
      gathering_ = false;
    } else if (available == 0) {
      // Out of samples: silence until a cushion has gathered again.
      ++underruns_;
      gathering_ = true;
      return 0.0f;
    }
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
  return x;
}

void CaptureCushion::restart() {
  gathering_ = true;
  cached_ = 0;
}

}  // namespace host
