// The configuration record and the settings taken from it.
#include "startup/config.h"

namespace {

uint16_t word_at(const uint8_t* bytes, unsigned offset) {
  return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

uint16_t sb_base_port = 0;
uint16_t dma_channel = 0;
uint16_t irq_number = 0;
uint16_t language_italian = 0;
uint32_t time_constant = 0;

void config_reset() {
  sb_base_port = 0;
  dma_channel = 0;
  irq_number = 0;
  language_italian = 0;
  time_constant = 0;
}

ConfigRecord config_record_decode(const uint8_t* bytes) {
  ConfigRecord record{};
  record.free_word = word_at(bytes, 0);
  record.check_word = word_at(bytes, 2);
  record.dma_channel = word_at(bytes, 4);
  record.sb_base_port = word_at(bytes, 6);
  record.time_constant = word_at(bytes, 8);
  record.language_italian = word_at(bytes, 10);
  record.irq_number = word_at(bytes, 12);
  for (unsigned i = 0; i < sizeof record.unused; ++i) record.unused[i] = bytes[14 + i];
  return record;
}

uint16_t config_check_word(const ConfigRecord& record) {
  return uint16_t(record.free_word ^ record.dma_channel ^ record.sb_base_port ^
                  record.time_constant ^ record.language_italian ^ record.irq_number);
}
