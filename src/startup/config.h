// The configuration record CONFIG.TVK and the settings start-up takes from it.
#pragma once

#include <cstdint>

constexpr unsigned config_record_bytes = 26;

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

// Puts the settings back to zero, as before the record is read.
void config_reset();
