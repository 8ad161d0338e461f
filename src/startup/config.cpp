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

int16_t background_level = 10;
int16_t grid_level = 224;
uint16_t help_missing = 0;
uint8_t help_image[help_image_bytes] = {};
int32_t sample_rate = 0;
uint16_t sample_period_100ns = 0;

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
