// The card's sample rate and the time constant that gives it.
#include "soundcard/sample_rate.h"

int32_t sample_rate = 0;
uint16_t sample_period_100ns = 0;

void sample_rate_reset() {
  sample_rate = 0;
  sample_period_100ns = 0;
}

int32_t sample_rate_from_time_constant(uint32_t tc) {
  // A time constant above 256 gives a negative quotient, which the clamp
  // raises to the lowest rate.
  const int64_t divisor = 256 - int64_t(tc);
  if (divisor == 0) return rate_for_zero_divisor;
  return int32_t(1000000 / divisor);
}

int32_t sample_rate_clamp(int32_t rate) {
  if (rate > sample_rate_highest) rate = sample_rate_highest;
  if (rate < sample_rate_lowest) rate = sample_rate_lowest;
  return rate;
}

uint8_t card_time_constant(uint32_t tc) {
  // For t = 131..234, 1,000,000 divided by the rate 1,000,000 / (256 - t)
  // gives 256 - t again: a record inside the range keeps its own byte.
  return uint8_t(256 - 1000000 / sample_rate_clamp(sample_rate_from_time_constant(tc)));
}

uint8_t time_constant_for_rate(int32_t rate_hz) {
  uint8_t best = time_constant_lowest;
  int64_t best_error = -1;
  for (uint32_t tc = time_constant_lowest; tc <= time_constant_highest; ++tc) {
    int64_t error = int64_t(sample_rate_from_time_constant(tc)) - rate_hz;
    if (error < 0) error = -error;
    if (best_error < 0 || error < best_error) {
      best = uint8_t(tc);
      best_error = error;
    }
  }
  return best;
}
