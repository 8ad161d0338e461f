// The configuration record CONFIG.TVK and the settings start-up takes from it.
#pragma once

#include <cstdint>

constexpr int16_t capture_length = 1024;  // samples per frame, FFT size, DMA block
constexpr unsigned config_record_bytes = 26;
constexpr unsigned help_image_bytes = 8000;

// Thirteen 16-bit little-endian words; bytes 14..25 are read but not used.
struct ConfigRecord {
  uint16_t free_word;
  uint16_t check_word;  // XOR of the words at offsets 0, 4, 6, 8, 10, 12
  uint16_t dma_channel;
  uint16_t sb_base_port;
  uint16_t time_constant;
  uint16_t language_italian;
  uint16_t irq_number;
  uint8_t unused[12];
};

// Decodes 26 raw bytes (little-endian words).
ConfigRecord config_record_decode(const uint8_t* bytes);
// XOR of free_word, dma_channel, sb_base_port, time_constant, language_italian, irq_number.
uint16_t config_check_word(const ConfigRecord& record);

// Settings copied from the record; they never change afterwards.
extern uint16_t sb_base_port;
extern uint16_t dma_channel;
extern uint16_t irq_number;
extern uint16_t language_italian;
extern uint32_t time_constant;  // high half zero

// Start-up's shared state.
extern int16_t background_level;  // green of palette entry 0, 0..128
extern int16_t grid_level;        // green of palette entry 2, 0..255
extern uint16_t help_missing;
extern uint8_t help_image[help_image_bytes];
extern int32_t sample_rate;           // Hz
extern uint16_t sample_period_100ns;  // 10,000,000 / sample_rate, low 16 bits

constexpr int32_t sample_rate_highest = 45454;
constexpr int32_t sample_rate_lowest = 8000;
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
