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
// Encodes the record into 26 raw bytes, the inverse of config_record_decode.
void config_record_encode(const ConfigRecord& record, uint8_t* bytes);

// What a set-up program writes: a record whose words come from the settings,
// with free_word chosen (the first from 0 up) so that neither it nor the check
// word holds a byte 13 or 26, which the text-mode read would drop or stop at,
// and the unused bytes zero. False, and the record untouched, when a setting
// itself holds such a byte (only the port is wide enough to) and no free_word
// can mend it.
bool config_record_for_settings(uint16_t port, uint16_t irq, uint16_t dma, uint16_t tc,
                                uint16_t italian, ConfigRecord& record);
// Whether a 16-bit word survives the text-mode read.
bool config_word_reads_back(uint16_t word);

// Settings copied from the record; they never change afterwards.
extern uint16_t sb_base_port;
extern uint16_t dma_channel;
extern uint16_t irq_number;
extern uint16_t language_italian;
extern uint32_t time_constant;  // high half zero

// Puts the settings back to zero, as before the record is read.
void config_reset();
