// The card's sample rate: from the configured time constant, clamped to the
// rates the analyser shows, and the time constant the card is given for it.
#pragma once

#include <cstdint>

extern int32_t sample_rate;           // Hz
extern uint16_t sample_period_100ns;  // 10,000,000 / sample_rate, low 16 bits

constexpr int32_t sample_rate_highest = 45454;
constexpr int32_t sample_rate_lowest = 8000;
// The time constants of those rates: 1,000,000 / (256 - tc) Hz, truncated.
constexpr uint8_t time_constant_lowest = 131;   // 8,000 Hz
constexpr uint8_t time_constant_highest = 234;  // 45,454 Hz
// A time constant of 256 leaves no divisor; the analyser then takes the
// fastest rate it shows, the clamp's upper bound.
constexpr int32_t rate_for_zero_divisor = sample_rate_highest;

// 1,000,000 / (256 - tc), truncating; defined for tc = 256 too.
int32_t sample_rate_from_time_constant(uint32_t tc);
// Clamp to 8,000..45,454.
int32_t sample_rate_clamp(int32_t rate);
// The time constant the card is given for a record's time constant: that of
// start-up's clamped rate, 131..234. Inside that range it is the record's own;
// outside it the card would sample at a rate no readout shows.
uint8_t card_time_constant(uint32_t tc);

// The time constant, 131..234, whose rate as the analyser derives it
// (truncating) is nearest to rate_hz; of two as near, the lower. This is
// what a set-up program writes for a rate asked in hertz.
uint8_t time_constant_for_rate(int32_t rate_hz);

void sample_rate_reset();
