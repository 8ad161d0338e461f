// The configuration record and the settings taken from it.
#include "startup/config.h"

namespace {

// Bytes that the text-mode read drops and stops at.
constexpr uint8_t text_read_dropped = 13;
constexpr uint8_t text_read_end = 26;

uint16_t word_at(const uint8_t* bytes, unsigned offset) {
  // Both bytes are widened to int before the shift, so the high byte keeps its bits: 0x20 followed
  // by 0x02 gives 0x0220.
  return uint16_t(bytes[offset] | (bytes[offset + 1] << 8));
}

void put_word(uint8_t* bytes, unsigned offset, uint16_t word) {
  bytes[offset] = uint8_t(word);
  bytes[offset + 1] = uint8_t(word >> 8);
}

bool byte_reads_back(uint8_t byte) { return byte != text_read_dropped && byte != text_read_end; }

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

// Reads by fixed byte offsets, so neither the struct's layout nor the machine's byte order
// matters. The caller must supply all 26 bytes.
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

// The check word itself is left out, so the result can be compared with it directly; the unused
// bytes are not covered either.
uint16_t config_check_word(const ConfigRecord& record) {
  return uint16_t(record.free_word ^ record.dma_channel ^ record.sb_base_port ^
                  record.time_constant ^ record.language_italian ^ record.irq_number);
}

void config_record_encode(const ConfigRecord& record, uint8_t* bytes) {
  put_word(bytes, 0, record.free_word);
  put_word(bytes, 2, record.check_word);
  put_word(bytes, 4, record.dma_channel);
  put_word(bytes, 6, record.sb_base_port);
  put_word(bytes, 8, record.time_constant);
  put_word(bytes, 10, record.language_italian);
  put_word(bytes, 12, record.irq_number);
  for (unsigned i = 0; i < sizeof record.unused; ++i) bytes[14 + i] = record.unused[i];
}

// Each half is a separate byte in the file, so either one can spoil the word: 0x1A02 fails through
// its high byte, 26.
bool config_word_reads_back(uint16_t word) {
  return byte_reads_back(uint8_t(word)) && byte_reads_back(uint8_t(word >> 8));
}

bool config_record_for_settings(uint16_t port, uint16_t irq, uint16_t dma, uint16_t tc,
                                uint16_t italian, ConfigRecord& record) {
  ConfigRecord r{};
  r.dma_channel = dma;
  r.sb_base_port = port;
  r.time_constant = tc;
  r.language_italian = italian;
  r.irq_number = irq;
  const uint16_t settings[] = {dma, port, tc, italian, irq};
  // Settings are stored as given and no free_word changes their bytes, so a bad one ends the
  // search before it starts.
  for (uint16_t setting : settings) {
    if (!config_word_reads_back(setting)) return false;
  }
  // Each forbidden byte rules out at most a few hundred free words in each
  // half, so one within the first few thousand always fits.
  const uint16_t others = config_check_word(r);
  // free_word was still 0 when others was taken, so others is the XOR of the five settings alone
  // and free_word ^ others is the check word to be stored. With others = 0x000D, free_word 0 fails
  // because the check word would hold 13; free_word 1 gives 0x000C and ends the loop.
  while (!config_word_reads_back(r.free_word) ||
         !config_word_reads_back(uint16_t(r.free_word ^ others)))
    r.free_word = uint16_t(r.free_word + 1);
  r.check_word = uint16_t(r.free_word ^ others);
  // The caller's record is assigned only here, once every word is known to read back.
  record = r;
  return true;
}
